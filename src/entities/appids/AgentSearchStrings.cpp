// The search-string history of a user for one agent on one client
// (UMSearchstring): read back, and recorded with one time per call, each
// string once, keeping at most 16 entries by dropping the oldest call's.
#include "entities/appids/AppTypeInterfaceDB.h"

#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/UMSearchstring.h"

#include <ctime>

namespace {

using SearchStrings = TableWrapper<UMSearchstring, UMSearchstring_t>;

// Entries a user keeps per client and agent before the oldest call's go.
constexpr int kMaxEntriesBeforeInsert = 15;

}  // namespace

// Strings are appended to the caller's list, which is not cleared, so a list used before keeps its
// old entries in front. The query sets no order, so callers should not take the sequence for one
// by age.
unsigned int AppTypeInterfaceDB::GetSearchString(unsigned long clientId, unsigned long appTypeId,
                                                 unsigned long userId, std::list<std::string>& searchStrings,
                                                 std::string& err, void* tran) {
    OperationFrame f("AppTypeInterfaceDB::GetSearchString", tran, err,
                     FrameOptions().level(7).hint6().success(nullptr));
    f.enter("called with appTypeId [%d], clientId [%d], userId [%d]", static_cast<int>(appTypeId),
            static_cast<int>(clientId), static_cast<int>(userId));
    if (int rc = f.begin()) return rc;
    SearchStrings t(f.name(), f.tran());
    t.setWhere("clientId = %lu AND appTypeId = %lu AND userId = %lu", clientId, appTypeId, userId);
    int rc = f.fetchAll(t, [&](const UMSearchstring_t& r) { searchStrings.push_back(r.searchStr); });
    return f.end(rc);
}

unsigned int AppTypeInterfaceDB::SetSearchString(unsigned long clientId, unsigned long appTypeId,
                                                 unsigned long userId, std::list<std::string>& searchStrings,
                                                 std::string& err, void* tran) {
    return OperationFrame::run("AppTypeInterfaceDB::SetSearchString", tran, err, FrameOptions().writes().level(5).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with appTypeId [%d], clientId [%d], userId [%d]", static_cast<int>(appTypeId),
                static_cast<int>(clientId), static_cast<int>(userId));
        if (int rc = f.begin()) return rc;
        // All strings of one call share this time. It is what marks them as a group when the
        // oldest entries are dropped later.
        const long long now = static_cast<long long>(time(nullptr));
        SearchStrings t(f.name(), f.tran());
        // This points at the wrapper's own row, the one rowInsert writes. The text copied into it
        // at the top of the loop therefore serves both the duplicate check and the insert.
        UMSearchstring_t* row = t.getDataPtr();
        for (const std::string& given : searchStrings) {
            // What the column can hold (a longer text is cut at a character
            // boundary) is what is compared and stored, so it is stored once.
            copyToField(row->searchStr, given);
            const std::string stored = krdb::sqlText(row->searchStr);
            int code = 0;
            t.setWhere("clientId = %lu AND appTypeId = %lu AND userId = %lu AND searchStr = N'%s'", clientId, appTypeId,
                       userId, stored.c_str());
            // A negative count means the query failed, and the reason is then in code. Zero is a
            // valid answer and leads on to the insert.
            int count = t.getRowsInTable(code, true, &err);
            if (count < 0) return code;
            // A string already stored is skipped as it is: its createdTime is not renewed, so
            // searching for it again does not save it from being dropped with its group.
            if (count > 0) continue;
            t.setWhere("clientId = %lu AND appTypeId = %lu AND userId = %lu", clientId, appTypeId, userId);
            count = t.getRowsInTable(code, true, &err);
            if (count < 0) return code;
            // With 15 entries nothing is dropped and the insert makes 16. With 16 the oldest group
            // goes first: if three strings share the oldest time, 13 remain and the insert makes
            // 14.
            if (count > kMaxEntriesBeforeInsert) {
                // The inner query repeats the client, agent and user. Without them the minimum
                // would be that of the whole table, and this user's own oldest entries would
                // usually not match it.
                t.setWhere("clientId = %lu AND appTypeId = %lu AND userId = %lu AND createdTime = (SELECT MIN(createdTime) "
                           "FROM UMSearchstring WHERE clientId = %lu AND appTypeId = %lu AND userId = %lu)",
                           clientId, appTypeId, userId, clientId, appTypeId, userId);
                int rc = t.rowDelete(nullptr);
                // A result of 100 means that no row matched, which leaves nothing to drop and does
                // not stop the insert.
                if (rc != 0 && rc != 100) {
                    err = t.getErrorString();
                    return rc;
                }
            }
            row->clientId = static_cast<int>(clientId);
            row->appTypeId = static_cast<int>(appTypeId);
            row->userId = static_cast<int>(userId);
            row->createdTime = now;
            if (int rc = t.rowInsert(true, &err)) return rc;
        }
        return f.end(0);
    });
}
