// Tests of the message object and its XML form: round trips over every field
// kind, addressing by number, slot and field-name hash, undeclared content,
// the decoder, and the rejection of malformed, truncated or oversized input.
#include "XmlTestSupport.h"

#include "event/EvLog.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace xmltest;
using xmlmsg::XMLMSG_E_LIMIT;
using xmlmsg::XMLMSG_E_PARSE;
using xmlmsg::XMLMSG_E_PASSWORD;
using xmlmsg::XMLMSG_E_TAG;
using xmlmsg::XMLMSG_E_VALUE;

namespace {

// Builds the nested message that makeAll uses for its object field and for its list entries. Each
// field is addressed by number, slot, class id and name hash at once, and all of them have to
// agree.
CNMessageBase makeInner(int64_t id, const std::string& label) {
    CNMessageBase in(kNs, kInner);
    in.setint64(1, 1, id, innerId(), fid("id"));
    in.setstring(2, 2, label, innerId(), fid("label"));
    return in;
}

// A message with every field kind set.
CNMessageBase makeAll() {
    const unsigned long c = allId();
    CNMessageBase m(kNs, kAll);
    // The setters take number, slot, value, class id and name hash. The integer and float getters
    // take a single position instead of the pair, followed by class id and hash.
    m.setint64(1, 1, -42, c, fid("count"));
    m.setfloat(2, 2, 0.1, c, fid("ratio"));
    // The text holds all five characters that XML has predefined entities for, so a gap in
    // escaping or unescaping changes it.
    m.setstring(3, 3, "a <b> & \"c\" 'd'", c, fid("name"));
    m.setpstringobject(4, 4, bstring("s3cr3t-Pa55"), 1, c, fid("secret"));
    // The accessor returns a reference to the nested message inside m, and the assignment fills it
    // in place. The second flag asks for write access, which also marks the field as set.
    m.getObjectAccessor(true, true, 5, 5, c, fid("inner"), kNs, kInner) = makeInner(7, "seven");
    std::vector<int> codes{1, -2, 2147483647};
    m.setlistint(6, 6, &codes, c, fid("codes"));
    // The second id is the unsigned 64-bit maximum. Going through a signed 64-bit number on the
    // way would lose it.
    std::vector<unsigned long> ids{0, 18446744073709551615ul};
    m.setlistulong(7, 7, &ids, c, fid("ids"));
    // The empty entry and the one with outer blanks show whether the list drops or trims entries.
    std::vector<std::string> tags{"x", "", " spaced "};
    m.setliststring(8, 8, &tags, c, fid("tags"));
    std::vector<CNMessageBase> items{makeInner(1, "one"), makeInner(2, "two")};
    m.setlistobject(9, 9, &items, c, fid("items"));
    // Number and slot differ for this field, 10 against 20, so a mix-up of the two that the other
    // fields would hide shows here.
    m.setint64(10, 20, 5, c, fid("slotted"));
    return m;
}

// Writes a message without the XML declaration. It uses EXPECT because the ASSERT macros need a
// function that returns void; after a failed write the test goes on with whatever is in out.
std::string text(const CNMessageBase& m) {
    std::string out;
    EXPECT_EQ(0, m.serialize(out, false));
    return out;
}

}  // namespace

class CNMessageRoundTrip : public XmlFixture {};

TEST_F(CNMessageRoundTrip, every_field_kind_survives_serialise_and_parse) {
    const unsigned long c = allId();
    std::string xml = text(makeAll());
    // Reading into a second object makes sure that the values below come from the text and not
    // from the message that was written.
    CNMessageBase back(kNs, kAll);
    ASSERT_EQ(0, back.unserialize(xml)) << xml;

    EXPECT_EQ(-42, back.getint64(1, c, fid("count")));
    EXPECT_DOUBLE_EQ(0.1, back.getfloat(2, c, fid("ratio")));
    EXPECT_EQ("a <b> & \"c\" 'd'", back.getstring(3, 3, c, fid("name")));
    EXPECT_STREQ("s3cr3t-Pa55",
                 back.getpstringobject(4, 4, c, fid("secret")).getPlainPassword().c_str());
    ASSERT_TRUE(back.isSet(5, c, fid("inner")));
    // The second flag is false here, which asks for read access. That does not mark the field as
    // set, so the isSet check before it is what proves that the element was read.
    CNMessageBase& in = back.getObjectAccessor(true, false, 5, 5, c, fid("inner"), kNs, kInner);
    EXPECT_EQ(7, in.getint64(1, innerId(), fid("id")));
    EXPECT_EQ("seven", in.getstring(2, 2, innerId(), fid("label")));
    // The extra parentheses keep the commas in the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<int>{1, -2, 2147483647}), back.getlistint(6, 6, c, fid("codes")));
    EXPECT_EQ((std::vector<unsigned long>{0, 18446744073709551615ul}),
              back.getlistulong(7, 7, c, fid("ids")));
    EXPECT_EQ((std::vector<std::string>{"x", "", " spaced "}),
              back.getliststring(8, 8, c, fid("tags")));
    std::vector<CNMessageBase>& items = back.getlistobject(9, 9, c, fid("items"));
    // This has to stop the test on a mismatch, because items[1] below would otherwise reach past
    // the end.
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ("two", items[1].getstring(2, 2, innerId(), fid("label")));
    // The field was written as number 10 and is read here by its slot, 20.
    EXPECT_EQ(5, back.getint64(20, c, fid("slotted")));
    EXPECT_FALSE(back.isSet(11, c, fid("legacySecret")));

    // A second round gives the same text but for the fresh password nonce.
    std::string again = text(back);
    // The nonce changes the characters of the stored password but not their number, so the two
    // texts can be compared by length only.
    EXPECT_EQ(xml.size(), again.size());
}

// "None selected" and "not given" are different requests: a number list that
// is set but empty must come back set and empty, one never set stays unset.
TEST_F(CNMessageRoundTrip, a_set_empty_number_list_stays_set) {
    const unsigned long c = allId();
    CNMessageBase m(kNs, kAll);
    std::vector<int> none;
    m.setlistint(6, 6, &none, c, fid("codes"));
    // A null list pointer counts as an empty list and still marks the field as set.
    m.setlistulong(7, 7, nullptr, c, fid("ids"));
    std::string xml = text(m);
    CNMessageBase back(kNs, kAll);
    ASSERT_EQ(0, back.unserialize(xml)) << xml;
    EXPECT_TRUE(back.isSet(6, c, fid("codes"))) << xml;
    EXPECT_TRUE(back.getlistint(6, 6, c, fid("codes")).empty());
    EXPECT_TRUE(back.isSet(7, c, fid("ids"))) << xml;
    EXPECT_TRUE(back.getlistulong(7, 7, c, fid("ids")).empty());
    EXPECT_FALSE(back.isSet(8, c, fid("tags")));
    // No password is set in this message, so the two texts can be compared character by character.
    EXPECT_EQ(xml, text(back));

    CNMessageBase written(kNs, kAll);
    // An open and close pair without content must mean the same as a self-closed element: set and
    // empty. The ids element is absent here and its field must stay unset.
    ASSERT_EQ(0, written.unserialize("<XmlTest_AllKinds><codes></codes></XmlTest_AllKinds>"));
    EXPECT_TRUE(written.isSet(6, c, fid("codes")));
    EXPECT_TRUE(written.getlistint(6, 6, c, fid("codes")).empty());
    EXPECT_FALSE(written.isSet(7, c, fid("ids")));
}

TEST_F(CNMessageRoundTrip, texts_and_numbers_come_back_byte_for_byte) {
    const unsigned long c = allId();
    // XML lets a reader turn a raw CR LF into a single LF, and a raw tab or line break in an
    // attribute into a blank. The third text checks that neither happens to a value, the fourth
    // that outer blanks stay, and the last that markup inside a value is taken as plain
    // characters.
    const std::string texts[] = {"", "plain", "line1\r\nline2\ttab", "  edges  ",
                                 "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93", "]]> <![CDATA[ &amp;"};
    for (const std::string& t : texts) {
        CNMessageBase m(kNs, kAll);
        m.setstring(3, 3, t, c, fid("name"));
        // The same text goes through a single field and through a list entry, since the two are
        // set and read by different calls.
        std::vector<std::string> tags{t};
        m.setliststring(8, 8, &tags, c, fid("tags"));
        CNMessageBase back(kNs, kAll);
        ASSERT_EQ(0, back.unserialize(text(m)));
        EXPECT_EQ(t, back.getstring(3, 3, c, fid("name")));
        EXPECT_EQ(tags, back.getliststring(8, 8, c, fid("tags")));
    }
    const int64_t ints[] = {0, -1, std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max()};
    // These values catch lost digits: 1.0 / 3 needs 17 significant decimal digits to come back as
    // the same double, and 5e-324 is the smallest positive one, which a careless conversion turns
    // into 0.
    const double reals[] = {0.0, -1e300, 1.0 / 3, 5e-324};
    for (size_t i = 0; i < 4; ++i) {
        CNMessageBase m(kNs, kAll);
        m.setint64(1, 1, ints[i], c, fid("count"));
        m.setfloat(2, 2, reals[i], c, fid("ratio"));
        CNMessageBase back(kNs, kAll);
        ASSERT_EQ(0, back.unserialize(text(m)));
        EXPECT_EQ(ints[i], back.getint64(1, c, fid("count")));
        // The comparison is exact on purpose. A tolerance would hide a writer that prints too few
        // digits.
        EXPECT_EQ(reals[i], back.getfloat(2, c, fid("ratio")));
    }
}

TEST_F(CNMessageRoundTrip, elements_are_named_namespace_underscore_class) {
    LogMonitoring::LogMonitoringJobInfoList list;
    // A message with nothing set is written as one self-closed element, with no attributes and no
    // children.
    EXPECT_EQ("<LogMonitoring_LogMonitoringJobInfoList/>", text(list));
    std::string withDecl;
    ASSERT_EQ(0, list.serializeUTF8(withDecl, true));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><LogMonitoring_LogMonitoringJobInfoList/>",
              withDecl);
    App::GenericResp resp;
    resp.setint64(1, 1, 7, resp.getTagID(), xmlmsg::nameHash24("errorCode"));
    EXPECT_EQ("<App_GenericResp errorCode=\"7\"/>", text(resp));
    // Readers put a UTF-16 declaration in front of stored texts.
    App::GenericResp back;
    // The declaration names UTF-16 although the text is passed as 8-bit characters, so the reader
    // must not convert by it. The single quotes and the blank before the closing mark must be
    // accepted too.
    EXPECT_EQ(0, back.unserialize("<?xml version='1.0' encoding='UTF-16' standalone='no' ?>" +
                                  text(resp)));
    EXPECT_EQ(7, back.getint64(1, back.getTagID(), xmlmsg::nameHash24("errorCode")));
}

TEST_F(CNMessageRoundTrip, undeclared_attributes_and_elements_survive) {
    const std::string in =
        "<XmlTest_AllKinds count=\"3\" future=\"yes\">"
        "<inner id=\"1\" extra=\"e\"><deep a=\"1\"><deeper/></deep></inner>"
        "<unknownList v=\"1\"/><unknownList v=\"2\"/></XmlTest_AllKinds>";
    CNMessageBase m(kNs, kAll);
    ASSERT_EQ(0, m.unserialize(in));
    // The counts cover the root element alone. The extra attribute and the deep element belong to
    // the nested message, which keeps them itself, so the root has 1 attribute and 2 elements.
    EXPECT_EQ(1u, m.unknownAttributeCount());
    EXPECT_EQ(2u, m.unknownElementCount());
    std::string out = text(m);
    EXPECT_NE(std::string::npos, out.find("future=\"yes\""));
    EXPECT_NE(std::string::npos, out.find("<deep a=\"1\"><deeper/></deep>"));
    EXPECT_NE(std::string::npos, out.find("extra=\"e\""));
    EXPECT_NE(std::string::npos, out.find("<unknownList v=\"1\"/><unknownList v=\"2\"/>"));
    // Copies carry the undeclared content too, also once the message they
    // came from and the text it was read from are gone.
    std::unique_ptr<CNMessageBase> copy;
    {
        CNMessageBase source(kNs, kAll);
        // The text is read from a temporary string that is gone after this statement, so anything
        // kept as a pointer into it would dangle by the time the copy is written.
        ASSERT_EQ(0, source.unserialize(std::string(in)));
        copy.reset(new CNMessageBase(source));
        // A second read replaces what the message held, its undeclared content included. The last
        // check expects 0 elements rather than the 2 from before.
        m.unserialize("<XmlTest_AllKinds count=\"4\"/>");
    }
    // The copy is compared with the text written before m was read again, so it has to carry every
    // declared and undeclared part of the input.
    EXPECT_EQ(out, text(*copy));
    EXPECT_EQ(0u, m.unknownElementCount());
}

TEST_F(CNMessageRoundTrip, undeclared_content_is_stable_over_repeated_rounds) {
    // White space next to elements inside undeclared content, once written
    // raw, must read back the same (found by fuzzing).
    const std::string in =
        "<XmlTest_AllKinds><u a=\"1\">&#10;<v/> \t<w>x</w></u>\n  <count_x/></XmlTest_AllKinds>";
    CNMessageBase m(kNs, kAll);
    ASSERT_EQ(0, m.unserialize(in));
    // The first text may differ from the input, because the character reference for the line feed
    // is written raw. From then on reading and writing must not change anything more.
    std::string first = text(m);
    CNMessageBase again(kNs, kAll);
    ASSERT_EQ(0, again.unserialize(first));
    EXPECT_EQ(first, text(again));
    EXPECT_NE(std::string::npos, first.find("<u a=\"1\">\n<v/> \t<w>x</w></u>"));
}

TEST_F(CNMessageRoundTrip, decoder_builds_the_class_the_root_element_names) {
    App::GenericResp resp;
    resp.setstring(2, 2, "bad", resp.getTagID(), xmlmsg::nameHash24("errorMessage"));
    XMLDecoder d;
    ASSERT_EQ(0, d.initialize());
    // The caller owns the message that the decoder builds, hence the unique_ptr.
    std::unique_ptr<CNMessageBase> m(d.unSerialize(text(resp)));
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(519224871ul, m->getTagID());
    // The cast checks the type of the object that was built. A plain CNMessageBase with the right
    // class id would pass the line above but fail here.
    EXPECT_NE(nullptr, dynamic_cast<App::GenericResp*>(m.get()));
    EXPECT_EQ("bad", m->getstring(2, 2, 519224871ul, xmlmsg::nameHash24("errorMessage")));

    // Into a given message: its class must match.
    App::GenericResp into;
    // With a message passed in, the decoder returns that same pointer. Here it points to a local
    // object, so it must not be deleted.
    EXPECT_EQ(&into, d.unSerialize(text(resp), &into));
    // Both classes are called GenericResp but belong to different namespaces. The root element's
    // full name decides, so the decoder refuses the pair.
    KRGui::GenericResp other;
    EXPECT_EQ(nullptr, d.unSerialize(text(resp), &other));
    EXPECT_EQ(XMLMSG_E_TAG, d.getLastError());
    // A well-formed element of an unknown class gives the tag code, while the unclosed element
    // below gives the parse code. A caller can tell the two cases apart through getLastError.
    EXPECT_EQ(nullptr, d.unSerialize("<Nobody_Knows/>"));
    EXPECT_EQ(XMLMSG_E_TAG, d.getLastError());
    EXPECT_EQ(nullptr, d.unSerialize("<App_GenericResp"));
    EXPECT_EQ(XMLMSG_E_PARSE, d.getLastError());
    EXPECT_EQ(nullptr, d.unSerialize(static_cast<const char*>(nullptr)));
}

class CNMessageAddressing : public XmlFixture {};

TEST_F(CNMessageAddressing, fields_are_found_by_hash_or_by_number) {
    KrEntities::AlertEntity a;
    const unsigned long c = a.getTagID();
    // Field 0 is a real field of this class, whereas 0 as class id or name hash means that it is
    // not given. The hash 0x4CAB97 is that of "alertId", as the last read of this message shows.
    a.setint64(0, 0, 77, c, 0x4CAB97);
    EXPECT_EQ(77, a.getint64(0, c, 0x4CAB97));
    EXPECT_EQ(77, a.getint64(0, 0, 0));  // by slot alone, no class check
    a.setint64(0, 0, 78, 0, 0);          // by number alone
    EXPECT_TRUE(a.isSet(0, c, 0x4CAB97));
    EXPECT_EQ(78, a.getint64(0, c, xmlmsg::nameHash24("alertId")));

    // A field named by slot in one call and by number in another.
    CNMessageBase m(kNs, kAll);
    m.setint64(10, 20, 3, allId(), fid("slotted"));
    EXPECT_EQ(3, m.getint64(20, allId(), fid("slotted")));
    // With the name hash given, isSet accepts the field's number as well as its slot.
    EXPECT_TRUE(m.isSet(10, allId(), fid("slotted")));
    EXPECT_TRUE(m.isSet(20, allId(), fid("slotted")));
}

// One wrong way to address a field, with a part of the log line it must cause. A classId or
// fieldId of 0 leaves out that check.
struct BadAccess {
    const char* what;
    int fieldNo;
    unsigned long classId;
    unsigned long fieldId;
    const char* logged;
};

TEST_F(CNMessageAddressing, wrong_addresses_and_kinds_are_logged_and_change_nothing) {
    // In the fourth row number 3 is the name field while the hash is that of count. In the last
    // row number and hash agree, but an integer is written to a text field.
    const BadAccess cases[] = {
        {"unknown id", 1, 0, 0x123456, "has no field"},
        {"unknown number", 99, 0, 0, "has no field"},
        {"other class", 1, 0x10003F0, fid("count"), "does not name this message"},
        {"number and id disagree", 3, 0, fid("count"), "addressed as"},
        {"kind differs", 3, 0, fid("name"), "holds a text, not a integer"},
    };
    for (const BadAccess& b : cases) {
        platform::EvLogCapture& cap = *m_log;
        // The log is emptied for each row, so a match below cannot come from an earlier row.
        cap.clear();
        CNMessageBase m(kNs, kAll);
        // The slot is -1 in both calls. The write therefore goes by number and hash and the read
        // by hash alone, and the read must give 0 because the value 5 was refused.
        m.setint64(b.fieldNo, -1, 5, b.classId, b.fieldId);
        EXPECT_EQ(0, m.getint64(-1, b.classId, b.fieldId)) << b.what;
        EXPECT_EQ("<XmlTest_AllKinds/>", text(m)) << b.what;
        EXPECT_TRUE(cap.contains(b.logged)) << b.what;
    }
    // References handed out for bad addresses are still usable.
    CNMessageBase m(kNs, kAll);
    // The functions return references, so they need something to refer to even when no field
    // matches. Writes to it are accepted but do not reach the message, as the empty element at the
    // end shows.
    m.getlistint(42, 42, 0, 0, true).push_back(1);
    m.getint64ByRef(42, 42, 0, 0) = 9;
    CNMessageBase& nested = m.getObjectAccessor(true, true, 42, 42, 0, 0, kNs, kInner);
    EXPECT_EQ(kInner, nested.getClassNo());
    EXPECT_EQ("<XmlTest_AllKinds/>", text(m));
}

TEST_F(CNMessageAddressing, set_state_follows_reads_and_writes) {
    const unsigned long c = allId();
    CNMessageBase m(kNs, kAll);
    EXPECT_FALSE(m.isSet(1, c, fid("count")));
    // Reading an unset field gives zero, an empty text or an empty password. A caller who must
    // tell that from a stored zero has to ask isSet.
    EXPECT_EQ(0, m.getint64(1, c, fid("count")));
    EXPECT_EQ("", m.getstring(3, 3, c, fid("name")));
    EXPECT_TRUE(m.getpstringobject(4, 4, c, fid("secret")).empty());

    // Reading a nested message or a list does not set it; writing does.
    m.getObjectAccessor(true, false, 5, 5, c, fid("inner"), kNs, kInner);
    m.getlistint(6, 6, c, fid("codes"), false);
    EXPECT_FALSE(m.isSet(5, c, fid("inner")));
    EXPECT_FALSE(m.isSet(6, c, fid("codes")));
    m.getObjectAccessor(true, true, 5, 5, c, fid("inner"), kNs, kInner);
    m.getlistint(6, 6, c, fid("codes"), true);
    EXPECT_TRUE(m.isSet(5, c, fid("inner")));
    EXPECT_TRUE(m.isSet(6, c, fid("codes")));
    // Taking the reference is enough to mark the field as set, and the value assigned through it
    // is written out as count="12" below.
    m.getint64ByRef(1, 1, c, fid("count")) = 12;
    EXPECT_EQ(12, m.getint64(1, c, fid("count")));
    m.getlistobject(9, 9, c, fid("items"), true).push_back(makeInner(3, "three"));
    // The list taken for writing is set, though empty: it is written as such.
    EXPECT_EQ("<XmlTest_AllKinds count=\"12\"><inner/><codes/><items id=\"3\" label=\"three\"/>"
              "</XmlTest_AllKinds>",
              text(m));
    m.unset(5, c, fid("inner"));
    EXPECT_FALSE(m.isSet(5, c, fid("inner")));
}

TEST_F(CNMessageAddressing, references_handed_out_stay_valid_while_other_fields_are_set) {
    const unsigned long c = allId();
    CNMessageBase m(kNs, kAll);
    // Taken first, before the fields declared ahead of it and after it exist.
    int64_t& slotted = m.getint64ByRef(10, 20, c, fid("slotted"));
    int64_t& count = m.getint64ByRef(1, 1, c, fid("count"));
    std::vector<int>& codes = m.getlistint(6, 6, c, fid("codes"), true);
    CNMessageBase& inner = m.getObjectAccessor(true, true, 5, 5, c, fid("inner"), kNs, kInner);
    // These fields are set after the references were taken. If their storage moved the earlier
    // values, the assignments through the references would write to freed memory.
    m.setfloat(2, 2, 0.5, c, fid("ratio"));
    m.setstring(3, 3, "n", c, fid("name"));
    std::vector<std::string> tags{"t"};
    m.setliststring(8, 8, &tags, c, fid("tags"));
    m.setpstringobject(11, 11, bstring("pw"), 5, c, fid("legacySecret"));
    slotted = 20;
    count = -1;
    codes.push_back(6);
    inner.setint64(1, 1, 5, innerId(), fid("id"));
    m.setint64(1, 1, -2, c, fid("count"));  // through the setter, seen by the reference
    EXPECT_EQ(-2, count);
    // The copy is made before the move, since m may be left without its fields afterwards. The
    // references into m are not used beyond this point either.
    CNMessageBase copy(m);
    CNMessageBase moved(std::move(m));
    for (CNMessageBase* x : {&copy, &moved}) {
        EXPECT_EQ(20, x->getint64(20, c, fid("slotted")));
        EXPECT_EQ(-2, x->getint64(1, c, fid("count")));
        EXPECT_EQ(0.5, x->getfloat(2, c, fid("ratio")));
        EXPECT_EQ("n", x->getstring(3, 3, c, fid("name")));
        EXPECT_EQ(std::vector<int>{6}, x->getlistint(6, 6, c, fid("codes")));
        EXPECT_EQ(tags, x->getliststring(8, 8, c, fid("tags")));
        EXPECT_STREQ("pw", x->getpstringobject(11, 11, c, fid("legacySecret")).c_str());
        EXPECT_EQ(5, x->getObjectAccessor(true, false, 5, 5, c, fid("inner"), kNs, kInner)
                         .getint64(1, innerId(), fid("id")));
    }
    // The same text but for the fresh password nonce.
    EXPECT_EQ(text(copy).size(), text(moved).size());
    // Clearing the field in the copy must leave the moved message as it was, which shows that the
    // two share no field storage.
    copy.unset(1, c, fid("count"));
    EXPECT_FALSE(copy.isSet(1, c, fid("count")));
    EXPECT_TRUE(moved.isSet(1, c, fid("count")));
    EXPECT_TRUE(copy.isSet(20, c, fid("slotted")));
}

TEST_F(CNMessageAddressing, nested_messages_of_another_class_are_refused) {
    const unsigned long c = allId();
    platform::EvLogCapture& cap = *m_log;
    cap.clear();
    CNMessageBase m(kNs, kAll);
    CNMessageBase wrong(kNs, kChain);
    // Three ways to place a nested message of the wrong class follow: the setter, a list with one
    // wrong entry, and write access that names another class. Each must log a line, which is why
    // at least 3 are expected.
    m.setObjectAccessor(&wrong, 5, 5, c, fid("inner"));
    std::vector<CNMessageBase> items{makeInner(1, "a"), wrong};
    // One wrong entry refuses the whole list. The valid first entry is not stored either, so the
    // field stays unset.
    m.setlistobject(9, 9, &items, c, fid("items"));
    m.getObjectAccessor(true, true, 5, 5, c, fid("inner"), kNs, kChain);
    EXPECT_FALSE(m.isSet(5, c, fid("inner")));
    EXPECT_FALSE(m.isSet(9, c, fid("items")));
    EXPECT_GE(cap.count("holds class"), 3u);
    // Appending a wrong entry in place fails when the message is written.
    m.getlistobject(9, 9, c, fid("items"), true).push_back(wrong);
    // The leftover text shows that a failed write clears the output, so a caller cannot take an
    // old or half-written message for a result.
    std::string out = "stale";
    EXPECT_EQ(XMLMSG_E_VALUE, m.serialize(out));
    EXPECT_TRUE(out.empty());
}

TEST_F(CNMessageAddressing, typed_lists_are_copied_into_message_lists) {
    App::JobErrorDecisionRuleList list;
    const unsigned long c = list.getTagID();
    // A vector of the derived class does not convert to a vector of CNMessageBase, so the setter
    // has to copy entry by entry. The second rule stays empty to show that set and unset states
    // are carried over as well.
    std::vector<App::JobErrorDecisionRule> rules(2);
    rules[0].setint64(7, 7, 1, rules[0].getTagID(), 8442551);
    list.setlistobject(1, 1, &rules, c, 8248762);
    ASSERT_TRUE(list.isSet(1, c, 8248762));
    std::vector<CNMessageBase>& got = list.getlistobject(1, 1, c, 8248762);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(1, got[0].getint64(7, 512651523, 8442551));
    EXPECT_FALSE(got[1].isSet(7, 512651523, 8442551));
}

class CNMessageMalformed : public XmlFixture {};

struct BadInput {
    const char* xml;
    int code;
};

TEST_F(CNMessageMalformed, bad_input_yields_a_code_and_leaves_the_message_alone) {
    // The rows move from broken XML through a wrong root to bad values and passwords. Among the
    // values, 2147483648 is one above the int maximum and -1 does not fit an unsigned id. A single
    // field given twice, an object written as an attribute and a number written as an element are
    // refused too.
    const BadInput cases[] = {
        {"", XMLMSG_E_PARSE},
        {"not xml at all", XMLMSG_E_PARSE},
        {"<XmlTest_AllKinds count=\"1\">", XMLMSG_E_PARSE},
        {"<XmlTest_AllKinds count=\"1\"></XmlTest_Other>", XMLMSG_E_PARSE},
        {"<XmlTest_AllKinds/><XmlTest_AllKinds/>", XMLMSG_E_PARSE},
        {"<XmlTest_AllKinds count=\"1\" &bogus;/>", XMLMSG_E_PARSE},
        {"<XmlTest_Inner/>", XMLMSG_E_TAG},
        {"<XmlTest_AllKinds count=\"12abc\"/>", XMLMSG_E_VALUE},
        {"<XmlTest_AllKinds count=\"\"/>", XMLMSG_E_VALUE},
        {"<XmlTest_AllKinds count=\"1\" count=\"2\"/>", XMLMSG_E_VALUE},
        {"<XmlTest_AllKinds ratio=\"1,5\"/>", XMLMSG_E_VALUE},
        {"<XmlTest_AllKinds count=\"99999999999999999999\"/>", XMLMSG_E_VALUE},
        {"<XmlTest_AllKinds><codes>2147483648</codes></XmlTest_AllKinds>", XMLMSG_E_VALUE},
        {"<XmlTest_AllKinds><ids>-1</ids></XmlTest_AllKinds>", XMLMSG_E_VALUE},
        {"<XmlTest_AllKinds><codes><x/></codes></XmlTest_AllKinds>", XMLMSG_E_VALUE},
        {"<XmlTest_AllKinds><inner/><inner/></XmlTest_AllKinds>", XMLMSG_E_VALUE},
        {"<XmlTest_AllKinds inner=\"1\"/>", XMLMSG_E_VALUE},
        {"<XmlTest_AllKinds><count>1</count></XmlTest_AllKinds>", XMLMSG_E_VALUE},
        {"<XmlTest_AllKinds><inner id=\"x\"/></XmlTest_AllKinds>", XMLMSG_E_VALUE},
        {"<XmlTest_AllKinds secret=\"clear text\"/>", XMLMSG_E_PASSWORD},
        {"<XmlTest_AllKinds secret=\"SAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\"/>",
         XMLMSG_E_PASSWORD},
    };
    const std::string before = text(makeAll());
    for (const BadInput& b : cases) {
        // Every row starts from a full message. Input that was applied in part before the error,
        // such as the first of two count attributes, would replace the -42 checked below.
        CNMessageBase m = makeAll();
        EXPECT_EQ(b.code, m.unserialize(b.xml)) << b.xml;
        EXPECT_EQ(before.size(), text(m).size()) << b.xml;
        EXPECT_EQ(-42, m.getint64(1, allId(), fid("count"))) << b.xml;
    }
    CNMessageBase m(kNs, kAll);
    // The cast selects the overload that takes a C string; a null pointer counts as text that
    // cannot be parsed.
    EXPECT_EQ(XMLMSG_E_PARSE, m.unserialize(static_cast<const char*>(nullptr)));
    // A message made without a class has nothing to compare the root element with, so it refuses
    // even well-formed input.
    CNMessageBase none;
    EXPECT_EQ(xmlmsg::XMLMSG_E_CLASS, none.unserialize("<XmlTest_AllKinds/>"));
}

TEST_F(CNMessageMalformed, every_truncation_of_a_message_is_rejected) {
    std::string full = text(makeAll());
    // A guard against an almost empty text, with which the loop below would prove little.
    ASSERT_GT(full.size(), 100u);
    // The loop stops one short of the full length, as the complete text is valid. Which code a cut
    // yields depends on where it falls, so any value but 0 is accepted.
    for (size_t len = 0; len < full.size(); ++len) {
        CNMessageBase m(kNs, kAll);
        EXPECT_NE(0, m.unserialize(full.substr(0, len))) << len;
    }
}

// Builds nested messages with depth levels, the top one included: chain(1) is the top alone and
// chain(3) has two children below it. cur walks down through references into top, which therefore
// must stay in place until the loop ends.
CNMessageBase chain(int depth) {
    CNMessageBase top(kNs, kChain);
    CNMessageBase* cur = &top;
    for (int i = 1; i < depth; ++i)
        cur = &cur->getObjectAccessor(true, true, 1, 1, chainId(), fid("child"), kNs, kChain);
    return top;
}

TEST_F(CNMessageMalformed, deep_or_large_input_is_bounded) {
    CNMessageBase m(kNs, kChain);
    // With no setting the limit is 64 levels. The writer has no such limit here: text() expects
    // success for 65 levels as well, and the reader is the one to refuse.
    EXPECT_EQ(0, m.unserialize(text(chain(64))));
    EXPECT_EQ(XMLMSG_E_LIMIT, m.unserialize(text(chain(65))));
    // Depth counts every element, declared or not.
    std::string deepUnknown = "<XmlTest_Chain>";
    // At 100000 levels, code that calls itself once per level could exhaust the stack, so the
    // depth has to be checked before any such descent.
    for (int i = 0; i < 100000; ++i) deepUnknown += "<x>";
    // Limits are checked before the text is parsed: an unclosed deep text is refused as too deep.
    EXPECT_EQ(XMLMSG_E_LIMIT, m.unserialize(deepUnknown));
    for (int i = 0; i < 100000; ++i) deepUnknown += "</x>";
    deepUnknown += "</XmlTest_Chain>";
    EXPECT_EQ(XMLMSG_E_LIMIT, m.unserialize(deepUnknown));

    // The new limit holds from the next read on, even for a message object that already exists.
    platform::Settings::set("XmlMessage", "dMaxDepth", "3");
    EXPECT_EQ(0, m.unserialize(text(chain(3))));
    EXPECT_EQ(XMLMSG_E_LIMIT, m.unserialize(text(chain(4))));
    platform::Settings::set("XmlMessage", "dMaxBytes", "20");
    // This text has 16 characters and fits in 20; the next has 30 and is refused.
    EXPECT_EQ(0, m.unserialize("<XmlTest_Chain/>"));
    EXPECT_EQ(XMLMSG_E_LIMIT, m.unserialize("<XmlTest_Chain level=\"12345\"/>"));
}

TEST_F(CNMessageMalformed, configured_depth_has_a_hard_ceiling) {
    CNMessageBase m(kNs, kChain);
    // The setting asks for far more than is granted: 256 levels still pass and 257 do not, so a
    // configured value cannot lift the bound without end.
    platform::Settings::set("XmlMessage", "dMaxDepth", "100000000");
    EXPECT_EQ(0, m.unserialize(text(chain(256))));
    EXPECT_EQ(XMLMSG_E_LIMIT, m.unserialize(text(chain(257))));
    std::string deep = "<XmlTest_Chain>";
    for (int i = 0; i < 100000; ++i) deep += "<child>";
    for (int i = 0; i < 100000; ++i) deep += "</child>";
    deep += "</XmlTest_Chain>";
    EXPECT_EQ(XMLMSG_E_LIMIT, m.unserialize(deep));
    // The decoder has to apply the same bound on its own path, returning null and keeping the
    // code.
    XMLDecoder d;
    EXPECT_EQ(nullptr, d.unSerialize(deep));
    EXPECT_EQ(XMLMSG_E_LIMIT, d.getLastError());
}

TEST_F(CNMessageMalformed, element_and_attribute_counts_are_bounded_by_settings) {
    // Builds a root with the given number of items, each with a declared id first and undeclared
    // attributes after it. The comment and the CDATA section hold things that look like elements
    // and attributes but must not be counted.
    auto items = [](int elements, int attributesEach) {
        std::string t = "<XmlTest_AllKinds>";
        for (int i = 0; i < elements; ++i) {
            t += "<items";
            for (int a = 0; a < attributesEach; ++a) t += a == 0 ? " id=\"1\"" : " u" + std::to_string(a) + "='x=y'";
            t += "/>";
        }
        return t + "<!-- <a b='1'> --><![CDATA[<c d='2'>]]></XmlTest_AllKinds>";
    };
    // A null limit leaves that setting at its default. In the fourth row 10 elements with 3
    // attributes make exactly 30; counting the '=' inside the quoted values would give 50 and fail
    // the row.
    struct {
        const char* maxElements;
        const char* maxAttributes;
        int elements, attributesEach;
        int rc;
    } cases[] = {
        {nullptr, nullptr, 1000, 3, 0},
        {"11", nullptr, 10, 1, 0},  // the root counts: 11 elements
        {"10", nullptr, 10, 1, XMLMSG_E_LIMIT},
        {nullptr, "30", 10, 3, 0},  // an '=' inside a quoted value is no attribute
        {nullptr, "29", 10, 3, XMLMSG_E_LIMIT},
    };
    for (auto c : cases) {
        // Limits the row does not name are removed. Otherwise the 10 elements allowed by the third
        // row would still apply to the fourth, which has 11.
        if (c.maxElements) platform::Settings::set("XmlMessage", "dMaxElements", c.maxElements);
        else platform::Settings::unset("XmlMessage", "dMaxElements");
        if (c.maxAttributes) platform::Settings::set("XmlMessage", "dMaxAttributes", c.maxAttributes);
        else platform::Settings::unset("XmlMessage", "dMaxAttributes");
        CNMessageBase m(kNs, kAll);
        EXPECT_EQ(c.rc, m.unserialize(items(c.elements, c.attributesEach)))
            << c.elements << " elements, " << c.attributesEach << " attributes each";
    }
    // Removes the last row's limits so that they do not carry over into other tests in the same
    // process.
    platform::Settings::unset("XmlMessage", "dMaxElements");
    platform::Settings::unset("XmlMessage", "dMaxAttributes");
}
