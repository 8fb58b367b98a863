// The database side of log monitoring: bodies of the procedures the
// log-monitoring operations run, the functions and tables of our own they
// use, registered with the schema when the library loads. The monitoring
// tables themselves come from their bindings (include/Db/Tbl).
//
// Rules every body shares:
// - A policy is named by its id alone (its identity); the Orvane inputs are
//   passed through. A deleted policy (status 3) is left out unless a body
//   says otherwise.
// - A client is in a policy's scope (APP_MonitorAssocEntity) when a row of
//   kind 2 covers every client, a row of kind 3 names it, or a row of kind 28
//   names one of its groups (APP_ClientGroupAssoc), and no row of kind 3
//   names it with a non-zero exclude: an exclusion wins. Written once, in
//   inScope() below.
// - A NAS client is one whose operating system (simOperatingSystem) is of
//   Type "NAS", as KRClient::isNASClient decides.
// - An analytics cloud is a cloud with a core of role 2 (DMSCloudCoreRole);
//   its id is the cloud id, its client and connection details those of its
//   first core (DMSSearchServerCoreInfo, core-id order), its name the cloud's
//   component-property row (APP_ComponentProp, type 1, property 1), else that
//   core's name.
// - Request texts are read with dbo.AppXmlValue / dbo.AppXmlAttribute and
//   only ever compared as values; every name written into an XML answer goes
//   through dbo.AppXmlEscape.
// - Integer settings (attrVal of APP_MonitoringPolicyProp) count only when
//   they are 1 to 9 decimal digits; anything else reads as 0.
//
// Answers in layouts of our own (the message classes have none for them):
// - GetMIFIDMonitoringPolicyProp: <MIFIDPolicyProps subclientId="N"> with one
//   <policy monitoringPolicyId="" policyName=""> per live policy whose
//   "SubClient Id" setting names the subclient, holding one
//   <property name="" value=""/> per setting in id order.
// - LMGetMonitoringPolicyIDListForContinuous: the agent's follow-up request,
//   a LogMonitoring::GetSynchedMonitoringPolicyDetailsReq carrying the client
//   id and one monitoringPolicyIds entry per continuous policy.
// - LMGetCloudAndMonitoringPolicyList: <LMCloudAndMonitoringPolicyList> with
//   one <clouds cloudId="" cloudName=""> per analytics cloud (only the one a
//   cloudId attribute of the request's root names, when it has one), each
//   with a <monitoringPolicies monitoringPolicyId="" policyName=""/> per live
//   policy whose "Cloud Id" setting names it.
// - GetLMGetListOfPolicyAssociatedToCloudClient: a
//   LogMonitoring::GetMonitoringPoliciesListResp of the live policies whose
//   cloud has a core on the client the request's root attribute clientId names.
// - LMGetSearchAlertAndInfo: <LMSearchAlertInfo clientId="N"> with one
//   <policy monitoringPolicyId="" policyName=""> per live policy in the
//   client's scope that has alerts, each with <alert alertId="" alertName=""/>
//   per live alert (NTnotificationRule status other than 2); no text at all
//   for a client without any.
//
// Tables of our own: LMNASClientProxy (proxyClientId, nasClientId): which
// NAS clients a proxy client serves; LMIndexedDataSize (monitorPolicyId,
// totalSize): the indexed data of each policy, in bytes; LMUploadedFile
// (requestId, status): the last status of each uploaded file;
// LMReIndexTimeRange (monitorPolicyId, fromTime, toTime): the time ranges of
// a policy to index again.
#include "db/layer/DBschema.h"
#include "logmonitor/LogMonitorPropertyNames.h"

#include <string>

namespace {

// T-SQL text of a setting name (none holds a quote).
std::string nameLiteral(const std::string& name) { return "N'" + name + "'"; }

// True when client `client` is in the scope of policy `policy` (both T-SQL
// expressions); see the rules at the top.
std::string inScope(const std::string& policy, const std::string& client) {
    return "(NOT EXISTS (SELECT 1 FROM APP_MonitorAssocEntity X WHERE X.monitorPolicyId = " + policy +
           " AND X.flags = 3 AND X.clientId = " + client + " AND X.exclude <> 0)"
           " AND (EXISTS (SELECT 1 FROM APP_MonitorAssocEntity X WHERE X.monitorPolicyId = " + policy +
           " AND X.flags = 2)"
           " OR EXISTS (SELECT 1 FROM APP_MonitorAssocEntity X WHERE X.monitorPolicyId = " + policy +
           " AND X.flags = 3 AND X.clientId = " + client + ")"
           " OR EXISTS (SELECT 1 FROM APP_MonitorAssocEntity X WHERE X.monitorPolicyId = " + policy +
           " AND X.flags = 28 AND X.clientGroupId IN"
           " (SELECT clientGroupId FROM APP_ClientGroupAssoc WHERE clientId = " + client + "))))";
}

// Sets @var to the integer setting `name` of policy `policy` (0 when absent
// or not a number).
std::string readIntSetting(const std::string& var, const std::string& policy, const std::string& name) {
    return "SET " + var + " = 0\n"
           "SELECT TOP 1 " + var + " = CASE WHEN LEN(attrVal) BETWEEN 1 AND 9 AND attrVal NOT LIKE N'%[^0-9]%'"
           " THEN CAST(attrVal AS int) ELSE 0 END FROM APP_MonitoringPolicyProp WHERE monitorPolicyId = " +
           policy + " AND attrName = " + nameLiteral(name) + " ORDER BY id\n";
}

// The name of analytics cloud `cloud` whose first core is the row S.
std::string cloudName(const std::string& cloud) {
    return "ISNULL((SELECT TOP 1 stringVal FROM APP_ComponentProp WHERE id = " + cloud +
           " AND componentType = 1 AND propertyTypeId = 1 AND modified = 0), S.CoreName)";
}

// The first core (S) of every analytics cloud.
const char* const kAnalyticsCores =
    " FROM DMSSearchServerCoreInfo S"
    " WHERE S.CoreId = (SELECT MIN(F.CoreId) FROM DMSSearchServerCoreInfo F WHERE F.CloudId = S.CloudId)"
    " AND S.CloudId IN (SELECT CloudId FROM DMSCloudCoreRole WHERE roleId = 2)";

// The NAS clients (column clientId) a proxy client @proxyId serves.
const char* const kNasClientsOfProxy =
    "SELECT P.nasClientId AS clientId FROM LMNASClientProxy P"
    " JOIN APP_Client C ON C.id = P.nasClientId JOIN simOperatingSystem O ON O.id = C.simOperatingSystemId"
    " WHERE P.proxyClientId = @proxyId AND O.Type = N'NAS'";

const bool s_tables = krdb::registerSchemaSql(
    krdb::kSchemaTables, "log-monitoring tables of our own",
    "CREATE TABLE IF NOT EXISTS \"LMNASClientProxy\" (\"proxyClientId\" INTEGER NOT NULL,"
    " \"nasClientId\" INTEGER NOT NULL, PRIMARY KEY (\"proxyClientId\", \"nasClientId\"));"
    "CREATE TABLE IF NOT EXISTS \"LMIndexedDataSize\" (\"monitorPolicyId\" INTEGER NOT NULL PRIMARY KEY,"
    " \"totalSize\" INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS \"LMUploadedFile\" (\"requestId\" TEXT NOT NULL PRIMARY KEY,"
    " \"status\" INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS \"LMReIndexTimeRange\" (\"monitorPolicyId\" INTEGER NOT NULL,"
    " \"fromTime\" INTEGER NOT NULL, \"toTime\" INTEGER NOT NULL);");

const bool s_indexes = krdb::registerSchemaSql(
    krdb::kSchemaIndexes, "log-monitoring indexes",
    "CREATE INDEX IF NOT EXISTS \"APP_MonitorAssocEntity_policy\" ON \"APP_MonitorAssocEntity\""
    " (\"monitorPolicyId\", \"flags\");"
    "CREATE INDEX IF NOT EXISTS \"APP_MonitoringPolicyProp_policy\" ON \"APP_MonitoringPolicyProp\""
    " (\"monitorPolicyId\", \"attrName\");"
    "CREATE INDEX IF NOT EXISTS \"LMReIndexTimeRange_policy\" ON \"LMReIndexTimeRange\" (\"monitorPolicyId\");");

// TM_GetTaskDetail: a live task (deleted = 0) answered as the task manager's
// detail message; a missing or deleted task answers no text, which callers
// tell apart from a failure.
const bool s_taskDetail = krdb::registerProcedureBody(
    "TM_GetTaskDetail", "@taskId int, @userId int, @contextId int",
    "SET NOCOUNT ON\n"
    "SELECT N'<TMMsg_GetTaskDetailResp><taskInfo taskId=\"' + CAST(taskId AS nvarchar(12))\n"
    "     + N'\" taskName=\"' + dbo.AppXmlEscape(ISNULL(taskName, N''))\n"
    "     + N'\" taskType=\"' + CAST(taskType AS nvarchar(12)) + N'\"/></TMMsg_GetTaskDetailResp>'\n"
    "FROM TM_Task WHERE taskId = @taskId AND deleted = 0\n"
    "SET NOCOUNT OFF");

// AppGetMonitoringPolicyProp: with a policy in the request's entity list, that
// policy when it has a row (deleted ones included) and no policy list when
// not; without one, every live policy by id. The answer echoes the caller's
// user id. A request that does not parse, or names its policy by something
// other than a number, is answered with the error part (code 1).
const bool s_policyProp = krdb::registerProcedureBody("AppGetMonitoringPolicyProp",
    "@request nvarchar(max), @flag int", R"(
SET NOCOUNT ON
DECLARE @policyText nvarchar(max), @userText nvarchar(max), @out nvarchar(max)
DECLARE @id int, @name nvarchar(512), @status int
SET @policyText = dbo.AppXmlValue(@request, N'entityList/entities/@monitoringPolicyId')
IF dbo.AppXmlValue(@request, N'') IS NULL
   OR (@policyText IS NOT NULL AND NOT (LEN(@policyText) BETWEEN 1 AND 9 AND @policyText NOT LIKE N'%[^0-9]%'))
    SELECT N'<LogMonitoring_GetMonitoringPolicyResponse><error errorString="The monitoring policy request could not be read." errorCode="1"/></LogMonitoring_GetMonitoringPolicyResponse>' AS r_ReturnResult
ELSE
BEGIN
    SET @out = N'<LogMonitoring_GetMonitoringPolicyResponse'
    SET @userText = dbo.AppXmlValue(@request, N'callerContext/user/@userId')
    IF LEN(@userText) BETWEEN 1 AND 9 AND @userText NOT LIKE N'%[^0-9]%'
        SET @out = @out + N' userId="' + @userText + N'"'
    SET @out = @out + N'>'
    DECLARE policies CURSOR LOCAL FAST_FORWARD FOR
        SELECT monitorPolicyId, MonitorPolicyName, status FROM APP_MonitoringPolicy
         WHERE (@policyText IS NULL AND status <> 3)
            OR (@policyText IS NOT NULL AND monitorPolicyId = CAST(@policyText AS int))
         ORDER BY monitorPolicyId
    OPEN policies
    FETCH NEXT FROM policies INTO @id, @name, @status
    WHILE @@FETCH_STATUS = 0
    BEGIN
        SET @out = @out + N'<monitoringPolicies monitoringPolicyId="' + CAST(@id AS nvarchar(12))
                 + N'" policyName="' + dbo.AppXmlEscape(ISNULL(@name, N''))
                 + N'" status="' + CAST(@status AS nvarchar(12)) + N'"/>'
        FETCH NEXT FROM policies INTO @id, @name, @status
    END
    CLOSE policies
    DEALLOCATE policies
    SELECT @out + N'</LogMonitoring_GetMonitoringPolicyResponse>' AS r_ReturnResult
END
SET NOCOUNT OFF
)");

// AppGetMonitoringPolicyBasicProp: one row per live policy, in id order, with
// its settings joined. The user id is passed through: every user sees every
// policy. templateName and associations are LogMonitoring::MonitoringPolicy
// texts carrying the live templates and the association entities as the
// association list reports them (client, group and media-agent rows whose
// client or group no longer exists are left out; a provider row keeps its id
// without a name when the provider is gone; unknown kinds are left out).
const std::string s_basicPropBody = std::string(R"(
SET NOCOUNT ON
DECLARE @rows TABLE (seq int IDENTITY(1,1), policyId int, policyName nvarchar(max), description nvarchar(max),
    status int, monType int, templateName nvarchar(max), iscontinous int, enabled int, cloudId int,
    cloudName nvarchar(max), taskId int, associations nvarchar(max), subClientName nvarchar(max))
DECLARE @id int, @name nvarchar(512), @desc nvarchar(max), @status int, @templates nvarchar(max),
    @assocs nvarchar(max), @tid int, @tname nvarchar(512), @flags int, @cid int, @gid int, @excl int,
    @cname nvarchar(1024), @gname nvarchar(1024), @pname nvarchar(1024), @monType int, @cont int, @ci int,
    @cloudId int, @cloudName nvarchar(1024), @taskId int, @subclientId int, @subclientName nvarchar(512)
DECLARE policies CURSOR LOCAL FAST_FORWARD FOR
    SELECT monitorPolicyId, MonitorPolicyName, description, status FROM APP_MonitoringPolicy
     WHERE status <> 3 ORDER BY monitorPolicyId
OPEN policies
FETCH NEXT FROM policies INTO @id, @name, @desc, @status
WHILE @@FETCH_STATUS = 0
BEGIN
    SET @templates = N'<LogMonitoring_MonitoringPolicy>'
    DECLARE templates CURSOR LOCAL FAST_FORWARD FOR
        SELECT T.templateId, T.templateName FROM APP_MonitorTemplateAssoc A
          JOIN APP_Template T ON T.templateId = A.templateId
         WHERE A.monitorPolicyId = @id AND T.status <> 3 ORDER BY A.templateAssocId
    OPEN templates
    FETCH NEXT FROM templates INTO @tid, @tname
    WHILE @@FETCH_STATUS = 0
    BEGIN
        SET @templates = @templates + N'<templates templateId="' + CAST(@tid AS nvarchar(12))
                       + N'" templateName="' + dbo.AppXmlEscape(ISNULL(@tname, N'')) + N'"/>'
        FETCH NEXT FROM templates INTO @tid, @tname
    END
    CLOSE templates
    DEALLOCATE templates
    SET @templates = @templates + N'</LogMonitoring_MonitoringPolicy>'

    SET @assocs = N'<LogMonitoring_MonitoringPolicy>'
    DECLARE assocs CURSOR LOCAL FAST_FORWARD FOR
        SELECT E.flags, E.clientId, E.clientGroupId, E.exclude, C.name, G.name, U.domainName
          FROM APP_MonitorAssocEntity E
          LEFT JOIN APP_Client C ON C.id = E.clientId
          LEFT JOIN APP_ClientGroup G ON G.id = E.clientGroupId
          LEFT JOIN UMDSProviders U ON U.id = E.clientId
         WHERE E.monitorPolicyId = @id ORDER BY E.monitorAssocId
    OPEN assocs
    FETCH NEXT FROM assocs INTO @flags, @cid, @gid, @excl, @cname, @gname, @pname
    WHILE @@FETCH_STATUS = 0
    BEGIN
        IF @flags IN (2, 27, 192)
            SET @assocs = @assocs + N'<associations _type_="' + CAST(@flags AS nvarchar(12))
                        + N'"><entityFlags exclude="0"/></associations>'
        ELSE IF @flags = 3 AND LEN(ISNULL(@cname, N'')) > 0
            SET @assocs = @assocs + N'<associations _type_="3" clientId="' + CAST(@cid AS nvarchar(12))
                        + N'" clientName="' + dbo.AppXmlEscape(@cname)
                        + N'" clientGroupId="' + CAST(@gid AS nvarchar(12)) + N'"><entityFlags exclude="'
                        + CASE WHEN @excl <> 0 THEN N'1' ELSE N'0' END + N'"/></associations>'
        ELSE IF @flags = 28 AND LEN(ISNULL(@gname, N'')) > 0
            SET @assocs = @assocs + N'<associations _type_="28" clientId="' + CAST(@cid AS nvarchar(12))
                        + N'" clientGroupId="' + CAST(@gid AS nvarchar(12))
                        + N'" clientGroupName="' + dbo.AppXmlEscape(@gname) + N'"/>'
        ELSE IF @flags = 46 AND LEN(ISNULL(@cname, N'')) > 0
            SET @assocs = @assocs + N'<associations _type_="46" mediaAgentName="' + dbo.AppXmlEscape(@cname) + N'"/>'
        ELSE IF @flags = 61
            SET @assocs = @assocs + N'<associations _type_="61" providerId="' + CAST(@cid AS nvarchar(12)) + N'"'
                        + CASE WHEN @pname IS NULL THEN N'' ELSE N' providerName="' + dbo.AppXmlEscape(@pname) + N'"' END
                        + N'><entityFlags exclude="0"/></associations>'
        FETCH NEXT FROM assocs INTO @flags, @cid, @gid, @excl, @cname, @gname, @pname
    END
    CLOSE assocs
    DEALLOCATE assocs
    SET @assocs = @assocs + N'</LogMonitoring_MonitoringPolicy>'
)") + readIntSetting("@monType", "@id", LM_MONITORING_TYPE) +
    readIntSetting("@cont", "@id", LM_MONITORING_POLICY_CONTINUOUS_MONITORING) +
    readIntSetting("@ci", "@id", LM_MONITORING_ENABLE_CI) +
    readIntSetting("@cloudId", "@id", LM_MONITORING_ENABLE_CLOUD_ID) +
    readIntSetting("@taskId", "@id", LM_MONITORING_TASKID) +
    readIntSetting("@subclientId", "@id", LM_MONITORING_SUBCLIENT_ID) + R"(
    SET @cloudName = NULL
    SELECT TOP 1 @cloudName = )" + cloudName("S.CloudId") + kAnalyticsCores + R"( AND S.CloudId = @cloudId
    SET @subclientName = NULL
    SELECT TOP 1 @subclientName = subclientName FROM APP_Application WHERE id = @subclientId AND @subclientId > 0
    INSERT INTO @rows (policyId, policyName, description, status, monType, templateName, iscontinous, enabled,
                       cloudId, cloudName, taskId, associations, subClientName)
    VALUES (@id, @name, @desc, @status, @monType, @templates, @cont, @ci, @cloudId, @cloudName, @taskId, @assocs,
            @subclientName)
    FETCH NEXT FROM policies INTO @id, @name, @desc, @status
END
CLOSE policies
DEALLOCATE policies
SELECT policyId, policyName, description, status, monType, templateName, iscontinous, enabled, cloudId, cloudName,
       taskId, associations, subClientName FROM @rows ORDER BY seq
SET NOCOUNT OFF
)";
const bool s_basicProp =
    krdb::registerProcedureBody("AppGetMonitoringPolicyBasicProp", "@userId int", s_basicPropBody.c_str());

// GetMIFIDMonitoringPolicyProp: see the layout at the top.
const bool s_mifidProp = krdb::registerProcedureBody("GetMIFIDMonitoringPolicyProp", "@subclientId int",
    (std::string(R"(
SET NOCOUNT ON
DECLARE @out nvarchar(max), @id int, @name nvarchar(512), @lastId int, @attr nvarchar(2049), @val nvarchar(max)
SET @out = N'<MIFIDPolicyProps subclientId="' + CAST(@subclientId AS nvarchar(12)) + N'">'
SET @lastId = -1
DECLARE settings CURSOR LOCAL FAST_FORWARD FOR
    SELECT P.monitorPolicyId, P.MonitorPolicyName, S.attrName, S.attrVal
      FROM APP_MonitoringPolicy P JOIN APP_MonitoringPolicyProp S ON S.monitorPolicyId = P.monitorPolicyId
     WHERE P.status <> 3 AND P.monitorPolicyId IN
           (SELECT monitorPolicyId FROM APP_MonitoringPolicyProp WHERE attrName = )") +
     nameLiteral(LM_MONITORING_SUBCLIENT_ID) + R"(
               AND attrVal = CAST(@subclientId AS nvarchar(12)))
     ORDER BY P.monitorPolicyId, S.id
OPEN settings
FETCH NEXT FROM settings INTO @id, @name, @attr, @val
WHILE @@FETCH_STATUS = 0
BEGIN
    IF @id <> @lastId
    BEGIN
        IF @lastId <> -1 SET @out = @out + N'</policy>'
        SET @out = @out + N'<policy monitoringPolicyId="' + CAST(@id AS nvarchar(12)) + N'" policyName="'
                 + dbo.AppXmlEscape(ISNULL(@name, N'')) + N'">'
        SET @lastId = @id
    END
    SET @out = @out + N'<property name="' + dbo.AppXmlEscape(ISNULL(@attr, N'')) + N'" value="'
             + dbo.AppXmlEscape(ISNULL(@val, N'')) + N'"/>'
    FETCH NEXT FROM settings INTO @id, @name, @attr, @val
END
CLOSE settings
DEALLOCATE settings
IF @lastId <> -1 SET @out = @out + N'</policy>'
SELECT @out + N'</MIFIDPolicyProps>' AS r_xml
SET NOCOUNT OFF
)").c_str());

// LMGetMonitoringPolicyIDListForContinuous: the continuous policies of a
// client. The clients looked for are the client itself and, when the flag is
// 0, the NAS clients it serves as proxy. A live policy's scope rows are read
// in their order until one matches: a kind-2 row notes that it covers every
// client; a kind-3 row naming one of the clients matches and, with exclude 1,
// excludes the policy; a kind-28 row matches when a member of its group is
// one of the clients. A policy that is not excluded and matched or covers
// every client is listed when its "Monitoring Type" is one of 0, 1, 2, 3, 9
// and 11 (flag other than 0) or is 6 (flag 0), and it is continuous: a
// non-zero "Continuous monitoring", or type 6. No type: not listed.
const bool s_continuousList = krdb::registerProcedureBody("LMGetMonitoringPolicyIDListForContinuous",
    "@clientId int, @flag int",
    (std::string(R"(
SET NOCOUNT ON
DECLARE @clients TABLE (clientId int)
DECLARE @proxyId int, @out nvarchar(max), @policyId int, @all int, @matched int, @excluded int, @flags int,
    @aClient int, @aGroup int, @aExclude int, @cont int, @type int, @typeText nvarchar(max)
SET @proxyId = @clientId
INSERT INTO @clients (clientId) VALUES (@clientId)
IF @flag = 0
    INSERT INTO @clients (clientId) )") + kNasClientsOfProxy + R"(
SET @out = N'<LogMonitoring_GetSynchedMonitoringPolicyDetailsReq clientId="' + CAST(@clientId AS nvarchar(12)) + N'">'
DECLARE policies CURSOR LOCAL FAST_FORWARD FOR
    SELECT monitorPolicyId FROM APP_MonitoringPolicy WHERE status <> 3 ORDER BY monitorPolicyId
OPEN policies
FETCH NEXT FROM policies INTO @policyId
WHILE @@FETCH_STATUS = 0
BEGIN
    SET @all = 0
    SET @matched = 0
    SET @excluded = 0
    DECLARE scope CURSOR LOCAL FAST_FORWARD FOR
        SELECT flags, clientId, clientGroupId, exclude FROM APP_MonitorAssocEntity
         WHERE monitorPolicyId = @policyId ORDER BY monitorAssocId
    OPEN scope
    FETCH NEXT FROM scope INTO @flags, @aClient, @aGroup, @aExclude
    WHILE @@FETCH_STATUS = 0 AND @matched = 0
    BEGIN
        IF @flags = 2
            SET @all = 1
        ELSE IF @flags = 3 AND @aClient IN (SELECT clientId FROM @clients)
        BEGIN
            SET @matched = 1
            IF @aExclude = 1 SET @excluded = 1
        END
        ELSE IF @flags = 28 AND EXISTS (SELECT 1 FROM APP_ClientGroupAssoc
                                         WHERE clientGroupId = @aGroup AND clientId IN (SELECT clientId FROM @clients))
            SET @matched = 1
        FETCH NEXT FROM scope INTO @flags, @aClient, @aGroup, @aExclude
    END
    CLOSE scope
    DEALLOCATE scope
    IF @excluded = 0 AND (@matched = 1 OR @all = 1)
    BEGIN
)" + readIntSetting("@cont", "@policyId", LM_MONITORING_POLICY_CONTINUOUS_MONITORING) + R"(
        SET @typeText = NULL
        SELECT TOP 1 @typeText = attrVal FROM APP_MonitoringPolicyProp
         WHERE monitorPolicyId = @policyId AND attrName = )" + nameLiteral(LM_MONITORING_TYPE) + R"( ORDER BY id
        SET @type = -1
        IF LEN(@typeText) BETWEEN 1 AND 9 AND @typeText NOT LIKE N'%[^0-9]%' SET @type = CAST(@typeText AS int)
        IF @type = 6 SET @cont = 1
        IF @cont <> 0 AND ((@flag <> 0 AND @type IN (0, 1, 2, 3, 9, 11)) OR (@flag = 0 AND @type = 6))
            SET @out = @out + N'<monitoringPolicyIds>' + CAST(@policyId AS nvarchar(12)) + N'</monitoringPolicyIds>'
    END
    FETCH NEXT FROM policies INTO @policyId
END
CLOSE policies
DEALLOCATE policies
SELECT @out + N'</LogMonitoring_GetSynchedMonitoringPolicyDetailsReq>' AS monitoringPolicyXML
SET NOCOUNT OFF
)").c_str());

// LMGetApplicableAssocForMonitoringPolicy: the client's row when the live
// policy applies to it (the last two inputs are passed through).
const bool s_applicable = krdb::registerProcedureBody("LMGetApplicableAssocForMonitoringPolicy",
    "@policyId int, @clientId int, @reserved1 int, @reserved2 int",
    (std::string(R"(
SET NOCOUNT ON
SELECT C.id AS clientId, 0 AS isPackageInstalled, ISNULL(C.net_hostname, N'') AS clientMangledHostName,
       ISNULL(C.GUID, N'') AS randomGUID
  FROM APP_Client C
 WHERE C.id = @clientId
   AND EXISTS (SELECT 1 FROM APP_MonitoringPolicy WHERE monitorPolicyId = @policyId AND status <> 3)
   AND )") + inScope("@policyId", "C.id") + R"(
SET NOCOUNT OFF
)").c_str());

// LMGetApplicableAssocCountForMonitoringPolicy: the number of clients (rows
// of APP_Client) in the policy's scope; o_errorCode 1 for a policy without a
// row.
const bool s_applicableCount = krdb::registerProcedureBody("LMGetApplicableAssocCountForMonitoringPolicy",
    "@policyId int",
    (std::string(R"(
SET NOCOUNT ON
IF NOT EXISTS (SELECT 1 FROM APP_MonitoringPolicy WHERE monitorPolicyId = @policyId)
    SELECT 1 AS o_errorCode, 0 AS o_noOfAssociations
ELSE
    SELECT 0 AS o_errorCode, COUNT(*) AS o_noOfAssociations FROM APP_Client C WHERE )") +
     inScope("@policyId", "C.id") + R"(
SET NOCOUNT OFF
)").c_str());

// LMGetNASClientsForPolicy: a LogMonitoring::SysMonNasContent with one
// nasClients entry (the client's id and name) per NAS client in the live
// policy's scope, in id order; no text for a policy that has no live row. The
// content paths of a NAS client are the agents' and are not listed here.
const bool s_nasForPolicy = krdb::registerProcedureBody("LMGetNASClientsForPolicy", "@policyId int, @orvaneId int",
    (std::string(R"(
SET NOCOUNT ON
DECLARE @out nvarchar(max), @cid int, @cname nvarchar(512)
IF EXISTS (SELECT 1 FROM APP_MonitoringPolicy WHERE monitorPolicyId = @policyId AND status <> 3)
BEGIN
    SET @out = N'<LogMonitoring_SysMonNasContent>'
    DECLARE nasClients CURSOR LOCAL FAST_FORWARD FOR
        SELECT C.id, C.name FROM APP_Client C JOIN simOperatingSystem O ON O.id = C.simOperatingSystemId
         WHERE O.Type = N'NAS' AND )") + inScope("@policyId", "C.id") + R"(
         ORDER BY C.id
    OPEN nasClients
    FETCH NEXT FROM nasClients INTO @cid, @cname
    WHILE @@FETCH_STATUS = 0
    BEGIN
        SET @out = @out + N'<nasClients><client clientId="' + CAST(@cid AS nvarchar(12)) + N'" clientName="'
                 + dbo.AppXmlEscape(ISNULL(@cname, N'')) + N'"/></nasClients>'
        FETCH NEXT FROM nasClients INTO @cid, @cname
    END
    CLOSE nasClients
    DEALLOCATE nasClients
    SELECT @out + N'</LogMonitoring_SysMonNasContent>'
END
SET NOCOUNT OFF
)").c_str());

// AppGetNASClientsForGivenProxy: the NAS clients the proxy serves, in id order.
const bool s_nasForProxy = krdb::registerProcedureBody("AppGetNASClientsForGivenProxy", "@proxyId int",
    (std::string("SET NOCOUNT ON\n") + kNasClientsOfProxy + " ORDER BY P.nasClientId\nSET NOCOUNT OFF\n").c_str());

// LMPopulateSizeOfIndexedData: adds the size to the policy's total. The third
// input is passed through (its caller passes 0, whatever the client). A
// policy without a row: errorCode 1 and a text; nothing is added.
const bool s_indexedSize = krdb::registerProcedureBody("LMPopulateSizeOfIndexedData",
    "@size bigint, @policyId int, @clientId int", R"(
SET NOCOUNT ON
IF NOT EXISTS (SELECT 1 FROM APP_MonitoringPolicy WHERE monitorPolicyId = @policyId)
    SELECT 1 AS errorCode, N'Monitoring policy [' + CAST(@policyId AS nvarchar(12)) + N'] does not exist.' AS errorMsg
ELSE
BEGIN
    UPDATE LMIndexedDataSize SET totalSize = totalSize + @size WHERE monitorPolicyId = @policyId
    IF @@ROWCOUNT = 0
        INSERT INTO LMIndexedDataSize (monitorPolicyId, totalSize) VALUES (@policyId, @size)
    SELECT 0 AS errorCode, NULL AS errorMsg
END
SET NOCOUNT OFF
)");

// APPLMUploadInfo: records the status of the uploaded file named by its
// request id (input 6), replacing the one recorded before; the other inputs
// are passed through. An empty request id records nothing: o_errorCode 1.
const bool s_uploadInfo = krdb::registerProcedureBody("APPLMUploadInfo",
    "@reserved1 int, @reserved2 int, @reserved3 int, @reserved4 int, @reserved5 int, @requestId nvarchar(max),"
    " @reserved6 nvarchar(max), @reserved7 int, @status int, @reserved8 int, @reserved9 nvarchar(max)", R"(
SET NOCOUNT ON
IF LEN(ISNULL(@requestId, N'')) = 0
    SELECT 1 AS o_errorCode
ELSE
BEGIN
    UPDATE LMUploadedFile SET status = @status WHERE requestId = @requestId
    IF @@ROWCOUNT = 0
        INSERT INTO LMUploadedFile (requestId, status) VALUES (@requestId, @status)
    SELECT 0 AS o_errorCode
END
SET NOCOUNT OFF
)");

// LMGetUnloadedCoresTimeInterval: a LogMonitoring::reIndexTimeRangeResp with
// one timeRangeInfos entry per requested policy id (in request order) that
// has time ranges, its ranges in fromTime order. The first and last inputs
// are passed through.
const bool s_reIndexRanges = krdb::registerProcedureBody("LMGetUnloadedCoresTimeInterval",
    "@reserved1 int, @request nvarchar(max), @reserved2 nvarchar(max)", R"(
SET NOCOUNT ON
DECLARE @i int, @item nvarchar(max), @out nvarchar(max), @policyId int, @from int, @to int
SET @out = N'<LogMonitoring_reIndexTimeRangeResp>'
SET @i = 1
SET @item = dbo.AppXmlValue(@request, N'monitoringPolicyIds[1]')
WHILE @item IS NOT NULL
BEGIN
    SET @item = REPLACE(REPLACE(@item, N'<monitoringPolicyIds>', N''), N'</monitoringPolicyIds>', N'')
    IF LEN(@item) BETWEEN 1 AND 9 AND @item NOT LIKE N'%[^0-9]%'
    BEGIN
        SET @policyId = CAST(@item AS int)
        IF EXISTS (SELECT 1 FROM LMReIndexTimeRange WHERE monitorPolicyId = @policyId)
        BEGIN
            SET @out = @out + N'<timeRangeInfos monitoringPolicyId="' + CAST(@policyId AS nvarchar(12)) + N'">'
            DECLARE ranges CURSOR LOCAL FAST_FORWARD FOR
                SELECT fromTime, toTime FROM LMReIndexTimeRange WHERE monitorPolicyId = @policyId
                 ORDER BY fromTime, toTime
            OPEN ranges
            FETCH NEXT FROM ranges INTO @from, @to
            WHILE @@FETCH_STATUS = 0
            BEGIN
                SET @out = @out + N'<timeRanges fromTime="' + CAST(@from AS nvarchar(12)) + N'" toTime="'
                         + CAST(@to AS nvarchar(12)) + N'"/>'
                FETCH NEXT FROM ranges INTO @from, @to
            END
            CLOSE ranges
            DEALLOCATE ranges
            SET @out = @out + N'</timeRangeInfos>'
        END
    END
    SET @i = @i + 1
    SET @item = dbo.AppXmlValue(@request, N'monitoringPolicyIds[' + CAST(@i AS nvarchar(12)) + N']')
END
SELECT @out + N'</LogMonitoring_reIndexTimeRangeResp>'
SET NOCOUNT OFF
)");

// LMGetSearchAlertAndInfo: see the layout at the top.
const std::string s_searchAlertFilter =
    " FROM APP_MonitoringPolicy P JOIN APP_MonitorAlertAssoc A ON A.monitorPolicyId = P.monitorPolicyId"
    " JOIN NTnotificationRule N ON N.id = A.alertId"
    " WHERE P.status <> 3 AND A.alertId <> 0 AND N.status <> 2"
    " AND EXISTS (SELECT 1 FROM APP_Client WHERE id = @clientId) AND " + inScope("P.monitorPolicyId", "@clientId");
const bool s_searchAlerts = krdb::registerProcedureBody("LMGetSearchAlertAndInfo", "@clientId int",
    (std::string(R"(
SET NOCOUNT ON
DECLARE @out nvarchar(max), @id int, @name nvarchar(512), @lastId int, @alertId int, @alertName nvarchar(257)
IF EXISTS (SELECT 1)") + s_searchAlertFilter + R"()
BEGIN
    SET @out = N'<LMSearchAlertInfo clientId="' + CAST(@clientId AS nvarchar(12)) + N'">'
    SET @lastId = -1
    DECLARE alerts CURSOR LOCAL FAST_FORWARD FOR
        SELECT P.monitorPolicyId, P.MonitorPolicyName, N.id, N.notificationName)" + s_searchAlertFilter + R"(
         ORDER BY P.monitorPolicyId, N.id
    OPEN alerts
    FETCH NEXT FROM alerts INTO @id, @name, @alertId, @alertName
    WHILE @@FETCH_STATUS = 0
    BEGIN
        IF @id <> @lastId
        BEGIN
            IF @lastId <> -1 SET @out = @out + N'</policy>'
            SET @out = @out + N'<policy monitoringPolicyId="' + CAST(@id AS nvarchar(12)) + N'" policyName="'
                     + dbo.AppXmlEscape(ISNULL(@name, N'')) + N'">'
            SET @lastId = @id
        END
        SET @out = @out + N'<alert alertId="' + CAST(@alertId AS nvarchar(12)) + N'" alertName="'
                 + dbo.AppXmlEscape(ISNULL(@alertName, N'')) + N'"/>'
        FETCH NEXT FROM alerts INTO @id, @name, @alertId, @alertName
    END
    CLOSE alerts
    DEALLOCATE alerts
    SELECT @out + N'</policy></LMSearchAlertInfo>'
END
SET NOCOUNT OFF
)").c_str());

// LMGetCloudAndMonitoringPolicyList: see the layout at the top. A cloudId
// attribute that is not a number names no cloud. The first and last inputs
// are passed through.
const bool s_cloudPolicies = krdb::registerProcedureBody("LMGetCloudAndMonitoringPolicyList",
    "@reserved1 int, @request nvarchar(max), @reserved2 nvarchar(max)",
    (std::string(R"(
SET NOCOUNT ON
DECLARE @cloudText nvarchar(max), @out nvarchar(max), @cloudId int, @cloudName nvarchar(1024), @id int,
    @name nvarchar(512)
SET @cloudText = dbo.AppXmlAttribute(@request, N'cloudId')
SET @out = N'<LMCloudAndMonitoringPolicyList>'
DECLARE clouds CURSOR LOCAL FAST_FORWARD FOR
    SELECT S.CloudId, )") + cloudName("S.CloudId") + kAnalyticsCores + R"(
       AND (@cloudText IS NULL OR CAST(S.CloudId AS nvarchar(12)) = @cloudText)
     ORDER BY S.CloudId
OPEN clouds
FETCH NEXT FROM clouds INTO @cloudId, @cloudName
WHILE @@FETCH_STATUS = 0
BEGIN
    SET @out = @out + N'<clouds cloudId="' + CAST(@cloudId AS nvarchar(12)) + N'" cloudName="'
             + dbo.AppXmlEscape(ISNULL(@cloudName, N'')) + N'">'
    DECLARE policies CURSOR LOCAL FAST_FORWARD FOR
        SELECT monitorPolicyId, MonitorPolicyName FROM APP_MonitoringPolicy
         WHERE status <> 3 AND monitorPolicyId IN
               (SELECT monitorPolicyId FROM APP_MonitoringPolicyProp WHERE attrName = )" +
     nameLiteral(LM_MONITORING_ENABLE_CLOUD_ID) + R"(
                   AND attrVal = CAST(@cloudId AS nvarchar(12)))
         ORDER BY monitorPolicyId
    OPEN policies
    FETCH NEXT FROM policies INTO @id, @name
    WHILE @@FETCH_STATUS = 0
    BEGIN
        SET @out = @out + N'<monitoringPolicies monitoringPolicyId="' + CAST(@id AS nvarchar(12))
                 + N'" policyName="' + dbo.AppXmlEscape(ISNULL(@name, N'')) + N'"/>'
        FETCH NEXT FROM policies INTO @id, @name
    END
    CLOSE policies
    DEALLOCATE policies
    SET @out = @out + N'</clouds>'
    FETCH NEXT FROM clouds INTO @cloudId, @cloudName
END
CLOSE clouds
DEALLOCATE clouds
SELECT @out + N'</LMCloudAndMonitoringPolicyList>'
SET NOCOUNT OFF
)").c_str());

// GetLMGetListOfPolicyAssociatedToCloudClient: see the layout at the top. A
// request without a numeric clientId on its root lists no policy.
const bool s_cloudClientPolicies = krdb::registerProcedureBody("GetLMGetListOfPolicyAssociatedToCloudClient",
    "@request nvarchar(max)",
    (std::string(R"(
SET NOCOUNT ON
DECLARE @clientText nvarchar(max), @out nvarchar(max), @id int, @name nvarchar(512)
SET @clientText = dbo.AppXmlAttribute(@request, N'clientId')
SET @out = N'<LogMonitoring_GetMonitoringPoliciesListResp>'
DECLARE policies CURSOR LOCAL FAST_FORWARD FOR
    SELECT monitorPolicyId, MonitorPolicyName FROM APP_MonitoringPolicy P
     WHERE status <> 3 AND EXISTS
           (SELECT 1 FROM APP_MonitoringPolicyProp V JOIN DMSSearchServerCoreInfo S
                     ON CAST(S.CloudId AS nvarchar(12)) = V.attrVal
             WHERE V.monitorPolicyId = P.monitorPolicyId AND V.attrName = )") +
     nameLiteral(LM_MONITORING_ENABLE_CLOUD_ID) + R"(
               AND CAST(S.ClientId AS nvarchar(12)) = @clientText
               AND S.CloudId IN (SELECT CloudId FROM DMSCloudCoreRole WHERE roleId = 2))
     ORDER BY monitorPolicyId
OPEN policies
FETCH NEXT FROM policies INTO @id, @name
WHILE @@FETCH_STATUS = 0
BEGIN
    SET @out = @out + N'<monitoringPolicies monitoringPolicyId="' + CAST(@id AS nvarchar(12)) + N'" policyName="'
             + dbo.AppXmlEscape(ISNULL(@name, N'')) + N'"/>'
    FETCH NEXT FROM policies INTO @id, @name
END
CLOSE policies
DEALLOCATE policies
SELECT @out + N'</LogMonitoring_GetMonitoringPoliciesListResp>'
SET NOCOUNT OFF
)").c_str());

// LMGetCloudInfo: the analytics cloud's first core: its state, its client,
// its port as text and its service link as the URL; no row for an id that
// names no analytics cloud. o_flags is 0: no table holds cloud flags.
const bool s_cloudInfo = krdb::registerProcedureBody("LMGetCloudInfo", "@cloudId int, @reserved int",
    (std::string(R"(
SET NOCOUNT ON
SELECT S.CloudId AS o_cloudId, S.Enabled AS o_enabled, S.Attributes AS o_attributes, S.CoreRoles AS o_coreRoles,
       0 AS o_flags, S.ClientId AS o_cloudClientId, CAST(S.PortNo AS nvarchar(12)) AS o_baseport,
       ISNULL(S.ServiceLink, N'') AS o_url, ISNULL(S.ServiceLink, N'') AS o_serviceLink,
       )") + cloudName("S.CloudId") + " AS o_cloudName" + kAnalyticsCores + R"( AND S.CloudId = @cloudId
SET NOCOUNT OFF
)").c_str());

// AppGetLMAnalyticsNodes: every analytics cloud in id order (the input is
// passed through).
const bool s_analyticsNodes = krdb::registerProcedureBody("AppGetLMAnalyticsNodes", "@reserved int",
    (std::string("SET NOCOUNT ON\nSELECT S.CloudId AS id, ") + cloudName("S.CloudId") +
     " AS name, S.ClientId AS clientId" + kAnalyticsCores + " ORDER BY S.CloudId\nSET NOCOUNT OFF\n")
        .c_str());

}  // namespace
