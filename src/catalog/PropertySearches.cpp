// Searches by what is stored about an entity: the owners of current
// properties with a given name and value (five property tables), the owners
// of current content and filter entries with a given path and kind (two
// filter-file tables), and the subclients of a data archive group whose
// "Mailbox Archival Time" is later than a retention time. Outside texts go
// into the filters' quoted literals with their quotes doubled.
#include "foundation/AppConstants.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/CursorWrapper.h"
#include "foundation/MessageFields.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include "Db/Cursor/AppVerifyRetTimesForSP.h"
#include "Db/Tbl/APP_BackupSetProp.h"
#include "Db/Tbl/APP_ClientProp.h"
#include "Db/Tbl/APP_InstFilterFile.h"
#include "Db/Tbl/APP_InstanceProp.h"
#include "Db/Tbl/APP_ScFilterFile.h"
#include "Db/Tbl/APP_SubClientProp.h"
#include "Db/Tbl/APP_WLAProp.h"

namespace {

const char* const kBadTableIdText = "Bad table id received.";

// A searched value as the filter holds it: at most its first 1023 bytes (not
// splitting a character), then its quotes doubled, so the cut never leaves
// half of a doubled quote.
std::string searchedText(const std::string& value) {
    size_t n = std::min<size_t>(value.size(), 1023);
    if (n < value.size())
        while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
    return krdb::sqlText(value.substr(0, n));
}


// The read loop of a search template: every matching row's owner id is
// appended and row is left at the last row read.
template <class W, class Row>
int appendOwners(W& table, Row*& row, std::list<unsigned long>& ids, std::string& err) {
    OperationFrame read("AdaptersInterfaceDB::getIdsWith", nullptr, err, FrameOptions().noGuard().success(nullptr));
    return read.fetchAll(table, [&](const Row&) {
        row = table.getDataPtr();
        ids.push_back(static_cast<unsigned long>(static_cast<long>(row->componentNameId)));
    });
}

}  // namespace

template <class W, class Row>
int AdaptersInterfaceDB::getIdsWithPropTempl(W& table, Row*& row, std::list<unsigned long>& ids, std::string& err,
                                             const std::string& propName, const std::string& propValue,
                                             bool wildcard, void*) {
    const std::string value = searchedText(propValue);
    const std::string name = krdb::sqlText(propName);
    if (wildcard)
        table.setWhere("attrName LIKE '%s' AND attrVal = N'%s' AND modified = 0", name.c_str(), value.c_str());
    else
        table.setWhere("attrName = '%s' AND attrVal = N'%s' AND modified = 0", name.c_str(), value.c_str());
    return appendOwners(table, row, ids, err);
}

template <class W, class Row>
int AdaptersInterfaceDB::getIdsWithContentTempl(W& table, Row*& row, std::list<unsigned long>& ids,
                                                std::string& err, const std::string& fileName, int fileType,
                                                bool wildcard, void*) {
    const std::string value = searchedText(fileName);
    if (wildcard)
        table.setWhere("fileName LIKE N'%s' AND type = %d AND modified = 0", value.c_str(), fileType);
    else
        table.setWhere("fileName = N'%s' AND type = %d AND modified = 0", value.c_str(), fileType);
    return appendOwners(table, row, ids, err);
}

namespace {
// Builds the table template of one table on the frame and runs a search
// template over it.
template <class X, class XT, class Search>
int searchIn(OperationFrame& f, Search search) {
    TableWrapper<X, XT> table(f.name(), f.tran());
    XT* row = nullptr;
    return search(table, row);
}
}  // namespace

unsigned int AdaptersInterfaceDB::getIdsWithProp(std::list<unsigned long>& ids, std::string& err,
                                                 PropTableType tableType, const std::string& propName,
                                                 const std::string& propValue, bool wildcard, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getIdsWithProp", tran, err,
                     FrameOptions().hint6().success(kCompletedNoPeriod));
    f.enter("called with parameters PropTableTypeId [%d], propName [%s], propValue [%s], wildcard [%s]",
            static_cast<int>(tableType), propName.c_str(), propValue.c_str(), trueFalse(wildcard));
    if (int rc = f.begin()) return rc;
    auto search = [&](auto& table, auto*& row) {
        return getIdsWithPropTempl(table, row, ids, err, propName, propValue, wildcard, tran);
    };
    int rc = 0;
    switch (tableType) {
        case CLIENT_PROP_TABLE: rc = searchIn<APP_ClientProp, APP_ClientProp_t>(f, search); break;
        case INSTANCE_PROP_TABLE: rc = searchIn<APP_InstanceProp, APP_InstanceProp_t>(f, search); break;
        case BACKUPSET_PROP_TABLE: rc = searchIn<APP_BackupSetProp, APP_BackupSetProp_t>(f, search); break;
        case SUBCLIENT_PROP_TABLE: rc = searchIn<APP_SubClientProp, APP_SubClientProp_t>(f, search); break;
        case APPTYPE_PROP_TABLE: rc = searchIn<APP_WLAProp, APP_WLAProp_t>(f, search); break;
        default: break;  // no such table: nothing to read
    }
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::getIdsWithContent(std::list<unsigned long>& ids, std::string& err,
                                                    ContentTableType tableType, const std::string& fileName,
                                                    int fileType, bool wildcard, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getIdsWithContent", tran, err,
                     FrameOptions().hint6().success(kCompletedNoPeriod));
    f.enter("called with parameters ContentTabeType [%d], fileName [%s], fileType [%d], wildcard [%s]",
            static_cast<int>(tableType), fileName.c_str(), fileType, trueFalse(wildcard));
    if (int rc = f.begin()) return rc;
    auto search = [&](auto& table, auto*& row) {
        return getIdsWithContentTempl(table, row, ids, err, fileName, fileType, wildcard, tran);
    };
    int rc = 0;
    switch (tableType) {
        case INSTANCE_CONTENT_TABLE: rc = searchIn<APP_InstFilterFile, APP_InstFilterFile_t>(f, search); break;
        case SUBCLIENT_CONTENT_TABLE: rc = searchIn<APP_ScFilterFile, APP_ScFilterFile_t>(f, search); break;
        default:
            err = kBadTableIdText;
            return kBadTableId;
    }
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::verifyRetTimesForLossmireSP(std::list<std::string>& appIdStrings,
                                                              std::list<std::string>& nameChains, std::string& err,
                                                              unsigned long arGroupNumber, unsigned long retTime,
                                                              void* tran) {
    // Traces, guard and template run under the name of the application list.
    OperationFrame f("AdaptersInterfaceDB::getApplications", tran, err, FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with parameters arGroupNumber [%d], retTime [%d]", static_cast<int>(arGroupNumber),
            static_cast<int>(retTime));
    if (int rc = f.begin()) return rc;
    CursorWrapper<AppVerifyRetTimesForSP, AppVerifyRetTimesForSP_t> c(f.name(), f.tran(), CURSOR);
    c.setWhere("archGrpId = %lu AND retTime = %lu", arGroupNumber, retTime);
    c.getCursor()->setValues(static_cast<int>(arGroupNumber), static_cast<int>(retTime));
    int rc = f.fetchAll(c, [&](const AppVerifyRetTimesForSP_t& r) {
        appIdStrings.push_back("2" + KR_STRING_APPLICATIONID_DELIMITER + std::to_string(r.appId));
        nameChains.push_back(std::string(r.clientName) + ":" + r.appTypeName + ":" + r.instName + ":" + r.bsetName +
                             ":" + r.scName);
    });
    return f.end(rc);
}
