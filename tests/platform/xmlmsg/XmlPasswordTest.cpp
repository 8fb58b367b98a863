// Tests of password-typed fields: written only encrypted (strong or legacy
// form), read back in clear, masked in log renderings, and never written
// when no key is configured.
#include "XmlTestSupport.h"

#include "util/KRPassword.h"
#include "event/EvEventWrapper.h"
#include "event/EvLog.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

using namespace xmltest;

namespace {

// The ampersand needs escaping in XML and the last two bytes are one UTF-8 letter. The searches
// below use just the leading letters and digits, which escaping leaves alone, so they would find
// the password in escaped text as well.
const char* kClear = "Tr0ub4dor&3-\xC3\xA9";

// Parses the text independently of the message classes, so the stored form is seen as written. A
// missing element or attribute gives an empty string. EXPECT is used because a failing ASSERT
// cannot return from a function with a result.
std::string attributeOf(const std::string& xml, const char* path, const char* attr) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    return doc.first_element_by_path(path).attribute(attr).value();
}

}  // namespace

class XmlPassword : public XmlFixture {};

TEST_F(XmlPassword, password_fields_are_written_encrypted_and_read_back_in_clear) {
    const unsigned long c = allId();
    // encType is what the caller asks for and storedForm what must end up in the XML. Type 5 gives
    // the legacy form, while 1 and 0 both give the strong one, so asking for 0 does not mean
    // writing in clear.
    struct Case {
        int fieldNo;
        const char* name;
        int encType;
        int storedForm;
    } cases[] = {{4, "secret", 1, KRPassword::ENC_STRONG},
                 {11, "legacySecret", 5, KRPassword::ENC_LEGACY5},
                 {4, "secret", 0, KRPassword::ENC_STRONG}};
    for (const Case& k : cases) {
        CNMessageBase m(kNs, kAll);
        m.setpstringobject(k.fieldNo, k.fieldNo, bstring(kClear), k.encType, c, fid(k.name));
        std::string xml;
        ASSERT_EQ(0, m.serialize(xml));
        EXPECT_EQ(std::string::npos, xml.find("Tr0ub4dor")) << xml;
        std::string stored = attributeOf(xml, "XmlTest_AllKinds", k.name);
        // The form is judged from the stored text itself, so the check does not depend on what the
        // message remembers.
        EXPECT_EQ(k.storedForm, KRPassword::storedType(stored.c_str())) << stored;

        CNMessageBase back(kNs, kAll);
        ASSERT_EQ(0, back.unserialize(xml));
        pstring p = back.getpstringobject(k.fieldNo, k.fieldNo, c, fid(k.name));
        EXPECT_STREQ(kClear, p.getPlainPassword().c_str());
        EXPECT_STREQ(kClear, p.c_str());
        // After reading, the type comes from the stored text and not from the original request:
        // the third row asked for 0 and gets ENC_STRONG back.
        EXPECT_EQ(k.storedForm, p.getEncryptionType());
    }
}

TEST_F(XmlPassword, nested_credentials_round_trip_and_empty_passwords_stay_empty) {
    LogMonitoring::GlobalMonitoringPolicyListReq req;
    // The reference points into req, so the two calls below fill the request that is serialized
    // afterwards.
    CNMessageBase& cred = req.getObjectAccessor(true, true, 2, 5, req.getTagID(),
                                                xmlmsg::nameHash24("credentials"), 20, 0);
    // 0x148F63A6 is the class id of Common_UserPassword. Passing it instead of 0 has the account
    // addressed with its class named.
    cred.setstring(1, 1, "admin", 0x148F63A6, xmlmsg::nameHash24("userName"));
    cred.setpstringobject(2, 5, bstring(kClear), 1, 0x148F63A6, xmlmsg::nameHash24("password"));
    std::string xml;
    ASSERT_EQ(0, req.serialize(xml));
    EXPECT_EQ(std::string::npos, xml.find("Tr0ub4dor"));

    XMLDecoder d;
    std::unique_ptr<CNMessageBase> back(d.unSerialize(xml));
    ASSERT_NE(nullptr, back);
    CNMessageBase& got = back->getObjectAccessor(true, false, 2, 5, back->getTagID(),
                                                 xmlmsg::nameHash24("credentials"), 20, 0);
    EXPECT_EQ("admin", got.getstring(1, 1, 0x148F63A6, xmlmsg::nameHash24("userName")));
    EXPECT_STREQ(kClear, got.getpstringobject(2, 5, 0x148F63A6, xmlmsg::nameHash24("password"))
                             .getPlainPassword()
                             .c_str());

    Common::UserPassword empty;
    // Set but empty is a state of its own: the attribute is still written, and reading it back
    // must give a field that is set and a password that is empty.
    empty.setpstringobject(2, 5, bstring(""), 1, 0, xmlmsg::nameHash24("password"));
    // Writes into the string that still holds the request's XML. The exact comparison below also
    // shows that the old text is replaced, not appended to.
    ASSERT_EQ(0, empty.serialize(xml));
    EXPECT_EQ("<Common_UserPassword password=\"3\"/>", xml);
    Common::UserPassword emptyBack;
    ASSERT_EQ(0, emptyBack.unserialize(xml));
    EXPECT_TRUE(emptyBack.isSet(2, 0, xmlmsg::nameHash24("password")));
    EXPECT_TRUE(emptyBack.getpstringobject(2, 5, 0, xmlmsg::nameHash24("password")).empty());
}

TEST_F(XmlPassword, without_a_key_nothing_is_written) {
    // Takes away the key file setting before the message is written, so encryption has no key to
    // work with.
    platform::Settings::unset("Security", "sPasswordKeyFile");
    platform::EvLogCapture& cap = *m_log;
    // Drops what was logged earlier, so the checks below see just the lines of this attempt.
    cap.clear();
    CNMessageBase m(kNs, kAll);
    // An ordinary field that could be written without a key. The empty result below shows that one
    // password that cannot be encrypted discards the whole text, not just its own attribute.
    m.setstring(3, 3, "visible", allId(), fid("name"));
    m.setpstringobject(4, 4, bstring(kClear), 1, allId(), fid("secret"));
    // Filled beforehand so that the test can tell a cleared output from an untouched one. A caller
    // that ignores the error code is then left with no text at all.
    std::string xml = "stale";
    EXPECT_EQ(xmlmsg::XMLMSG_E_PASSWORD, m.serialize(xml));
    EXPECT_TRUE(xml.empty());
    EXPECT_TRUE(cap.contains("cannot be encrypted"));
    // The report of the failure must not quote the value it could not encrypt.
    for (const platform::EvLogLine& l : cap.lines())
        EXPECT_EQ(std::string::npos, l.text.find("Tr0ub4dor"));
}

TEST_F(XmlPassword, log_rendering_masks_declared_password_fields) {
    LogMonitoring::GlobalMonitoringPolicyListReq req;
    // A value that is no secret. It must stay readable in the log, so hiding everything would fail
    // the test too.
    req.setstring(1, 1, "https://example.invalid/", 0, xmlmsg::nameHash24("webServiceUrl"));
    CNMessageBase& cred = req.getObjectAccessor(true, true, 2, 5, 0,
                                                xmlmsg::nameHash24("credentials"), 20, 0);
    cred.setpstringobject(2, 5, bstring(kClear), 1, 0, xmlmsg::nameHash24("password"));
    std::string xml;
    ASSERT_EQ(0, req.serialize(xml));
    std::string stored = attributeOf(xml, "LogMonitoring_GlobalMonitoringPolicyListReq/credentials",
                                     "password");
    // Needed for the search below: an empty text is found at position 0 of any string, so the
    // check would fail without saying anything about masking.
    ASSERT_FALSE(stored.empty());

    // From the text alone, from the text with its message, and from the message.
    for (const std::string& shown : {logXML(xml), logXML(xml, &req), logXML("", &req)}) {
        // The encrypted form must stay out of the log as well, not just the clear password.
        EXPECT_EQ(std::string::npos, shown.find(stored)) << shown;
        EXPECT_EQ(std::string::npos, shown.find("Tr0ub4dor")) << shown;
        EXPECT_NE(std::string::npos, shown.find("password=\"******\"")) << shown;
        EXPECT_NE(std::string::npos, shown.find("https://example.invalid/")) << shown;
    }
}

TEST_F(XmlPassword, log_rendering_of_a_text_it_cannot_read_shows_only_its_length_and_why) {
    std::string deep = "<LogMonitoring_GlobalMonitoringPolicyListReq>";
    // 70 nested elements go past the allowed depth. The matching end tags below keep the text
    // well-formed, so the depth is the reason for refusing it and not broken XML.
    for (int i = 0; i < 70; ++i) deep += "<credentials password=\"Tr0ub4dor\">";
    for (int i = 0; i < 70; ++i) deep += "</credentials>";
    deep += "</LogMonitoring_GlobalMonitoringPolicyListReq>";
    struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"<broken password=\"Tr0ub4dor", "not well-formed XML"},
        {"<Nobody_Knows password=\"Tr0ub4dor\"/>", "its root element names no declared message class"},
        {deep, "larger, deeper or with more elements than allowed"},
    };
    for (const auto& c : cases) {
        std::string shown = logXML(c.text);
        // The whole line is compared, so nothing of the text can slip in beside its length and the
        // reason. The length is that of the text passed in, counted in bytes.
        EXPECT_EQ("[XML text of " + std::to_string(c.text.size()) + " bytes not shown: " + c.reason + "]", shown);
        EXPECT_EQ(std::string::npos, shown.find("Tr0ub4dor"));
    }
}

TEST_F(XmlPassword, credential_check_request_declares_its_password_as_a_password) {
    DMSContentIndexing::CheckCredentialReq req;
    const xmlmsg::ClassDecl* c = req.getClassDecl();
    ASSERT_NE(nullptr, c);
    int i = xmlmsg::Catalog::fieldIndexByName(*c, "password");
    // Guards the array access below, which must not run with the index of a field that was not
    // found.
    ASSERT_GE(i, 0);
    EXPECT_EQ(xmlmsg::FieldKind::Password, c->fields[i].kind);
    // The value is masked even though it comes from plain text and no message is passed with it:
    // the root element name leads to the class declaration.
    std::string shown = logXML("<DMSContentIndexing_CheckCredentialReq username=\"u\" password=\"3abc\"/>");
    EXPECT_EQ(std::string::npos, shown.find("3abc")) << shown;
}

// Whatever a sender adds beyond the declaration is kept as XML text and would
// otherwise be logged as sent: a value under a name that says it is a secret
// is masked however the text reaches the log (as text, as its message, or as
// a message read from it), and every other value stays readable.
TEST_F(XmlPassword, secret_named_values_declared_or_not_never_reach_the_log) {
    platform::EvLogCapture& cap = *m_log;  // at the highest trace level, 10
    // At a lower level the debug lines below might not be recorded, and finding no secret among
    // them would prove nothing.
    ASSERT_EQ(10, platform::EvLog::level());
    // Every value to be hidden starts with "pw-" and the undeclared ones to be shown start with
    // "kept-", so a single search finds any leak. The names vary in case and position, as
    // attributes, elements, nested elements and CDATA.
    const std::string request =
        "<DMSContentIndexing_CheckCredentialReq username='operator' Password='pw-attr-1'"
        " pwd='pw-attr-2' userPasswd='pw-attr-3' clientSecret='pw-attr-4' sToken='pw-attr-5' ApiKey='pw-attr-6'"
        " CREDENTIALBLOB='pw-attr-7' passphrase='pw-attr-8' privateKey='pw-attr-9' Authorization='pw-attr-10'"
        " cookie='pw-attr-11' sessionCookie='pw-attr-12' note='kept-1'>"
        "<Password>pw-elem-1</Password><pwd>pw-elem-2</pwd><auth><apiKey>pw-elem-3</apiKey></auth>"
        "<Credentials kind='pw-elem-4'><user>pw-elem-5</user></Credentials>"
        "<sessionToken><![CDATA[pw-elem-6]]></sessionToken><comment>kept-2</comment>"
        "<authorization>pw-elem-7</authorization><PrivateKey><pem>pw-elem-8</pem></PrivateKey>"
        "</DMSContentIndexing_CheckCredentialReq>";
    DMSContentIndexing::CheckCredentialReq read;
    // Reading must succeed in spite of the many undeclared attributes and elements, since these
    // have to reach the rendering made from the message.
    ASSERT_EQ(0, read.unserialize(request));
    DMSContentIndexing::CheckCredentialResp reply;
    reply.setstring(10, 22, "pw-reply-token", reply.getTagID(), xmlmsg::nameHash24("token"));
    std::string replyXml;
    ASSERT_EQ(0, reply.serialize(replyXml));
    // Confirms that the token is in the reply's own XML in clear, so the masking checked below has
    // something to hide.
    ASSERT_NE(std::string::npos, replyXml.find("pw-reply-token")) << "the reply itself carries the token";

    // Entries 0 and 1 render the request, from its text and from the message read from it; entries
    // 2 and 3 do the same for the reply. The checks below rely on this order.
    const std::string shown[] = {logXML(request), logXML("", &read), logXML(replyXml), logXML("", &reply)};
    for (const std::string& s : shown) EvEventWrapper::DebugLvl("XmlPassword", 10, "XML [%s]", s.c_str());
    // Without this check an empty log would let the loop below pass with nothing searched.
    ASSERT_FALSE(cap.lines().empty());
    for (const platform::EvLogLine& l : cap.lines())
        EXPECT_EQ(std::string::npos, l.text.find("pw-")) << l.text;
    for (int i : {0, 1}) {
        // The request was written with single quotes, but the rendering has double ones, so the
        // text is produced anew and not copied with parts cut out.
        EXPECT_NE(std::string::npos, shown[i].find("username=\"operator\"")) << shown[i];
        EXPECT_NE(std::string::npos, shown[i].find("note=\"kept-1\"")) << shown[i];
        EXPECT_NE(std::string::npos, shown[i].find("<comment>kept-2</comment>")) << shown[i];
        EXPECT_NE(std::string::npos, shown[i].find("<Credentials kind=\"******\"><user>******</user></Credentials>"))
            << "a secret-named element is masked with all it holds: " << shown[i];
    }
    // The reply's secret is a declared field, unlike most in the request, and its name must still
    // be shown with just the value masked.
    EXPECT_NE(std::string::npos, shown[2].find("token=\"******\"")) << shown[2];
    EXPECT_NE(std::string::npos, shown[3].find("token=\"******\"")) << shown[3];
}
