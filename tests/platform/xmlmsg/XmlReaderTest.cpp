// Tests of the pull reader that messages are read with, and of what reading
// without a tree must keep: the items of tricky texts (references, CDATA,
// comments, processing instructions, both quote kinds, prefixed names,
// malformed endings), undeclared content written back as the DOM library
// writes it, the escaping of written values, which error wins when a text is
// wrong twice, and the log rendering of texts with such content.
#include "XmlTestSupport.h"

#include "xmlmsg/Messages.h"
#include "xmlmsg/XmlReader.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>

using namespace xmltest;
using xmlmsg::XmlReader;

namespace {

// The items of a text, one per line: "<name a=[v]>" for a start tag,
// "</name>", "T[text]", "C[cdata]", then "done" or "error: what".
std::string items(const std::string& text) {
    XmlReader r(text.data(), text.size());
    std::string out;
    for (;;) {
        switch (r.next()) {
            case XmlReader::kStart:
                out += "<" + std::string(r.name());
                while (r.nextAttribute())
                    out += " " + std::string(r.attributeName()) + "=[" + r.attributeValue() + "]";
                out += ">\n";
                break;
            case XmlReader::kEnd:
                out += "</" + std::string(r.name()) + ">\n";
                break;
            case XmlReader::kText:
                out += "T[" + r.text() + "]\n";
                break;
            case XmlReader::kCData:
                out += "C[" + r.text() + "]\n";
                break;
            case XmlReader::kDone:
                return out + "done";
            case XmlReader::kError:
                return out + "error: " + r.error();
        }
    }
}

std::string text(const CNMessageBase& m) {
    std::string out;
    EXPECT_EQ(0, m.serialize(out));
    return out;
}

// What the DOM library the message layer used to read with makes of the
// undeclared elements of a message text: the root's element children,
// written raw.
std::string domRendering(const std::string& xml) {
    pugi::xml_document doc;
    unsigned flags = pugi::parse_escapes | pugi::parse_cdata | pugi::parse_ws_pcdata;
    EXPECT_TRUE(doc.load_buffer(xml.data(), xml.size(), flags, pugi::encoding_utf8)) << xml;
    struct Out : pugi::xml_writer {
        std::string s;
        void write(const void* d, size_t n) override { s.append(static_cast<const char*>(d), n); }
    } w;
    for (pugi::xml_node n : doc.document_element().children())
        if (n.type() == pugi::node_element) n.print(w, "", pugi::format_raw, pugi::encoding_utf8);
    return w.s;
}

}  // namespace

struct ReaderCase {
    const char* what;
    std::string xml;
    const char* items;
};

TEST(XmlReaderItems, items_of_well_formed_texts) {
    const ReaderCase cases[] = {
        {"both quote kinds, each holding the other", "<a x=\"it's\" y='say \"hi\"'/>",
         "<a x=[it's] y=[say \"hi\"]>\n</a>\ndone"},
        {"predefined entities and character references",
         "<a v='&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#0067;&#xe9;&#x1F600;'>&lt;b&gt; &amp;&#10;</a>",
         "<a v=[<>&'\"ABC\xC3\xA9\xF0\x9F\x98\x80]>\nT[<b> &\n]\n</a>\ndone"},
        {"an '&' that starts no reference is kept", "<a v='AT&T &bogus; &#65 &#X41; &#x; &lt'>&amp &#;</a>",
         "<a v=[AT&T &bogus; &#65 &#X41; &#x; &lt]>\nT[&amp &#;]\n</a>\ndone"},
        {"CDATA is taken as it stands", "<a><![CDATA[<b>&amp;]]]]><![CDATA[>]]></a>",
         "<a>\nC[<b>&amp;]]]\nC[>]\n</a>\ndone"},
        {"comments and processing instructions are skipped", "<a>x<!-- <b> -- --><?pi <c>?>y<!---->z</a>",
         "<a>\nT[x]\nT[y]\nT[z]\n</a>\ndone"},
        {"prolog and epilogue", "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-16'?>\n<!-- c -->"
         "<!DOCTYPE a [<!ELEMENT a ANY> <!-- ] > --> <!ATTLIST a x CDATA '>'>]>\n<a/>\n<!-- end --><?pi?> \n",
         "<a>\n</a>\ndone"},
        {"white space inside tags, line ends kept",
         "<a\tx\n=\r'1\r\n'  ></a \t\n>", "<a x=[1\r\n]>\n</a>\ndone"},
        {"prefixed names are names like any other",
         "<p:a xmlns:p='urn:x' p:x='1'><p:b/></p:a>",
         "<p:a xmlns:p=[urn:x] p:x=[1]>\n<p:b>\n</p:b>\n</p:a>\ndone"},
        {"name characters", "<_a.b-c1:d \xC3\xA9='1'/>", "<_a.b-c1:d \xC3\xA9=[1]>\n</_a.b-c1:d>\ndone"},
        {"'>' in values and text, '<' in a value", "<a v='>' w='<'>x > y</a>", "<a v=[>] w=[<]>\nT[x > y]\n</a>\ndone"},
        {"text outside the root is skipped", "junk<a>t</a>junk", "<a>\nT[t]\n</a>\ndone"},
        {"deep nesting needs no recursion", std::string(20000, ' ') + "<a><a><a/></a></a>",
         "<a>\n<a>\n<a>\n</a>\n</a>\n</a>\ndone"},
    };
    for (const ReaderCase& c : cases) EXPECT_EQ(c.items, items(c.xml)) << c.what;
}

TEST(XmlReaderItems, malformed_texts_end_in_an_error) {
    const ReaderCase cases[] = {
        {"empty", "", "error: the text holds no root element"},
        {"only text", "not xml at all", "error: the text holds no root element"},
        {"unclosed root", "<a>", "<a>\nerror: the text ends inside an element"},
        {"unclosed inner", "<a><b>t</a>", "<a>\n<b>\nT[t]\nerror: an end tag that matches no open element"},
        {"mismatched case", "<a></A>", "<a>\nerror: an end tag that matches no open element"},
        {"end tag without a start", "</a>", "error: an end tag that matches no open element"},
        {"extra end tag", "<a></a></a>", "<a>\n</a>\nerror: an end tag that matches no open element"},
        {"second root", "<a/><b/>", "<a>\n</a>\nerror: a second root element"},
        {"ends in a start tag", "<a x='1'", "error: the text ends inside a start tag"},
        {"ends in a value", "<a x='1/>", "error: the text ends inside an attribute value"},
        {"ends after '<'", "<a><", "<a>\nerror: the text ends inside a tag"},
        {"ends in an end tag", "<a></a", "<a>\nerror: an end tag that is not well formed"},
        {"value without quotes", "<a x=1/>", "error: an attribute value not in quotes"},
        {"attribute without a value", "<a x/>", "error: an attribute without '='"},
        {"attributes not apart", "<a x='1'y='2'/>", "error: a start tag that is not well formed"},
        {"space after '<'", "< a/>", "error: a '<' that starts no tag"},
        {"space after '</'", "<a></ a>", "<a>\nerror: an end tag that matches no open element"},
        {"space in '/>'", "<a/ >", "error: a '/' in a start tag not followed by '>'"},
        {"control character in a tag", "<a\x01/>", "error: a start tag that is not well formed"},
        {"a NUL byte", std::string("<a>x\0y</a>", 10), "error: a NUL character"},
        {"reference to NUL", "<a>a&#0;b</a>", "<a>\nerror: a character reference to no character"},
        {"reference to a surrogate", "<a v='&#xD800;'/>", "error: a character reference to no character"},
        {"reference above U+10FFFF", "<a>&#1114112;</a>", "<a>\nerror: a character reference to no character"},
        {"huge reference", "<a>&#99999999999999999999;</a>", "<a>\nerror: a character reference to no character"},
        {"unterminated comment", "<a><!-- x</a>", "<a>\nerror: the text ends inside a comment"},
        {"comment ending in '--->' without its start", "<a><!---></a>", "<a>\nerror: the text ends inside a comment"},
        {"unterminated CDATA", "<a><![CDATA[x</a>", "<a>\nerror: the text ends inside a CDATA section"},
        {"unterminated instruction", "<a><?pi x</a>", "<a>\nerror: the text ends inside a processing instruction"},
        {"instruction without a name", "<? x?><a/>", "error: a processing instruction without a name"},
        {"document type inside the root", "<a><!DOCTYPE a></a>", "<a>\nerror: a document type declaration inside an element"},
        {"unterminated document type", "<!DOCTYPE a [<!ENTITY e 'x'>", "error: the text ends inside a document type declaration"},
        {"unknown declaration", "<a><!ELEMENT a ANY></a>",
         "<a>\nerror: a '<!' that starts no comment, CDATA section or document type declaration"},
    };
    for (const ReaderCase& c : cases) EXPECT_EQ(c.items, items(c.xml)) << c.what;
    // An error stays.
    XmlReader r("<a>", 3);
    EXPECT_EQ(XmlReader::kStart, r.next());
    EXPECT_EQ(XmlReader::kError, r.next());
    EXPECT_EQ(XmlReader::kError, r.next());
    EXPECT_EQ(3u, r.errorOffset());
}

class XmlStreamRead : public XmlFixture {};

TEST_F(XmlStreamRead, values_read_the_same_whatever_form_they_take) {
    const struct {
        const char* what;
        std::string xml;
        const char* name;
        std::vector<std::string> tags;
    } cases[] = {
        {"references in an attribute", "<XmlTest_AllKinds name='a&amp;b&#x9;&lt;c&gt;'/>", "a&b\t<c>", {}},
        {"double quotes inside single", "<XmlTest_AllKinds name='say \"x\"'/>", "say \"x\"", {}},
        {"single quote inside double", "<XmlTest_AllKinds name=\"it's\"/>", "it's", {}},
        {"raw line ends in an attribute", "<XmlTest_AllKinds name='a\r\nb'/>", "a\r\nb", {}},
        {"entry of text, CDATA, comment and instruction",
         "<XmlTest_AllKinds><tags>a<![CDATA[<b>&amp;]]><!-- c -->d<?pi?>&#x1F600;</tags></XmlTest_AllKinds>", "",
         {"a<b>&amp;d\xF0\x9F\x98\x80"}},
        {"empty entries in every form",
         "<XmlTest_AllKinds><tags/><tags></tags><tags><!-- --></tags><tags><![CDATA[]]></tags></XmlTest_AllKinds>",
         "", {"", "", "", ""}},
        {"white space entries kept", "<XmlTest_AllKinds><tags> </tags><tags>\n\t</tags></XmlTest_AllKinds>", "",
         {" ", "\n\t"}},
        {"text of a declared element is no value",
         "<XmlTest_AllKinds>stray<tags>t</tags>more<![CDATA[x]]></XmlTest_AllKinds>", "", {"t"}},
        {"prolog, document type and epilogue",
         "<?xml version='1.0'?><!DOCTYPE x><!-- c --><XmlTest_AllKinds name='n'/><!-- c -->\n", "n", {}},
    };
    const unsigned long c = allId();
    for (const auto& k : cases) {
        CNMessageBase m(kNs, kAll);
        ASSERT_EQ(0, m.unserialize(k.xml)) << k.what;
        EXPECT_EQ(k.name, m.getstring(3, 3, c, fid("name"))) << k.what;
        EXPECT_EQ(k.tags, m.getliststring(8, 8, c, fid("tags"))) << k.what;
    }
}

TEST_F(XmlStreamRead, undeclared_elements_are_written_back_as_the_dom_library_wrote_them) {
    const std::string undeclared[] = {
        "<u/>",
        "<u></u>",
        "<u a=\"1\" b='2'/>",
        "<u a='it&apos;s' b=\"&quot;q&quot;\" c='&lt;&gt;&amp;' d='>'/>",
        "<u a='tab\there' b='line\r\nend' c='&#9;&#10;&#13;' d='&#1;\x1f'/>",
        "<u>t &lt;x&gt; &amp; &apos;&quot; > ' \"</u>",
        "<u>\r\n\t \x01&#2;\x7f\xC3\xA9&#xe9;&#x1F600;</u>",
        "<u>&bogus; AT&T &#65 &lt</u>",
        "<u><![CDATA[<raw> &amp; ]]]]><![CDATA[>]]></u>",
        "<u><![CDATA[]]></u>",
        "<u><!-- dropped --><?dropped too?></u>",
        "<u>a<!-- c -->b<?pi?>c</u>",
        "<u><v/> \n<w>x</w>\t</u>",
        "<u><v><w><x y='1'>deep</x></w></v></u>",
        "<p:u xmlns:p='urn:x' p:a='1'><p:v/></p:u>",
        "<u\n a = \"1\"\t></u >",
        "<u/><u/><v a='1'/>",
    };
    for (const std::string& u : undeclared) {
        std::string in = "<XmlTest_AllKinds>" + u + "</XmlTest_AllKinds>";
        CNMessageBase m(kNs, kAll);
        ASSERT_EQ(0, m.unserialize(in)) << u;
        std::string expected = "<XmlTest_AllKinds>" + domRendering(in) + "</XmlTest_AllKinds>";
        EXPECT_EQ(expected, text(m)) << u;
        // And the written form reads back to itself.
        CNMessageBase again(kNs, kAll);
        ASSERT_EQ(0, again.unserialize(text(m))) << u;
        EXPECT_EQ(text(m), text(again)) << u;
    }
}

TEST_F(XmlStreamRead, written_values_are_escaped_so_that_they_read_back_unchanged) {
    std::string every;
    for (int ch = 1; ch < 128; ++ch) every += static_cast<char>(ch);
    const std::string values[] = {every, "]]>", "&amp;&lt;", "\"'\"'", "\xC3\xA9\xF0\x9F\x98\x80", " "};
    const unsigned long c = allId();
    for (const std::string& v : values) {
        CNMessageBase m(kNs, kAll);
        m.setstring(3, 3, v, c, fid("name"));
        std::vector<std::string> tags{v};
        m.setliststring(8, 8, &tags, c, fid("tags"));
        std::string xml = text(m);
        // The DOM library writes the same text for what it reads from it.
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size(),
                                    pugi::parse_escapes | pugi::parse_cdata | pugi::parse_ws_pcdata));
        EXPECT_EQ(v, doc.document_element().attribute("name").value());
        EXPECT_EQ(v, doc.document_element().child("tags").text().get());
        struct Out : pugi::xml_writer {
            std::string s;
            void write(const void* d, size_t n) override { s.append(static_cast<const char*>(d), n); }
        } w;
        doc.save(w, "", pugi::format_raw | pugi::format_no_declaration);
        EXPECT_EQ(w.s, xml);
        CNMessageBase back(kNs, kAll);
        ASSERT_EQ(0, back.unserialize(xml));
        EXPECT_EQ(v, back.getstring(3, 3, c, fid("name")));
        EXPECT_EQ(tags, back.getliststring(8, 8, c, fid("tags")));
    }
}

TEST_F(XmlStreamRead, a_text_that_is_not_well_formed_is_refused_as_such_whatever_else_is_wrong) {
    const struct {
        const char* xml;
        int code;
    } cases[] = {
        {"<XmlTest_AllKinds count='x'><a></b></XmlTest_AllKinds>", xmlmsg::XMLMSG_E_PARSE},
        {"<XmlTest_AllKinds><codes>x</codes><a></XmlTest_AllKinds>", xmlmsg::XMLMSG_E_PARSE},
        {"<XmlTest_AllKinds><codes><x/></codes><", xmlmsg::XMLMSG_E_PARSE},
        {"<XmlTest_AllKinds secret='clear'/><second/>", xmlmsg::XMLMSG_E_PARSE},
        {"<XmlTest_Inner><a></XmlTest_Inner>", xmlmsg::XMLMSG_E_PARSE},
        {"<XmlTest_Inner/>", xmlmsg::XMLMSG_E_TAG},
        {"<XmlTest_AllKinds count='x'><a></a></XmlTest_AllKinds>", xmlmsg::XMLMSG_E_VALUE},
        {"<XmlTest_AllKinds><codes><x/></codes></XmlTest_AllKinds>", xmlmsg::XMLMSG_E_VALUE},
    };
    for (const auto& k : cases) {
        CNMessageBase m(kNs, kAll);
        EXPECT_EQ(k.code, m.unserialize(k.xml)) << k.xml;
    }
    XMLDecoder d;
    EXPECT_EQ(nullptr, d.unSerialize("<Nobody_Knows><a></b></Nobody_Knows>"));
    EXPECT_EQ(xmlmsg::XMLMSG_E_PARSE, d.getLastError());
    EXPECT_EQ(nullptr, d.unSerialize("<Nobody_Knows><a></a></Nobody_Knows>"));
    EXPECT_EQ(xmlmsg::XMLMSG_E_TAG, d.getLastError());
}

// Lists are sized by a look ahead over the element, bounded in all to twice
// the text; past that they grow as they fill. Both ways give the same lists.
TEST_F(XmlStreamRead, nested_lists_read_the_same_whether_sized_ahead_or_grown) {
    const unsigned long tree = xmlmsg::Catalog::find(kNs, kTree)->id;
    // Twelve levels, each with three entries and one child: looking ahead
    // over every level would walk the text about six times.
    CNMessageBase top(kNs, kTree);
    CNMessageBase* cur = &top;
    for (int level = 0; level < 12; ++level) {
        std::vector<std::string> tags{"a" + std::to_string(level), "", "c<&>"};
        cur->setliststring(2, 2, &tags, tree, fid("tags"));
        std::vector<CNMessageBase>& kids = cur->getlistobject(1, 1, tree, fid("kids"), true);
        kids.emplace_back(kNs, kTree);
        cur = &kids.back();
    }
    std::string xml = text(top);
    CNMessageBase back(kNs, kTree);
    ASSERT_EQ(0, back.unserialize(xml));
    EXPECT_EQ(xml, text(back));
    cur = &back;
    for (int level = 0; level < 12; ++level) {
        EXPECT_EQ((std::vector<std::string>{"a" + std::to_string(level), "", "c<&>"}),
                  cur->getliststring(2, 2, tree, fid("tags")))
            << level;
        std::vector<CNMessageBase>& kids = cur->getlistobject(1, 1, tree, fid("kids"));
        ASSERT_EQ(1u, kids.size()) << level;
        cur = &kids.front();
    }
}

TEST_F(XmlStreamRead, log_rendering_keeps_the_text_and_masks_only_secrets) {
    const struct {
        const char* what;
        std::string xml;
        std::string shown;
    } cases[] = {
        {"declared password fields and secret-named attributes anywhere are masked; other values and the order kept",
         "<XmlTest_AllKinds name='n' secret='S1'><inner id='1' note='N1'/><items label='x' secret='S2'/>"
         "<chain secret='S3'/></XmlTest_AllKinds>",
         "<XmlTest_AllKinds name=\"n\" secret=\"******\"><inner id=\"1\" note=\"N1\"/>"
         "<items label=\"x\" secret=\"******\"/><chain secret=\"******\"/></XmlTest_AllKinds>"},
        {"references, CDATA, comments and prolog",
         "<?xml version='1.0'?><!-- c --><XmlTest_AllKinds name='a&amp;b' legacySecret=\"&#65;\">"
         "<tags>x<![CDATA[<y>]]><!-- z --></tags></XmlTest_AllKinds>",
         "<XmlTest_AllKinds name=\"a&amp;b\" legacySecret=\"******\"><tags>x<![CDATA[<y>]]></tags></XmlTest_AllKinds>"},
        {"a password field used as an element has its text masked",
         "<XmlTest_AllKinds><secret>t</secret></XmlTest_AllKinds>",
         "<XmlTest_AllKinds><secret>******</secret></XmlTest_AllKinds>"},
        {"value errors do not matter to the log", "<XmlTest_AllKinds count='many' secret='x'/>",
         "<XmlTest_AllKinds count=\"many\" secret=\"******\"/>"},
        {"malformed after a class is known", "<XmlTest_AllKinds secret='S'><a></XmlTest_AllKinds>",
         "[XML text of 51 bytes not shown: not well-formed XML]"},
        {"malformed after an unknown root", "<Nobody_Knows secret='S'><a>",
         "[XML text of 28 bytes not shown: not well-formed XML]"},
    };
    for (const auto& k : cases) EXPECT_EQ(k.shown, logXML(k.xml)) << k.what;
}
