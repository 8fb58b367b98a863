// Mailbox delegates (rows of APP_MailBoxDelegates): lookup, create, update,
// removal by client or by mailbox-delegate pairs, insert-or-update of one
// entry or a list keyed by the mailbox user's GUID, and lists of all rows or
// of one client, each in the one operation frame. GUIDs are kept to 40
// characters; a name longer than its column is refused before anything is
// written. Texts placed in quoted literals are quoted.
#include "server/MailBoxDelegateInterfaceDB.h"

#include "foundation/RecordTextFit.h"
#include "db/layer/DBcodes.h"
#include "foundation/Low32.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_MailBoxDelegates.h"

namespace {

using Delegates = TableWrapper<APP_MailBoxDelegates, APP_MailBoxDelegates_t>;

// Every public call opens an OperationFrame, begins it, binds the table through Delegates and
// leaves a nonzero code to the caller as soon as a step fails. Writers check name lengths before
// their first statement, then go either straight to the table (create, update, the removals) or
// through writeDelegate, which the two set calls share. Readers turn rows into
// _MailBoxDelegateInfo with fromRow, and toRow is its counterpart for whole-row writes. The GUID
// cut in storedGuid has to be the same for writing and searching, or a long GUID would not find
// its own row.
const char* const kRecordEntry = "called with parameters clientId [%lu], delegateUserName[%s], mailBoxUserName[%s]";

// The %lu formats here take an unsigned long, and a variadic call does not convert a 64-bit id by
// itself.
unsigned long ul(unsigned long long v) { return static_cast<unsigned long>(v); }

// A GUID as the table keeps it (its first 40 characters), so that a longer
// one given again finds the row it made.
std::string storedGuid(const std::string& guid) {
    // 41 places hold 40 characters and the terminating null, so a 45-character GUID is looked up
    // by its first 40.
    char buffer[41] = {};
    copyToField(buffer, guid);
    return buffer;
}

// The limit 2049 is one more than the 2048 bytes the table keeps of each name. GUIDs are left out
// because they are cut instead of refused, and delegateInfo because the row holds it as heap text,
// not in a fixed field.
bool namesFit(OperationFrame& f, const _MailBoxDelegateInfo& i) {
    return recordTextsFit(f, {{"mailboxUserName", &i.mailboxUserName, 2049},
                              {"delegateUserName", &i.delegateUserName, 2049}});
}

// Checks the whole list before the caller writes its first entry, so an overlong name in the third
// entry stops the call before entries one and two reach the table. An empty list fits.
bool allNamesFit(OperationFrame& f, const std::list<_MailBoxDelegateInfo>& list) {
    for (const _MailBoxDelegateInfo& i : list)
        if (!namesFit(f, i)) return false;
    return true;
}

void fromRow(const APP_MailBoxDelegates_t& r, _MailBoxDelegateInfo& i) {
    // Widening through signed long long keeps the sign of the column: a stored -1 would become
    // 18446744073709551615.
    i.id = static_cast<unsigned long long>(static_cast<long long>(r.id));
    i.mailboxUserGUID = r.mailboxUserGUID;
    i.mailboxUserName = r.mailboxUsername;
    i.delegateUserGUID = r.delegateUserGUID;
    i.delegateUserName = r.delegateUserName;
    // A row without this text has a null pointer here, which std::string cannot be built from, so
    // it reads as empty.
    i.delegateInfo = r.delegateInfo ? r.delegateInfo : "";
    i.exchangeClientId = static_cast<unsigned long long>(static_cast<long long>(r.exchangeClientId));
}

// Every column but id, created and modified; the row owns its copy of delegateInfo.
void toRow(APP_MailBoxDelegates_t& r, const _MailBoxDelegateInfo& i) {
    // The same low32 narrowing is used by update and removeMailBoxDelegateList, so a client id is
    // compared in the form in which it was stored.
    r.exchangeClientId = low32(i.exchangeClientId);
    setHeapText(r.delegateInfo, i.delegateInfo);
    copyToField(r.delegateUserGUID, i.delegateUserGUID);
    copyToField(r.delegateUserName, i.delegateUserName);
    copyToField(r.mailboxUserGUID, i.mailboxUserGUID);
    copyToField(r.mailboxUsername, i.mailboxUserName);
}

// Reads the row the mailbox GUID names into t's buffer: 0 found, 100 not, or
// a read failure (its text in err).
int readByMailboxGuid(OperationFrame& f, Delegates& t, const _MailBoxDelegateInfo& i) {
    // The GUID is cut before it is quoted, so characters added by the quoting do not count towards
    // the 40.
    t.setWhere("mailboxUserGUID = N'%s'", krdb::sqlText(storedGuid(i.mailboxUserGUID)).c_str());
    // The callback has nothing to do: callers want the row left in t's buffer, where they change
    // it and write it back.
    return f.fetchOnce(t, [](const APP_MailBoxDelegates_t&) {});
}

// Insert-or-update of one entry keyed by its mailbox GUID, on a binding of
// its own (a new row starts from the row defaults, id 0). An insert refused
// as a duplicate (101/102) becomes an update of the row the mailbox GUID
// names; without a GUID, or without such a row, the insert's code stands.
// A failure's text goes into err.
int writeDelegate(OperationFrame& f, const _MailBoxDelegateInfo& info) {
    // Reading and writing share this binding, so an update starts from the stored row and the
    // columns toRow leaves alone keep the values just read.
    Delegates t(f.name(), f.tran());
    APP_MailBoxDelegates_t* r = t.getDataPtr();
    bool found = false;
    if (!info.mailboxUserGUID.empty()) {
        int rc = readByMailboxGuid(f, t, info);
        // Only "no row" may go on to the insert; after another read failure it is unknown whether
        // the mailbox already has a row.
        if (rc != 0 && rc != DB_NO_DATA) return rc;
        found = rc == 0;
    }
    // info.id plays no part: a row that was not found is always inserted as new, whatever id the
    // caller passed.
    if (!found) r->id = 0;
    toRow(*r, info);
    if (found) {
        int rc = t.getTable()->rowUpdate();
        if (rc != 0) f.err() = t.getTable()->getErrorStr(rc);
        return rc;
    }
    int rc = t.rowInsert(true, &f.err());
    // The row can appear between the read above and this insert, for example when another
    // connection stores the same mailbox. Without a mailbox GUID there is no key to find the
    // conflicting row by.
    if ((rc != DB_DUPLICATE_KEY && rc != DB_DUPLICATE_UNIQUE) || info.mailboxUserGUID.empty()) return rc;
    // Saved because the second read reports into the same f.err(), while the caller should get the
    // text that belongs to the insert's code.
    const std::string insertText = f.err();
    // A second binding reads the existing row afresh, since t's buffer still holds the values of
    // the refused insert.
    Delegates u(f.name(), f.tran());
    int read = readByMailboxGuid(f, u, info);
    if (read == DB_NO_DATA) {
        f.err() = insertText;
        return rc;
    }
    if (read != 0) return read;
    toRow(*u.getDataPtr(), info);
    rc = u.getTable()->rowUpdate();
    if (rc != 0) f.err() = u.getTable()->getErrorStr(rc);
    return rc;
}

// The rows t's filter selects, appended to list with id 0.
int appendRows(OperationFrame& f, Delegates& t, std::list<_MailBoxDelegateInfo>& list) {
    // Rows go behind whatever the list already holds; it is not cleared first. Because the id is
    // zeroed, an entry from here cannot be handed to update, which selects by id; lookup by its
    // mailbox GUID supplies the id.
    return f.fetchAll(t, [&](const APP_MailBoxDelegates_t& r) {
        _MailBoxDelegateInfo e;
        fromRow(r, e);
        e.id = 0;
        list.push_back(e);
    });
}

}  // namespace

MailBoxDelegateInterfaceDB::MailBoxDelegateInterfaceDB() {}

MailBoxDelegateInterfaceDB::~MailBoxDelegateInterfaceDB() {}

unsigned int MailBoxDelegateInterfaceDB::lookup(_MailBoxDelegateInfo& info, std::string& error, void* tran) {
    OperationFrame f("MailBoxDelegateInterfaceDB::lookup", tran, error,
                     FrameOptions().hint6().level(7).success(nullptr));
    if (int rc = f.begin()) return rc;
    f.enter(kRecordEntry, ul(info.exchangeClientId), info.delegateUserName.c_str(), info.mailboxUserName.c_str());
    Delegates t(f.name(), f.tran());
    // The first key that is set decides alone and the others are ignored: with id 7 and a mailbox
    // GUID, only id = 7 is searched. With no id and no GUID the client id is used, even when it is
    // 0.
    if (info.id != 0)
        t.setWhere("id = %lu", ul(info.id));
    else if (!info.mailboxUserGUID.empty())
        t.setWhere("mailboxUserGUID = N'%s'", krdb::sqlText(storedGuid(info.mailboxUserGUID)).c_str());
    else if (!info.delegateUserGUID.empty())
        t.setWhere("delegateUserGUID = N'%s'", krdb::sqlText(storedGuid(info.delegateUserGUID)).c_str());
    else
        t.setWhere("exchangeClientId = %lu", ul(info.exchangeClientId));
    // A found row overwrites all of info, the search keys included, so the closing trace shows
    // stored values, not the ones asked for.
    int rc = f.fetchOnce(t, [&](const APP_MailBoxDelegates_t& r) { fromRow(r, info); });
    if (rc == DB_NO_DATA) error = t.getErrorString();
    if (rc != 0) return rc;
    rc = f.commit();
    f.trace("Completed successfully.  clientId [%lu], delegateUserName[%s], mailBoxUserName[%s]",
            ul(info.exchangeClientId), info.delegateUserName.c_str(), info.mailboxUserName.c_str());
    return rc;
}

// Always inserts: unlike setMailBoxDelegate, a duplicate is not turned into an update but returned
// as the insert's code with its text in error.
unsigned int MailBoxDelegateInterfaceDB::create(_MailBoxDelegateInfo& info, std::string& error, void* tran) {
    return OperationFrame::run("MailBoxDelegateInterfaceDB::create", tran, error,
                               FrameOptions().writes().level(7).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter(kRecordEntry, ul(info.exchangeClientId), info.delegateUserName.c_str(), info.mailboxUserName.c_str());
        if (int rc = f.begin()) return rc;
        if (!namesFit(f, info)) return kRecordTextTooLong;
        Delegates t(f.name(), f.tran());
        APP_MailBoxDelegates_t* r = t.getDataPtr();
        // Marks the row as new; the id given in info is ignored and replaced after the insert.
        r->id = 0;
        toRow(*r, info);
        int rc = t.rowInsert(true, &error);
        if (rc != 0) return rc;
        // Taken from the row buffer before the commit, so a caller has to go by the returned code,
        // not by a nonzero id.
        info.id = static_cast<unsigned long long>(static_cast<long long>(r->id));
        rc = f.commit();
        f.traceAt(2, "Completed successfully. id [%lu]", ul(info.id));
        return rc;
    });
}

unsigned int MailBoxDelegateInterfaceDB::update(_MailBoxDelegateInfo& info, std::string& error, void* tran) {
    return OperationFrame::run("MailBoxDelegateInterfaceDB::update", tran, error,
                               FrameOptions().writes().level(2).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with parameters  clientId [%lu], delegateUserName[%s], mailBoxUserName[%s]",
                ul(info.exchangeClientId), info.delegateUserName.c_str(), info.mailboxUserName.c_str());
        if (int rc = f.begin()) return rc;
        if (!namesFit(f, info)) return kRecordTextTooLong;
        Delegates t(f.name(), f.tran());
        t.setWhere("id = %lu ", ul(info.id));
        // All six columns are written, so a field left empty in info clears the stored value;
        // callers should start from a complete record, such as one from lookup.
        int rc = t.rowUpdate(
            "delegateUserName = N'%s', delegateUserGUID = N'%s', mailBoxUserName = N'%s', mailBoxUserGUID = N'%s', "
            "delegateInfo = N'%s', exchangeClientId = '%d'",
            krdb::sqlText(info.delegateUserName).c_str(), krdb::sqlText(storedGuid(info.delegateUserGUID)).c_str(),
            krdb::sqlText(info.mailboxUserName).c_str(), krdb::sqlText(storedGuid(info.mailboxUserGUID)).c_str(),
            krdb::sqlText(info.delegateInfo).c_str(), low32(info.exchangeClientId));
        if (rc != 0) {
            error = t.getErrorString();
            return rc;
        }
        return f.end(0);
    });
}

// Here 0 is an ordinary client id and deletes the rows stored under 0, whereas
// getMailBoxDelegateList takes 0 as "no filter".
unsigned int MailBoxDelegateInterfaceDB::remove(unsigned long clientId, std::string& error, void* tran) {
    return OperationFrame::run("MailBoxDelegateInterfaceDB::remove", tran, error,
                               FrameOptions().writes().level(2).success("MailBox Deletegate info deleted"),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with clientId [%lu]", clientId);
        if (int rc = f.begin()) return rc;
        Delegates t(f.name(), f.tran());
        t.setWhere("exchangeClientId = %lu", clientId);
        int rc = t.rowDelete(&error);
        if (rc != 0) return rc;
        return f.end(0);
    });
}

// info is a copy, so the caller does not learn the id of a row made here.
unsigned int MailBoxDelegateInterfaceDB::setMailBoxDelegate(_MailBoxDelegateInfo info, std::string& error,
                                                            void* tran) {
    return OperationFrame::run("MailBoxDelegateInterfaceDB::setMailBoxDelegate", tran, error,
                               FrameOptions().writes().level(5).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("call started");
        if (int rc = f.begin()) return rc;
        if (!namesFit(f, info)) return kRecordTextTooLong;
        if (int rc = writeDelegate(f, info)) return rc;
        return f.end(0);
    });
}

unsigned int MailBoxDelegateInterfaceDB::getMailBoxDelegateList(std::list<_MailBoxDelegateInfo>& list,
                                                                std::string& error, void* tran) {
    OperationFrame f("MailBoxDelegateInterfaceDB::getMailBoxDelegateList", tran, error,
                     FrameOptions().hint6().level(5).success(kCompletedNoPeriod));
    f.enter("call started");
    if (int rc = f.begin()) return rc;
    Delegates t(f.name(), f.tran());
    t.setWhere("id > 0");
    return f.end(appendRows(f, t, list));
}

unsigned int MailBoxDelegateInterfaceDB::setMailBoxDelegateList(const std::list<_MailBoxDelegateInfo>& list,
                                                                std::string& error, void* tran) {
    return OperationFrame::run("MailBoxDelegateInterfaceDB::setMailBoxDelegateList", tran, error,
                               FrameOptions().writes().level(5).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("call started");
        if (int rc = f.begin()) return rc;
        if (!allNamesFit(f, list)) return kRecordTextTooLong;
        // Entries are written in order: if two carry the same mailbox GUID, the second updates the
        // row of the first and its values remain. The first failure ends the loop.
        for (const _MailBoxDelegateInfo& info : list)
            if (int rc = writeDelegate(f, info)) return rc;
        return f.end(0);
    });
}

unsigned int MailBoxDelegateInterfaceDB::getMailBoxDelegateList(std::list<_MailBoxDelegateInfo>& list,
                                                                unsigned long clientId, std::string& error,
                                                                void* tran) {
    OperationFrame f("MailBoxDelegateInterfaceDB::getMailBoxDelegateList", tran, error,
                     FrameOptions().level(5).success(kCompletedNoPeriod));
    f.enter("call started");
    if (int rc = f.begin()) return rc;
    Delegates t(f.name(), f.tran());
    // With clientId 0 no filter is set, and the fetch is not limited to one client.
    if (clientId != 0) t.setWhere("exchangeClientId=%lu", clientId);
    return f.end(appendRows(f, t, list));
}

unsigned int MailBoxDelegateInterfaceDB::removeMailBoxDelegateList(const std::list<_MailBoxDelegateInfo>& list,
                                                                   std::string& error, void* tran) {
    return OperationFrame::run("MailBoxDelegateInterfaceDB::removeMailBoxDelegate", tran, error,
                               FrameOptions().writes().level(5).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("call started");
        if (int rc = f.begin()) return rc;
        Delegates t(f.name(), f.tran());
        for (const _MailBoxDelegateInfo& info : list) {
            // Without a delegate GUID the entry names no pair and is skipped without an error.
            if (info.delegateUserGUID.empty()) continue;
            const std::string mailbox = storedGuid(info.mailboxUserGUID);
            const std::string delegate = storedGuid(info.delegateUserGUID);
            // One binding serves the whole loop, so the filter must be set anew before each
            // delete. All three values must match: the same pair under another client stays.
            t.setWhere("mailboxUserGUID = N'%s' AND delegateUserGUID = N'%s' AND exchangeClientId = %d",
                       krdb::sqlText(mailbox).c_str(), krdb::sqlText(delegate).c_str(), low32(info.exchangeClientId));
            // No error string is passed because a missing row is an accepted outcome; the text is
            // fetched below for real failures only.
            int rc = t.rowDelete(nullptr);
            if (rc == 0) {
                f.trace("mailbox %s , delegate %s deleted", mailbox.c_str(), delegate.c_str());
            } else if (rc == DB_NO_DATA) {
                // A pair that is not stored is done already, wherever it stands in the list.
                f.trace("mailbox %s , delegate %s not found", mailbox.c_str(), delegate.c_str());
            } else {
                error = t.getErrorString();
                return rc;
            }
        }
        // Reached even when no row was deleted, so an empty list or one of unknown pairs still
        // succeeds.
        return f.end(0);
    });
}
