// The access procedures and tables as bindings (their statics against the
// server's objects) and the procedure bodies answering real requests,
// malformed ones included.
#include "AccessTestSupport.h"

#include "Db/Proc/App_GetClientAccessControlV2.h"
#include "Db/Proc/App_GetDomainBasedAccess.h"
#include "Db/Tbl/APP_CredProps.h"
#include "Db/Tbl/simInstalledPackages.h"
#include "foundation/SprocWrapper.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using FkMap = std::map<std::string, std::map<std::string, std::string>>;

// Expected values in the test below fill this struct by position. The first eight members are all
// strings, so reordering them would still compile and would quietly compare, say, a schema text
// with a version.
struct Statics {
    std::string dbName, mapName, label, columns, schema, version, ordering, where;
    // Outer key is the referenced table; the inner map goes from the table's own column to the
    // referenced one. For simInstalledPackages, APP_client maps to ClientId -> id. Bindings
    // without foreign keys expect an empty map.
    FkMap fk;
};

// Gathers one binding's statics from two sources: X supplies the declaration and the ordering, T2
// the table name, primary where text and foreign keys. The compiler does not check that X and T2
// belong together, so each pair must be matched by hand. Every instantiation has the same
// signature, which lets the cases hold it as a plain function pointer.
template <class X, class T2>
Statics observe() {
    T2 map;
    // Built on a null pointer and asked only for its ordering, so this test runs without the
    // database fixture.
    X binding(nullptr);
    Statics s;
    s.dbName = X::declaration().dbName;
    // Kept apart from dbName because the two can differ: the declaration says simInstalledPackages
    // while the map says SimInstalledPackages.
    s.mapName = map.getTableName();
    s.label = X::declaration().label();
    s.columns = X::declaration().columnList();
    s.schema = X::declaration().schemaText();
    s.version = X::declaration().version;
    s.ordering = binding.getOrderBy();
    s.where = map.getPrimaryWhere();
    s.fk = map.getForeignKeyMap();
    return s;
}

TEST(AccessBindings, statics_match_the_server_objects) {
    struct {
        Statics (*observe)();
        Statics want;
    } cases[] = {
        {observe<App_GetClientAccessControlV2, App_GetClientAccessControlV2_t2>,
         {"App_GetClientAccessControlV2", "App_GetClientAccessControlV2", "Procedure App_GetClientAccessControlV2",
          "o_xml", "s|", "v1.1.2.6.8.1", "", "", {}}},
        {observe<App_GetDomainBasedAccess, App_GetDomainBasedAccess_t2>,
         {"App_GetDomainBasedAccess", "App_GetDomainBasedAccess", "Procedure App_GetDomainBasedAccess", "o_xml", "s|",
          "00010001000200010000", "", "", {}}},
        {observe<APP_CredProps, APP_CredProps_t2>,
         {"APP_CredProps", "APP_CredProps", "Table APP_CredProps",
          "id, tableId, attrDomainName, attrUserName, attrPwdName, encryptionType, isPit, auditTrailUserNameMsg, "
          "auditTrailPassWordMsg, previewUserNameMsg, previewPassWordMsg, flags",
          "i|i|s257|s257|s257|i|i|i|i|i|i|i|", "1.6.198.3", "id", "id = ?", {}}},
        {observe<SimInstalledPackages, SimInstalledPackages_t2>,
         {"simInstalledPackages", "SimInstalledPackages", "Table SimInstalledPackages",
          "id, ClientId, simPackageID, OpTime, OpType, UserID, HighestSP, AdditionalPatches, MissingPatches, Node, "
          "IsActive, SpMinorVersion, Baseline, BaselineDeltaSP, BaselineDeltaUpdate, SPVersionId, UPNumber",
          "i|i|i|t|s26|i|i|s|s|s511|i|i|i|s|s|i|i|", "1.15.276.7", "ClientId, simPackageID",
          "ClientId = ?AND simPackageID = ?",
          {{"APP_client", {{"ClientId", "id"}}}, {"simPackage", {{"simPackageID", "id"}}}}}},
    };
    // EXPECT rather than ASSERT throughout, so one differing static does not hide the others or
    // the bindings that follow.
    for (const auto& c : cases) {
        Statics got = c.observe();
        const Statics& w = c.want;
        EXPECT_EQ(w.dbName, got.dbName);
        // From here on the message carries dbName, as a bare mismatch would not tell which binding
        // it came from.
        EXPECT_EQ(w.mapName, got.mapName) << w.dbName;
        EXPECT_EQ(w.label, got.label) << w.dbName;
        EXPECT_EQ(w.columns, got.columns) << w.dbName;
        EXPECT_EQ(w.schema, got.schema) << w.dbName;
        EXPECT_EQ(w.version, got.version) << w.dbName;
        EXPECT_EQ(w.ordering, got.ordering) << w.dbName;
        EXPECT_EQ(w.where, got.where) << w.dbName;
        EXPECT_EQ(w.fk, got.fk) << w.dbName;
    }
}

// Adds nothing to its base; it gives the procedure tests their own suite name and passes on the
// base's sql() helper.
class AccessProcedures : public accesstest::AccessDatabase {};

struct RequestCase {
    const char* request;
    const char* reply;  // the whole reply
};

// Error code 1 covers ids that are missing, negative, non-numeric ("4x") or too large, and text
// that is not XML; well-formed ids can still get 10, as client 40 does. Each of these replies
// carries accessType 0. The root element's name does not matter, since plain R is answered too.
// The references &#51; and &#x34; stand for 3 and 4, so that case must repeat the first one's
// answer.
TEST_F(AccessProcedures, access_procedure_answers_requests_from_the_rule_table) {
    const RequestCase cases[] = {
        {"<App_GetClientAccessControlRequest remoteClientId = \"3\" clientId =  \"4\" remoteProcessName = \"p\" "
         "isRefreshMode = \"0\" />",
         "<App_GetClientAccessControlResponse><error errorCode=\"0\"/><accessInfo accessType=\"1\"/>"
         "</App_GetClientAccessControlResponse>"},
        {"<R remoteClientId=\"3\" clientId=\"8\"/>",
         "<App_GetClientAccessControlResponse><error errorCode=\"0\"/><accessInfo accessType=\"3\"/>"
         "</App_GetClientAccessControlResponse>"},
        {"<R remoteClientId=\"40\" clientId=\"4\"/>",
         "<App_GetClientAccessControlResponse><error errorCode=\"10\"/><accessInfo accessType=\"0\"/>"
         "</App_GetClientAccessControlResponse>"},
        {"<R remoteClientId=\"3\" clientId=\"4x\"/>",
         "<App_GetClientAccessControlResponse><error errorCode=\"1\"/><accessInfo accessType=\"0\"/>"
         "</App_GetClientAccessControlResponse>"},
        {"<R remoteClientId=\"3\"/>",
         "<App_GetClientAccessControlResponse><error errorCode=\"1\"/><accessInfo accessType=\"0\"/>"
         "</App_GetClientAccessControlResponse>"},
        {"<R remoteClientId=\"-3\" clientId=\"4\"/>",
         "<App_GetClientAccessControlResponse><error errorCode=\"1\"/><accessInfo accessType=\"0\"/>"
         "</App_GetClientAccessControlResponse>"},
        {"<R remoteClientId=\"99999999999999999999\" clientId=\"4\"/>",
         "<App_GetClientAccessControlResponse><error errorCode=\"1\"/><accessInfo accessType=\"0\"/>"
         "</App_GetClientAccessControlResponse>"},
        {"not xml at all",
         "<App_GetClientAccessControlResponse><error errorCode=\"1\"/><accessInfo accessType=\"0\"/>"
         "</App_GetClientAccessControlResponse>"},
        // Character references are read as XML reads them.
        {"<R remoteClientId=\"&#51;\" clientId=\"&#x34;\"/>",
         "<App_GetClientAccessControlResponse><error errorCode=\"0\"/><accessInfo accessType=\"1\"/>"
         "</App_GetClientAccessControlResponse>"},
    };
    for (const RequestCase& c : cases) {
        // A new wrapper for each request, so no reply can depend on values bound for an earlier
        // case.
        SprocWrapper<App_GetClientAccessControlV2, App_GetClientAccessControlV2_t> proc("test", nullptr);
        proc.getCursor()->setValues(c.request);
        std::string reply, err;
        // The call returns 0 even for a refused request; the refusal shows only in the reply's
        // errorCode. ASSERT stops here because a failed call leaves no reply worth comparing.
        ASSERT_EQ(0, proc.getXMLFromCursor(reply, &err, false, false)) << c.request << ": " << err;
        EXPECT_EQ(c.reply, reply) << c.request;
    }
}

// Unlike the other procedure, this one gives a malformed request the same answer as a pair without
// a rule.
TEST_F(AccessProcedures, domain_procedure_answers_success_only_for_a_domain_rule) {
    // One direction only: 3 to 4 succeeds, while the swapped pair 4 to 3 must be refused, which
    // proves the ids are not matched in either order.
    sql("INSERT INTO AppDomainAccessRule (remoteClientId, clientId) VALUES (3, 4)");
    const RequestCase cases[] = {
        {"<App_GetDomainBasedAccessRequest remoteClientId = \"3\" clientId =  \"4\" />", "<App_GenericResp errorCode=\"0\"/>"},
        {"<App_GetDomainBasedAccessRequest remoteClientId = \"4\" clientId =  \"3\" />",
         "<App_GenericResp errorCode=\"1\" errorMessage=\"No domain-based access rule for the pair.\"/>"},
        {"<broken", "<App_GenericResp errorCode=\"1\" errorMessage=\"No domain-based access rule for the pair.\"/>"},
    };
    for (const RequestCase& c : cases) {
        SprocWrapper<App_GetDomainBasedAccess, App_GetDomainBasedAccess_t> proc("test", nullptr);
        // The request has to be bound before the reply is fetched below.
        proc.getCursor()->setValues(c.request);
        std::string reply, err;
        ASSERT_EQ(0, proc.getXMLFromCursor(reply, &err, false, false)) << c.request << ": " << err;
        // Compares the whole text, so a change in attribute order or message wording fails as
        // well.
        EXPECT_EQ(c.reply, reply) << c.request;
    }
}

}  // namespace
