// Read-only questions around search clouds: the web search servers of a
// client's groups, a content-indexing entity's tag list as XML, the GUID of
// a mailbox by its SMTP address, and the preview clouds of a source cloud.
// None writes or commits anything.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include "Db/Proc/AppCIEntityTokenList.h"
#include "Db/Proc/AppGetSECloudMapping.h"
#include "Db/Tbl/APP_ClientGroupAssoc.h"
#include "Db/Tbl/APP_ComponentProp.h"

namespace {

// A client group's web search server: its property 1029 holds the server's
// id as data type 10.
constexpr unsigned long kWebSearchServerProperty = 1029;

time_t unixTimeOf(const DB_DATETIME& d) {
    TIMESTAMP_STRUCT ts{d.year, d.month, d.day, d.hour, d.minute, d.second, d.fraction};
    return static_cast<time_t>(getUnixTime(ts));
}

}  // namespace

unsigned int AdaptersInterfaceDB::getWebSearchServerList(unsigned long& clientId, std::string& err,
                                                         std::vector<WebServerData>& servers, void* tran) {
    // The reads run on no transaction (committed rows); the guard's own
    // transaction, if it opens one, is only rolled back.
    OperationFrame f("AdaptersInterfaceDB::getWebSearchServerList", tran, err,
                     FrameOptions().end(FrameEnd::NoCommit).noErrorText().success(nullptr));
    if (int rc = f.begin()) return rc;
    APP_ClientGroupAssoc groups(nullptr);
    APP_ComponentProp server(nullptr);
    groups.setWhere("clientId = %lu ", clientId);
    int rowCount = 0;
    // A failing read of the groups ends the list; a group without a readable
    // server is passed over.
    f.getNextRows(groups, rowCount, [&](const APP_ClientGroupAssoc_t& g) {
        server.setWhere("componentId= %lu AND componentType = %lu AND propertyTypeId = %lu AND dataType= 10 ",
                        static_cast<unsigned long>(g.clientGroupId), static_cast<unsigned long>(COMPONENT_CLIENT_GROUP),
                        kWebSearchServerProperty);
        f.getOneRow(server, [&](const APP_ComponentProp_t& p) {
            WebServerData d;
            d.clientGroupId = p.componentId;
            d.webServerId = p.longVal;
            servers.push_back(d);
        });
    });
    return static_cast<unsigned int>(f.end(0));
}

unsigned int AdaptersInterfaceDB::getCIEntityTagListBlob(unsigned long firstId, unsigned long secondId,
                                                         std::string& xml, std::string& err, void* tran) {
    // err is never written: the frame works on a text of its own.
    std::string unused;
    OperationFrame f("AdaptersInterfaceDB::getCIEntityTagListBlob", tran, unused,
                     FrameOptions().noGuard().success(nullptr));
    (void)err;
    SprocWrapper<AppCIEntityTokenList, AppCIEntityTokenList_t> tags("getCIEntityTagListBlob", f.tran());
    tags.getCursor()->setValues(static_cast<int>(firstId), static_cast<int>(secondId));
    xml.clear();
    return static_cast<unsigned int>(tags.getXMLFromCursor(xml, nullptr, false, true));
}

unsigned int AdaptersInterfaceDB::GetGUIDFromSMTPAdd(std::string smtpAddress, std::string& guid, void* tran) {
    std::string text;
    OperationFrame f("AdaptersInterfaceDB::GetGUIDFromSMTPAdd", tran, text, FrameOptions().noGuard().success(nullptr));
    TableWrapper<APP_ComponentProp, APP_ComponentProp_t> t(f.name(), f.tran());
    // The address is a value: its quotes are doubled.
    t.setWhere("propertyTypeId = 1103 AND modified = 0 AND LEN(stringVal) > 0 AND componentId IN (SELECT componentId "
               "FROM APP_ComponentProp WHERE modified = 0 AND propertyTypeId = 1100 AND stringVal = '%s')",
               krdb::sqlText(smtpAddress).c_str());
    t.setTop(1);
    std::string found;
    const int rc = f.getOneRow(t, [&](const APP_ComponentProp_t& r) { found = r.stringVal ? r.stringVal : ""; });
    if (rc != 0) return static_cast<unsigned int>(rc);
    guid = found;
    return 0;
}

unsigned int AdaptersInterfaceDB::getPreviewCloudInfo(unsigned long sourceCloudId,
                                                      std::list<PreviewCloudInfo>& previewClouds, std::string& err,
                                                      void* tran) {
    OperationFrame f("getPreviewCloudInfo", tran, err, FrameOptions().noGuard().success(nullptr));
    f.traceVia(FrameTrace::DebugUnlevelled, 0, "source CloudId =[%ld].", static_cast<long>(sourceCloudId));
    AppGetSECloudMapping mapping(f.tran());
    mapping.setValues(static_cast<int>(sourceCloudId));
    std::list<PreviewCloudInfo> read;
    int rowCount = 0;
    const int rc = f.getNextRows(mapping, rowCount, [&](const AppGetSECloudMapping_t& r) {
        PreviewCloudInfo p;
        p.previewCloudId = r.o_previewCloudId;
        p.creationTime = unixTimeOf(r.o_creationTime);
        // A mapping never changed carries the year 1900.
        p.modifiedTime = r.o_modifiedTime.year == 1900 ? 0 : unixTimeOf(r.o_modifiedTime);
        p.enabled = r.o_enabled;
        p.basePort = r.o_basePort;
        p.coreRoles = r.o_coreRoles;
        p.hostName = r.o_hostName;
        p.url = r.o_URL;
        read.push_back(p);
    });
    if (!read.empty()) previewClouds.swap(read);
    f.traceVia(FrameTrace::DebugUnlevelled, 0, "previewCloudinfo.size =[%d].", static_cast<int>(previewClouds.size()));
    return static_cast<unsigned int>(rc);
}
