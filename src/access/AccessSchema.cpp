// Objects of the embedded configuration database behind access control:
// the access-rule tables that stand in for the server's own rules, the
// database function that reads one attribute of a request element, and the
// bodies of the two access procedures.
//
// AppAccessRule (remoteClientId, clientId, accessType): the access type a
// remote client has to a client (0 none, 1 granted, 2 refused after a
// password check; any other value is passed on). No row: no access.
// AppDomainAccessRule (remoteClientId, clientId): domain-based access.
#include "db/layer/DBchanges.h"
#include "db/layer/DBschema.h"
#include "db/tsql/Tsql.h"

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace {

// dbo.AppXmlAttribute(xml, name): the named attribute of the root element of
// an XML text, with its character references resolved; NULL when the text
// does not parse or the attribute is absent.
const bool s_xmlAttribute = (tsql::registerScalarFunction(
                                 "AppXmlAttribute", 2,
                                 [](const std::vector<tsql::Value>& a) {
                                     if (a[0].isNull() || a[1].isNull()) return tsql::Value::null();
                                     pugi::xml_document doc;
                                     if (!doc.load_string(a[0].s.c_str(), pugi::parse_default)) return tsql::Value::null();
                                     pugi::xml_node root = doc.document_element();
                                     pugi::xml_attribute attr = root.attribute(a[1].s.c_str());
                                     if (!attr) return tsql::Value::null();
                                     return tsql::Value::text(attr.value());
                                 }),
                             true);

const bool s_ruleTables = krdb::registerSchemaSql(
    krdb::kSchemaTables, "access rule tables",
    "CREATE TABLE IF NOT EXISTS \"AppAccessRule\" ("
    " \"remoteClientId\" INTEGER NOT NULL,"
    " \"clientId\" INTEGER NOT NULL,"
    " \"accessType\" INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (\"remoteClientId\", \"clientId\"));"
    "CREATE TABLE IF NOT EXISTS \"AppDomainAccessRule\" ("
    " \"remoteClientId\" INTEGER NOT NULL,"
    " \"clientId\" INTEGER NOT NULL,"
    " PRIMARY KEY (\"remoteClientId\", \"clientId\"));");

// What the access-control object caches is read from these tables: a write
// of any of them (by this process or another) moves the change version,
// and the object drops its caches (AppMgrAccessControl.h).
const bool s_counted = krdb::countChangesOf("AppAccessRule") && krdb::countChangesOf("APP_Client") &&
                       krdb::countChangesOf("APP_Application") && krdb::countChangesOf("simInstalledPackages") &&
                       krdb::countChangesOf("APP_CredProps") && krdb::countChangesOf("QVGlobalParam");

// Error codes of the access reply: 0 none, 1 the request could not be read,
// 10 the remote client id names no client. A target that is no client has
// no access.
const char* const kClientAccessBody = R"(
SET NOCOUNT ON
DECLARE @remoteText nvarchar(64), @clientText nvarchar(64)
DECLARE @remoteId bigint, @clientId bigint, @errorCode int, @accessType int
SET @errorCode = 0
SET @accessType = 0
SET @remoteText = dbo.AppXmlAttribute(@accessRequest, N'remoteClientId')
SET @clientText = dbo.AppXmlAttribute(@accessRequest, N'clientId')
IF @remoteText IS NULL OR @clientText IS NULL OR LEN(@remoteText) = 0 OR LEN(@clientText) = 0
   OR LEN(@remoteText) > 18 OR LEN(@clientText) > 18
   OR @remoteText LIKE N'%[^0-9]%' OR @clientText LIKE N'%[^0-9]%'
    SET @errorCode = 1
ELSE
BEGIN
    SET @remoteId = CAST(@remoteText AS bigint)
    SET @clientId = CAST(@clientText AS bigint)
    IF NOT EXISTS (SELECT 1 FROM APP_Client WHERE id = @remoteId)
        SET @errorCode = 10
    ELSE IF EXISTS (SELECT 1 FROM APP_Client WHERE id = @clientId)
        SELECT @accessType = accessType FROM AppAccessRule
        WHERE remoteClientId = @remoteId AND clientId = @clientId
END
SELECT N'<App_GetClientAccessControlResponse><error errorCode="' + CAST(@errorCode AS nvarchar(12))
       + N'"/><accessInfo accessType="' + CAST(@accessType AS nvarchar(12))
       + N'"/></App_GetClientAccessControlResponse>' AS o_xml
)";

// Error code 0 only when a domain rule names the pair.
const char* const kDomainAccessBody = R"(
SET NOCOUNT ON
DECLARE @remoteText nvarchar(64), @clientText nvarchar(64), @errorCode int
SET @errorCode = 1
SET @remoteText = dbo.AppXmlAttribute(@accessRequest, N'remoteClientId')
SET @clientText = dbo.AppXmlAttribute(@accessRequest, N'clientId')
IF EXISTS (SELECT 1 FROM AppDomainAccessRule
           WHERE CAST(remoteClientId AS nvarchar(64)) = @remoteText AND CAST(clientId AS nvarchar(64)) = @clientText)
    SET @errorCode = 0
IF @errorCode = 0
    SELECT N'<App_GenericResp errorCode="0"/>' AS o_xml
ELSE
    SELECT N'<App_GenericResp errorCode="1" errorMessage="No domain-based access rule for the pair."/>' AS o_xml
)";

const bool s_clientAccess =
    krdb::registerProcedureBody("App_GetClientAccessControlV2", "@accessRequest nvarchar(max)", kClientAccessBody);
const bool s_domainAccess =
    krdb::registerProcedureBody("App_GetDomainBasedAccess", "@accessRequest nvarchar(max)", kDomainAccessBody);

}  // namespace
