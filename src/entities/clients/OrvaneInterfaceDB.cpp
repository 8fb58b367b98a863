// The Orvane record: lookup by one of five keys, create, modify when
// something differs, remove; rows of APP_Orvane, each operation in the one
// operation frame. The password column is flagged secret in its binding, so
// the access template's traces and failure lines show it masked.
#include "entities/clients/OrvaneInterfaceDB.h"

#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_Orvane.h"

#include <ctime>

namespace {

using Orvanes = TableWrapper<APP_Orvane, APP_Orvane_t>;

// Widens a column through long, so a negative number keeps its sign bits: -1 becomes the largest
// unsigned long, and the casts to int used in create and in the traces turn that back into -1.
unsigned long widen(int column) { return static_cast<unsigned long>(static_cast<long>(column)); }

}  // namespace

OrvaneInterfaceDB::OrvaneInterfaceDB() {}

OrvaneInterfaceDB::~OrvaneInterfaceDB() {}

// The parameters are both the key and the answer. The condition is therefore built in full from
// the incoming values before the fetch callback overwrites them; a key is "not given" when it is 0
// or empty.
unsigned int OrvaneInterfaceDB::lookup(unsigned long& orvaneId, unsigned long& orvaneNumber, unsigned long& clientId,
                                       unsigned long& parentOrvaneId, std::string& orvaneName,
                                       std::string& smtpServer, std::string& userName, std::string& userPassword,
                                       std::string& encodedTimeZone, int& flags, std::string& hbGUID,
                                       std::string& err, void* tran) {
    OperationFrame f("OrvaneInterfaceDB::lookup", tran, err, FrameOptions().success(nullptr));
    f.enter("called with orvaneId [%d], orvaneNumber [%d], orvaneGUID [%s], orvaneName [%s], clientId [%d].",
            static_cast<int>(orvaneId), static_cast<int>(orvaneNumber), hbGUID.c_str(), orvaneName.c_str(),
            static_cast<int>(clientId));
    if (int rc = f.begin()) return rc;
    Orvanes t(f.name(), f.tran());
    // The first key given decides alone and the later ones are not compared: orvaneId 5 with
    // orvaneNumber 9 reads id 5, whatever its number is. With no key at all the last branch still
    // runs and looks for a record whose aliasName is empty.
    if (orvaneId != 0)
        t.setWhere("id = %lu", orvaneId);
    else if (orvaneNumber != 0)
        t.setWhere("number = %ld", static_cast<long>(orvaneNumber));
    else if (!hbGUID.empty())
        t.setWhere("hbGUID = '%s'", krdb::sqlText(hbGUID).c_str());
    else if (clientId != 0)
        t.setWhere("clientId = '%d'", static_cast<int>(clientId));
    else
        t.setWhere("aliasName = N'%s'", krdb::sqlText(orvaneName).c_str());
    // The record is copied out inside the callback, while the row is at hand. widen undoes the
    // narrowing to int that create applies to the numbers.
    int rc = f.fetchOnce(t, [&](const APP_Orvane_t& r) {
        orvaneId = widen(r.id);
        orvaneNumber = widen(r.number);
        clientId = widen(r.clientId);
        parentOrvaneId = widen(r.parentId);
        orvaneName = r.aliasName;
        smtpServer = r.smtpServer;
        userName = r.userName;
        userPassword = r.userPassword;
        encodedTimeZone = r.timeZone;
        flags = r.flags;
        hbGUID = r.hbGUID;
    });
    // 100 means that no record has the key, and the wrapper's text for it goes to err. Like other
    // nonzero codes it leaves before the commit and the closing trace.
    if (rc == 100) err = t.getErrorString();
    if (rc != 0) return rc;
    rc = f.commit();
    // The trace lists what was read except the password, which must stay out of this format when
    // fields are added.
    f.trace("lookup returned: orvaneId [%d], orvaneNumber [%d], clientId [%d], parentOrvaneId [%d], orvaneName [%s], "
            "userName [%s], smtpServer [%s], encodedTimeZone [%s], hbGUID[%s], flags [%d].",
            static_cast<int>(orvaneId), static_cast<int>(orvaneNumber), static_cast<int>(clientId),
            static_cast<int>(parentOrvaneId), orvaneName.c_str(), userName.c_str(), smtpServer.c_str(),
            encodedTimeZone.c_str(), hbGUID.c_str(), flags);
    return rc;
}

// Fills one row buffer from the parameters, inserts it and reads the new id back from the same
// buffer. The incoming orvaneId is not used, and it is replaced only once the insert has
// succeeded.
unsigned int OrvaneInterfaceDB::create(unsigned long& orvaneId, unsigned long& orvaneNumber, unsigned long& clientId,
                                       unsigned long& parentOrvaneId, std::string& orvaneName,
                                       std::string& smtpServer, std::string& userName, std::string& userPassword,
                                       std::string& encodedTimeZone, int& flags, std::string& hbGUID,
                                       std::string& err, void* tran) {
    return OperationFrame::run("OrvaneInterfaceDB::create", tran, err, FrameOptions().writes().level(2).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with orvaneNumber [%d], clientId [%d], parentOrvaneId [%d], orvaneName [%s], userName [%s], "
                "smtpServer [%s], encodedTimeZone [%s], hbGUID[%s], flags [%d].",
                static_cast<int>(orvaneNumber), static_cast<int>(clientId), static_cast<int>(parentOrvaneId),
                orvaneName.c_str(), userName.c_str(), smtpServer.c_str(), encodedTimeZone.c_str(), hbGUID.c_str(), flags);
        // One clock reading serves both refTime and modified, so a new record starts with the two
        // equal. modify later moves modified alone.
        const long long now = static_cast<long long>(time(nullptr));
        if (int rc = f.begin()) return rc;
        Orvanes t(f.name(), f.tran());
        APP_Orvane_t* r = t.getDataPtr();
        // The buffer goes in with id 0; after the insert, r->id is the value handed to the caller.
        r->id = 0;
        r->number = static_cast<int>(orvaneNumber);
        r->clientId = static_cast<int>(clientId);
        r->parentId = static_cast<int>(parentOrvaneId);
        copyToField(r->aliasName, orvaneName);
        copyToField(r->userName, userName);
        copyToField(r->userPassword, userPassword);
        copyToField(r->smtpServer, smtpServer);
        copyToField(r->timeZone, encodedTimeZone);
        r->flags = flags;
        copyToField(r->hbGUID, hbGUID);
        r->refTime = now;
        r->modified = now;
        // A failed insert returns here, before the id is handed out and before the commit, with
        // its text already placed in err by rowInsert.
        int rc = t.rowInsert(true, &err);
        if (rc != 0) return rc;
        orvaneId = widen(r->id);
        rc = f.commit();
        f.trace("created orvaneId [%d] successfully.", static_cast<int>(orvaneId));
        return rc;
    });
}

// Leaves the comparison to the database: one conditional update both detects a difference and
// writes it, with no separate read of the record. orvaneId selects the record and is not itself
// changed.
unsigned int OrvaneInterfaceDB::modify(unsigned long& orvaneId, unsigned long& orvaneNumber, unsigned long& clientId,
                                       unsigned long& parentOrvaneId, std::string& orvaneName,
                                       std::string& smtpServer, std::string& userName, std::string& userPassword,
                                       std::string& encodedTimeZone, int& flags, std::string& hbGUID,
                                       std::string& err, void* tran) {
    return OperationFrame::run("OrvaneInterfaceDB::modify", tran, err, FrameOptions().writes().level(2).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with orvaneId [%d], orvaneNumber [%d], clientId [%d], parentOrvaneId [%d], orvaneName [%s], "
                "userName [%s], smtpServer [%s], encodedTimeZone [%s], hbGUID[%s], flags [%d].",
                static_cast<int>(orvaneId), static_cast<int>(orvaneNumber), static_cast<int>(clientId),
                static_cast<int>(parentOrvaneId), orvaneName.c_str(), userName.c_str(), smtpServer.c_str(),
                encodedTimeZone.c_str(), hbGUID.c_str(), flags);
        const long long now = static_cast<long long>(time(nullptr));
        if (int rc = f.begin()) return rc;
        // Each quoted text is needed twice, in the condition and in the assignments. Named strings
        // also keep the c_str() pointers valid through both calls.
        const std::string name = krdb::sqlText(orvaneName), user = krdb::sqlText(userName),
                          password = krdb::sqlText(userPassword), smtp = krdb::sqlText(smtpServer),
                          zone = krdb::sqlText(encodedTimeZone), guid = krdb::sqlText(hbGUID);
        Orvanes t(f.name(), f.tran());
        // The row matches only if at least one of the ten columns differs from its new value. If
        // flags goes from 0 to 1 and the rest is equal, "flags <> 1" alone selects the row. A
        // column added to the record must be added here as well as in the update, or a change to
        // it alone is not written. The arguments must follow the placeholders in order and type.
        t.setWhere(" id = %lu AND (     aliasName <> N'%s' OR clientId <> %lu OR number <> %ld  OR parentId <> %lu OR "
                   "flags <> %ld OR userName <> N'%s'  OR userPassword <> N'%s' OR smtpServer <> N'%s'  OR timeZone <> "
                   "N'%s' OR hbGUID <> N'%s' ) ",
                   orvaneId, name.c_str(), clientId, static_cast<long>(orvaneNumber), parentOrvaneId,
                   static_cast<long>(flags), user.c_str(), password.c_str(), smtp.c_str(), zone.c_str(), guid.c_str());
        // All ten columns are rewritten even when one differs. modified is set here but not
        // compared above; comparing it with the present time would make nearly every call a write.
        int rc = t.rowUpdate("aliasName = N'%s', clientId = %lu, number = %ld, parentId = %lu, flags = %ld, "
                             "userName = N'%s', userPassword = N'%s', smtpServer = N'%s', timeZone = N'%s', "
                             "hbGUID = N'%s', modified = %lld",
                             name.c_str(), clientId, static_cast<long>(orvaneNumber), parentOrvaneId,
                             static_cast<long>(flags), user.c_str(), password.c_str(), smtp.c_str(), zone.c_str(),
                             guid.c_str(), now);
        // 100 covers two cases that cannot be told apart here, an unchanged record and an id that
        // does not exist; both go on to success. Other nonzero codes return with the database's
        // text.
        if (rc != 0 && rc != 100) {
            err = t.getErrorString();
            return rc;
        }
        return f.end(0);
    });
}

// Deletes by id only; rows elsewhere that refer to the record are not touched here.
unsigned int OrvaneInterfaceDB::remove(unsigned long orvaneId, std::string& err, void* tran) {
    return OperationFrame::run("OrvaneInterfaceDB::remove", tran, err, FrameOptions().writes().level(2).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with orvaneId [%d]", static_cast<int>(orvaneId));
        if (int rc = f.begin()) return rc;
        Orvanes t(f.name(), f.tran());
        t.setWhere("id = %lu", orvaneId);
        // Unlike modify, this passes 100 back to the caller, so removing the same id twice reports
        // the second call as finding nothing.
        int rc = t.rowDelete(&err);
        if (rc != 0) return rc;
        return f.end(0);
    });
}
