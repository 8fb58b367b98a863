// Instance records: the identity row in APP_InstanceName (lookup, rename and
// status with the sibling-name check), the cascaded delete and undelete of an
// instance through the main facade, and the versioned content entries in
// APP_InstFilterFile (the properties are in InstanceProperties.cpp). Every operation runs in the one operation frame.
//
// Names, values and texts placed inside N'...' literals have their quotes
// doubled, so a text with an apostrophe is stored and matched as itself.
#include "entities/instances/InstInterfaceDB.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/ContentCallBack.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_InstFilterFile.h"
#include "Db/Tbl/APP_InstanceName.h"

#include <ctime>

namespace {

// updateContent assigns this value rather than OR-ing it in, so a caller collecting flags over
// several calls has to save them between calls.
constexpr int kContentChanged = 0x4000;

const char* yesNo(bool b) { return b ? "True" : "False"; }

}  // namespace

InstInterfaceDB::InstInterfaceDB() : m_remoteClientId(2), m_remoteConnectionStr() {}

InstInterfaceDB::~InstInterfaceDB() {}

// The numbers go through a local row and reach the caller only once the read has returned 0, so a
// missing instance leaves them as they were. The two strings are assigned directly while the row
// is at hand.
unsigned int InstInterfaceDB::lookup(unsigned long instanceId, std::string& name, long& status, unsigned long& ccpId,
                                     unsigned long& ccpTime, unsigned long& origOVId, std::string& GUID,
                                     std::string& err, void* tran) {
    OperationFrame f("InstInterfaceDB::lookup", tran, err, FrameOptions().level(7).success(nullptr));
    f.enter("called with instanceId [%d]", static_cast<int>(instanceId));
    // The table wrapper below is built on f.tran(), so the frame has to have begun first.
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_InstanceName, APP_InstanceName_t> t(f.name(), f.tran());
    t.setWhere("id = %lu", instanceId);
    APP_InstanceName_t row{};
    int rc = f.fetchOnce(t, [&](const APP_InstanceName_t& r) {
        row.status = r.status;
        row.ccpId = r.ccpId;
        row.ccpTime = r.ccpTime;
        row.origOVId = r.origOVId;
        name = r.name;
        GUID = r.GUID;
    });
    // Gives the not-found code the text that the interface promises with it.
    if (rc == DB_NO_DATA) err = t.getErrorString();
    if (rc != 0) return rc;
    status = row.status;
    // A negative id survives the round trip: -1 comes out as the largest unsigned long, and the
    // cast to int in update() makes it -1 again.
    ccpId = static_cast<unsigned long>(static_cast<long>(row.ccpId));
    ccpTime = static_cast<unsigned long>(row.ccpTime);
    origOVId = static_cast<unsigned long>(static_cast<long>(row.origOVId));
    rc = f.commit();
    f.traceAt(5, "completed successfully. Found instanceName [%s], status [%d]", name.c_str(), static_cast<int>(status));
    return rc;
}

// Looks for a sibling, writes the row, then for some status values reads an application id. Only
// f.end(0) completes the operation; an earlier return leaves the frame's own transaction
// uncommitted. With a caller's transaction, a row already written stays pending there for the
// caller to settle. status is only read, despite being a reference.
unsigned int InstInterfaceDB::update(unsigned long instanceId, const std::string& instanceName, long& status,
                                     bool withCcp, unsigned long ccpId, unsigned long ccpTime, std::string& err,
                                     void* tran) {
    return OperationFrame::run("InstInterfaceDB::update", tran, err, FrameOptions().writes().level(2).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with instanceId [%d], instanceName [%s], status [%d]", static_cast<int>(instanceId),
                instanceName.c_str(), static_cast<int>(status));
        const int now = static_cast<int>(time(nullptr));
        if (int rc = f.begin()) return rc;
        // One quoted form serves both the sibling check and the update, so the name checked is the
        // name stored: a'b goes into both statements as a''b.
        const std::string quoted = krdb::sqlText(instanceName);
        TableWrapper<APP_InstanceName, APP_InstanceName_t> t(f.name(), f.tran());
        // A sibling: another instance of that name under the same client and agent type.
        t.setWhere("(id <> %lu) AND (name = N'%s') AND EXISTS (SELECT * FROM APP_Application WHERE "
                   "instance = APP_InstanceName.id AND clientId = (SELECT DISTINCT clientId FROM APP_Application "
                   "WHERE instance = %lu) AND appTypeId = (SELECT DISTINCT appTypeId FROM APP_Application WHERE "
                   "instance = %lu))",
                   instanceId, quoted.c_str(), instanceId, instanceId);
        // Only the code matters: 0 means a sibling has the name, DB_NO_DATA clears the way,
        // anything else is a failure. Since the row's own id is excluded, instance 12 may keep its
        // name while only its status changes. The subqueries are compared with =, so the
        // instance's applications must share one client and one agent type. An instance without
        // applications has no siblings.
        int rc = f.fetchOnce(t, [](const APP_InstanceName_t&) {});
        if (rc == 0) {
            err = "Instance update denied. A sibling instance with same name already exists.";
            return kSiblingInstanceExists;
        }
        if (rc == DB_NO_DATA) {
            // Replaces the sibling condition on the same wrapper; the update would otherwise be
            // aimed at the sibling search.
            t.setWhere("id = %lu", instanceId);
            // Without withCcp the ccpId and ccpTime columns keep their stored values, and the
            // arguments are ignored.
            rc = withCcp ? t.rowUpdate("name = N'%s', modified = %d, status = %d, ccpId = %d, ccpTime = %d",
                                       quoted.c_str(), now, static_cast<int>(status), static_cast<int>(ccpId),
                                       static_cast<int>(ccpTime))
                         : t.rowUpdate("name = N'%s', modified = %d, status = %d", quoted.c_str(), now,
                                       static_cast<int>(status));
            if (rc != 0) err = t.getErrorString();
        } else if (rc != 0) {
            err = t.getErrorString();
        }
        // Tests the bit, not the value: status 4, 5 or 6 leads to the read, status 3 does not. It
        // runs after the update, so a failure here must leave before f.end(0) to keep the new
        // status from being committed.
        if (rc == 0 && (status & 4) != 0) {
            // Status bit 4 also needs an application id of the instance: only
            // the read's result counts.
            APP_Application app(f.tran());
            app.setWhere("instance = %lu", instanceId);
            rc = SideRead(f.name(), f.tran()).getOneRow(app, [](const auto&) {});
            if (rc != 0) err = app.getErrorStr(rc);
        }
        if (rc != 0) {
            f.error("DB_Error: [%s]", err.c_str());
            return rc;
        }
        return f.end(0);
    });
}

// The cascade has its own frame and guard; a facade built for the one call.
unsigned int InstInterfaceDB::deleteAll(unsigned long instanceId, std::string& err, void* tran) {
    AdaptersInterfaceDB facade;
    // No frame is opened here: err and tran go on unchanged, and the facade's result is returned
    // as it is.
    return facade.recursiveDelAppIds(instanceId, 0, 3, err, tran, 0);
}

unsigned int InstInterfaceDB::undeleteAll(unsigned long instanceId, std::string& err, void* tran) {
    AdaptersInterfaceDB facade;
    // Takes the same id, 0 and 3 as deleteAll, so both work at the same level; change them
    // together.
    return facade.recursiveUndelAppIds(instanceId, 0, 3, err, tran);
}

// The sink is called from inside the fetch, row by row, while the frame is still open. It must not
// be null, as it is used without a check.
unsigned int InstInterfaceDB::initContent(unsigned long instanceId, long refTime, std::string& err,
                                          ContentCallBack* callback, void* tran) {
    OperationFrame f("InstInterfaceDB::initContent", tran, err, FrameOptions().level(2).success(kCompletedNoPeriod));
    f.enter("called with instanceId [%d], refTime [%d]", static_cast<int>(instanceId), static_cast<int>(refTime));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_InstFilterFile, APP_InstFilterFile_t> t(f.name(), f.tran());
    // The start is inclusive and the end exclusive. An entry created at 100 and retired at 200 is
    // delivered for refTime 100 and 150, but not for 99 or 200. A text retired and added again in
    // the same second is therefore seen once, as the new row.
    if (refTime != 0)
        t.setWhere("componentNameId = %lu AND ( created <= %d AND\t\t\t( modified = 0 OR modified > %d ))", instanceId,
                   static_cast<int>(refTime), static_cast<int>(refTime));
    else
        t.setWhere("componentNameId = %lu AND modified = 0", instanceId);
    int rc = f.fetchAll(t, [&](const APP_InstFilterFile_t& r) {
        // Counterpart of updateContent, which stores an empty text as null.
        const std::string text = r.fileName ? r.fileName : "";
        callback->initContentCallback(static_cast<unsigned long>(static_cast<long>(r.type)), text);
        f.traceAt(5, "Found : [%s]", text.c_str());
    });
    return f.end(rc);
}

// Deletions run before additions, so a text in both lists ends with a fresh current row; the other
// order would remove what had just been added. Both lists hold pointers that are dereferenced
// unchecked, so none may be null. An error in either loop returns before f.end(0).
unsigned int InstInterfaceDB::updateContent(unsigned long instanceId, int contentType,
                                            const std::list<std::string*>& addList,
                                            const std::list<std::string*>& deleteList, bool uniqueContent,
                                            bool preservePIT, bool smartUpdate, std::string& err, void* tran,
                                            int* changeFlags) {
    return OperationFrame::run("InstInterfaceDB::updateContent", tran, err, FrameOptions().writes().level(2).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with instanceId [%d], contentType [%d], uniqueContent [%s], preservePIT [%s], smartUpdate [%s]",
                static_cast<int>(instanceId), contentType, yesNo(uniqueContent), yesNo(preservePIT), yesNo(smartUpdate));
        if (int rc = f.begin()) return rc;
        TableWrapper<APP_InstFilterFile, APP_InstFilterFile_t> t(f.name(), f.tran());
        if (changeFlags) *changeFlags = 0;
        // One time stamp for the whole call, so that the retired rows end exactly when the new
        // ones begin.
        const int now = static_cast<int>(time(nullptr));
        // Aims the shared wrapper at the current row of one text and type. The modified = 0
        // condition keeps retired rows out, so their recorded end time is not overwritten and
        // history is not deleted.
        auto entry = [&](const std::string& text) {
            t.setWhere("componentNameId = %lu AND fileName = N'%s' AND type = %d AND modified = 0", instanceId,
                       krdb::sqlText(text).c_str(), contentType);
        };
        for (const std::string* text : deleteList) {
            entry(*text);
            int rc = preservePIT ? t.rowUpdate("modified = %d", now) : t.rowDelete(nullptr);
            // A text without a current row is no error; the rest of the list is still worked
            // through.
            if (rc != 0 && rc != DB_NO_DATA) {
                err = t.getErrorString();
                return rc;
            }
            f.traceAt(2, preservePIT ? "Updated : [%s]" : "Deleted : [%s]", text->c_str());
            if (changeFlags) *changeFlags = kContentChanged;
        }
        for (const std::string* text : addList) {
            entry(*text);
            int code = 0;
            const int n = t.getRowsInTable(code, true, &err);
            // A negative count signals failure, with the reason in code. A positive one means the
            // entry is already current: it keeps its row and creation time, and the change flag is
            // not set for it.
            if (n < 0) return code;
            if (n > 0) continue;
            // The row buffer belongs to t and is used again on each pass, so every column set
            // below must be set each time.
            APP_InstFilterFile_t* r = t.getDataPtr();
            r->componentNameId = static_cast<int>(instanceId);
            r->type = contentType;
            // Frees the text of the previous pass; the pointer is then nulled so that an empty
            // text is stored as null and not as freed memory. What is assigned here must come from
            // new[].
            delete[] r->fileName;
            r->fileName = nullptr;
            if (!text->empty()) {
                // string::copy writes no terminator, hence the extra byte and the explicit zero:
                // "ab" takes three bytes.
                r->fileName = new char[text->size() + 1];
                text->copy(r->fileName, text->size());
                r->fileName[text->size()] = '\0';
            }
            r->created = now;
            // Zero marks the row as current, which is what the conditions in entry() and
            // initContent look for.
            r->modified = 0;
            r->id = 0;
            if (int rc = t.rowInsert(true, &err)) return rc;
            f.traceAt(2, "Added : [%s]", text->c_str());
            if (changeFlags) *changeFlags = kContentChanged;
        }
        return f.end(0);
    });
}
