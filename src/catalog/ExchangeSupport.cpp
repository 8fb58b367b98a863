// Exchange and SharePoint support of the main facade: the domains of a
// user's Exchange entries, a mailbox's history, and the move of an instance
// from one client to another. Each runs one stored procedure (bodies and
// their tables in ExchangeSchema.cpp); text inputs reach it as values whose
// quotes the binding doubles.
#include "catalog/AdaptersInterfaceDB.h"
#include "catalog/ExchangeVersionNames.h"
#include "foundation/Low32.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"

#include "Db/Proc/AppGetExMBDomain.h"
#include "Db/Proc/AppGetExchangeMailboxHistory.h"
#include "Db/Proc/AppMoveInstance.h"

namespace {

// Non-negative ids keep their value. A negative column is sign-extended, so -1 becomes the largest
// unsigned long.
unsigned long widened(int column) { return static_cast<unsigned long>(static_cast<long>(column)); }

// One entry of a version table. The name points to a string literal, so nobody frees it.
struct VersionName {
    unsigned long version;
    const char* name;
};

// A linear search for an exact match; the first one wins. An empty table or a number without an
// entry gives the unknown text, so callers need no null check.
const char* nameOf(const VersionName* table, size_t n, unsigned long version, const char* unknown) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].version == version) return table[i].name;
    return unknown;
}

}  // namespace

// Numbers between entries are not rounded to a neighbour: 14 gives "Exchange 2010", but 13 gives
// "Exchange unknown version". The returned text lives as long as the program.
const char* GetExchangeVersionStr(unsigned long version) {
    // The entry count is worked out from the array's size, so a new version needs only a new entry
    // here.
    static const VersionName names[] = {{6, "Exchange 55"},    {8, "Exchange 2000"},  {10, "Exchange 2003"},
                                        {12, "Exchange 2007"}, {14, "Exchange 2010"}, {15, "Exchange 2013"},
                                        {16, "Exchange 2016"}, {19, "Exchange 2019"}};
    return nameOf(names, sizeof names / sizeof names[0], version, "Exchange unknown version");
}

// SharePoint has its own numbering: 22 is "SharePoint 2010", while 15, known to the Exchange
// table, is unknown here.
const char* GetSharePointVersionStr(unsigned long version) {
    static const VersionName names[] = {{21, "SharePoint 2007"}, {22, "SharePoint 2010"}, {23, "SharePoint 2013"}};
    return nameOf(names, sizeof names / sizeof names[0], version, "SharePoint unknown version");
}

// The six lists are parallel: the same position in each describes one Exchange entry, in the order
// of the entries' ids. Rows are appended and nothing is cleared, so the lists must come in with
// equal lengths, normally empty. Two entries of a user in one domain give that domain twice, and
// an entry whose client is not in APP_Client is left out.
unsigned int AdaptersInterfaceDB::getExLMClientDomainList(const std::string& userName,
                                                          std::list<unsigned long>& clientIds,
                                                          std::list<unsigned long>& appTypeIds,
                                                          std::list<unsigned long>& instanceIds,
                                                          std::list<unsigned long>& backupsetIds,
                                                          std::list<std::string>& clientNames,
                                                          std::list<std::string>& domainNames, std::string& err,
                                                          void* tran, bool isMB) {
    OperationFrame f("AdaptersInterfaceDB::getExLMClientDomainList", tran, err,
                     FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with userName [%s], isMB [%s]", userName.c_str(), isMB ? "True" : "False");
    if (int rc = f.begin()) return rc;
    SprocWrapper<AppGetExMBDomain, AppGetExMBDomain_t> p(f.name(), f.tran());
    p.getCursor()->setValues(userName.c_str(), isMB ? 1 : 0);
    // All six pushes belong to one row; skipping one for some row would shift every later position
    // in that list.
    int rc = f.fetchAll(p, [&](const AppGetExMBDomain_t& r) {
        domainNames.push_back(r.domainName);
        clientNames.push_back(r.clientName);
        clientIds.push_back(widened(r.clientId));
        appTypeIds.push_back(widened(r.appTypeId));
        instanceIds.push_back(widened(r.instanceId));
        backupsetIds.push_back(widened(r.backupsetId));
    });
    return f.end(rc);
}

// The return code says whether the call ran, retCode whether the instance moved. 0 is moved; 1 and
// 2 mean an unknown source or target client, 3 the same client twice, 4 no such instance on the
// source, 5 one already on the target. Check both. infoString also serves as the frame's error
// text.
unsigned int AdaptersInterfaceDB::moveInstance(const std::string& instanceName, const std::string& sourceClientName,
                                               const std::string& targetClientName, const long& appType,
                                               long& retCode, std::string& infoString, void* tran) {
    // The move's own success or refusal is the procedure's retCode and text;
    // a refused move has changed nothing, so committing after it is safe.
    return OperationFrame::run("AdaptersInterfaceDB::moveInstance", tran, infoString, FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called to move instance [%s] of appType [%d] from client [%s] to client [%s]", instanceName.c_str(),
                static_cast<int>(appType), sourceClientName.c_str(), targetClientName.c_str());
        if (int rc = f.begin()) return rc;
        SprocWrapper<AppMoveInstance, AppMoveInstance_t> p(f.name(), f.tran());
        p.getCursor()->setValues(instanceName.c_str(), sourceClientName.c_str(), targetClientName.c_str(), low32(appType));
        int rc = f.fetchOnce(p, [&](const AppMoveInstance_t& r) {
            retCode = static_cast<long>(r.retCode);
            infoString = r.infoString;
        });
        // Without a row retCode still holds the caller's value, so the wrapper's text is the only
        // explanation. The code is passed on to end, not turned into success.
        if (rc == DB_NO_DATA) infoString = p.getErrorString();
        return f.end(rc);
    });
}

// Answers the spans that touch the asked period, both ends included, and returns them whole. For
// 100 to 200, spans 50 to 100 and 200 to 300 are listed, but 201 to 300 is not. They are appended
// to history by start time.
unsigned int AdaptersInterfaceDB::getExchMailBoxHistory(std::string& mailboxName, std::list<MailBoxHistory>& history,
                                                        std::string& err, long fromTime, long endTime,
                                                        unsigned long backupsetId, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getExchMailBoxHistory", tran, err,
                     FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with mailboxname [%s], backupsetId [%d], fromTime [%d], endTime [%d]", mailboxName.c_str(),
            static_cast<int>(backupsetId), static_cast<int>(fromTime), static_cast<int>(endTime));
    if (int rc = f.begin()) return rc;
    SprocWrapper<AppGetExchangeMailboxHistory, AppGetExchangeMailboxHistory_t> p(f.name(), f.tran());
    // The procedure takes the backup set before the two times, although this method takes it last.
    // A swap would go unnoticed by the compiler, since all three are plain numbers.
    p.getCursor()->setValues(mailboxName.c_str(), low32(static_cast<long>(backupsetId)), low32(fromTime),
                             low32(endTime));
    // One entry serves all rows: push_back stores a copy, and the six fields are assigned anew
    // each time.
    MailBoxHistory entry;
    int rowCount = 0;
    int rc = f.getNextRows(p, rowCount, [&](const AppGetExchangeMailboxHistory_t& r) {
        entry.mailboxId = static_cast<long>(r.o_mailboxId);
        entry.backupsetId = static_cast<long>(r.o_bsetId);
        entry.fromTime = static_cast<long>(r.o_fromTime);
        entry.endTime = static_cast<long>(r.o_endTime);
        entry.mailboxName = r.o_mailboxName;
        entry.mailboxGUID = r.o_mailboxGUID;
        history.push_back(entry);
    });
    return f.end(rc);
}
