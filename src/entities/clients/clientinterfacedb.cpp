// Client records: lookup by the first key given, create, modify (only when a
// stored column differs, never blanking a stored central-server host name)
// and remove with everything that hangs on the client id. Each operation runs
// in the one operation frame; texts placed in quoted literals are quoted.
// Passwords are stored encrypted and handed out in clear.
#include "entities/clients/clientinterfacedb.h"

#include "entities/clients/NetworkInformationRemoval.h"
#include "foundation/OperationFrame.h"
#include "foundation/PasswordForStorage.h"
#include "foundation/PasswordWrapper.h"
#include "foundation/ResultCodes.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"

#include "Db/Proc/SimGetSystemOSID.h"
#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_ClientGroupAssoc.h"
#include "Db/Tbl/APP_ClientProp.h"
#include "Db/Tbl/APP_ExtendedProperties.h"
#include "Db/Tbl/APP_OpWindowRule.h"
#include "Db/Tbl/APP_Platform.h"
#include "Db/Tbl/UMSearchstring.h"

#include <cstring>
#include <ctime>

namespace {

using Clients = TableWrapper<APP_Client, APP_Client_t>;
using Platforms = TableWrapper<APP_Platform, APP_Platform_t>;

// Length that lookup, create and modify assume for the caller's platforms array: they index
// entries 0 to 2 without a further check, so a shorter array would be read past its end.
const int kPlatformCount = 3;
// Status bit of a client whose platform rows lookup does not read.
const long kSkipPlatforms = 0x10000;
// A skew above this is an absolute time, stored as its distance from now.
const long kAbsoluteSkew = 1000000;

// Returns a pointer into s or the fallback text, without a copy, so the string must outlive the
// use of the result. That holds for arguments of a single trace call.
const char* orNotSet(const std::string& s, const char* shown = "Not set") { return s.empty() ? shown : s.c_str(); }

// Shared by create and modify through beginRecordWrite. The numbers are cast to int to fit %d in
// the variadic call, and the password is left out of the list on purpose of keeping it from the
// log.
void traceRecordCall(OperationFrame& f, const _AppClientInfo& c) {
    f.enter("called with clientId [%d], clientNetHostName [%s], clientName [%s], jobResultDir [%s], "
            "operatingSystemId [%d], releaseId [%d],  status [%d], clientDescription [%s], ClientSkewTime [%d], "
            "krdPort [%d], evtmgrPort [%d], orvaneId [%d], hbHostname [%s], spaceCheckFlags [%d], displayName[%s]);",
            static_cast<int>(c.clientId), orNotSet(c.clientNetHostName), orNotSet(c.clientName),
            c.jobResultDir.c_str(), static_cast<int>(c.operatingSystemId), static_cast<int>(c.releaseId),
            static_cast<int>(c.status), orNotSet(c.clientDescription), static_cast<int>(c.clientSkewTime),
            static_cast<int>(c.krdPort), static_cast<int>(c.evtmgrPort), static_cast<int>(c.orvaneId),
            c.hbHostname.c_str(), static_cast<int>(c.spaceCheckFlags), orNotSet(c.displayName, "Not Set"));
}


// What create and modify do first: the record traced, the frame begun, the
// password's stored form made and an absolute skew time (now as its base)
// made relative. 0, or the code to return.
unsigned int beginRecordWrite(OperationFrame& f, _AppClientInfo& info, long now, std::string& password) {
    // The order matters to callers: a frame that cannot begin or a password that cannot be
    // encrypted returns before the skew time in info is changed.
    traceRecordCall(f, info);
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    // The stored form goes to the separate password string and info.clientPassword stays in clear.
    // modify depends on this, as it compares the clear text with the decrypted stored one.
    if (!encryptForStorage(f, info.clientPassword, &PasswordWrapper::encrypt, password)) return kPasswordError;
    // With now at 1700000000, a skew of 1700000120 becomes 120, while a given 120 or exactly
    // 1000000 stays as it is. The change is made in the caller's info, so the caller sees the
    // relative value afterwards; passing that 120 in again leaves it unchanged.
    if (info.clientSkewTime > kAbsoluteSkew) info.clientSkewTime -= now;
    return 0;
}

// The clear text of a stored password, or false when it cannot be
// decrypted. An empty column (a client stored without any password, such as
// the seeded central-server client) holds the empty password.
bool decryptPassword(const std::string& stored, std::string& clear) {
    // Handled before the wrapper is used, so an empty column counts as a success with an empty
    // password and not as a failed decryption.
    if (stored.empty()) {
        clear.clear();
        return true;
    }
    PasswordWrapper pw(stored);
    const char* text = pw.decrypt();
    // On failure clear is left as it was, so callers must test the result before they use the
    // text.
    if (text == nullptr) return false;
    // The text is copied while pw is still alive, so the result does not depend on the wrapper's
    // buffer.
    clear = text;
    return true;
}

}  // namespace

ClientInterfaceDB::ClientInterfaceDB(unsigned long remoteClientId, const std::string& remoteConnectionStr)
    : m_remoteClientId(remoteClientId), m_remoteConnectionStr(remoteConnectionStr) {}

ClientInterfaceDB::~ClientInterfaceDB() {}

// Reads the client row, then the system OS id, then the platform rows. info carries the key in and
// the record out. In platforms the caller sets each platformType beforehand and lookup fills
// installDir; an entry whose type has no row keeps the installDir it came with.
unsigned int ClientInterfaceDB::lookup(_AppClientInfo& info, ClientPlatformInfo* platforms, std::string& err,
                                       void* tran) {
    OperationFrame f("ClientInterfaceDB::lookup", tran, err,
                     FrameOptions().trace(FrameTrace::Debug).level(7).hint6().success(nullptr));
    if (int rc = f.begin()) return rc;
    f.enter("called with parameters clientId [%d], clientNetHostName [%s], clientName [%s]",
            static_cast<int>(info.clientId), orNotSet(info.clientNetHostName), orNotSet(info.clientName));

    Clients t(f.name(), f.tran());
    // The first key given decides and the rest are ignored: clientId 7 with the host name of
    // client 9 reads client 7. info must therefore not carry a leftover clientId when a search by
    // name is meant.
    if (info.clientId != 0) {
        t.setWhere("id = %lu", info.clientId);
    } else if (!info.clientNetHostName.empty()) {
        // A port narrows the search, so two records that share a host name but use different ports
        // can be told apart. Port 0 means that none was given and the host name alone decides.
        if (info.krdPort != 0)
            t.setWhere("net_hostname = N'%s' and krdPort = '%lu'", krdb::sqlText(info.clientNetHostName).c_str(),
                       static_cast<unsigned long>(info.krdPort));
        else
            t.setWhere("net_hostname = N'%s'", krdb::sqlText(info.clientNetHostName).c_str());
    } else if (!info.clientName.empty()) {
        t.setWhere("name = N'%s'", krdb::sqlText(info.clientName).c_str());
    } else if (!info.displayName.empty()) {
        t.setWhere("displayName = N'%s'", krdb::sqlText(info.displayName).c_str());
    } else if (!info.GUID.empty()) {
        t.setWhere("GUID = '%s'", krdb::sqlText(info.GUID).c_str());
    } else {
        f.error("Empty AppClientInfo passed to lookup client.");
    }

    // The fetch callback returns nothing, so these two flags carry its findings out to the steps
    // after the fetch.
    bool skipPlatforms = false;
    bool decrypted = true;
    int rc = f.fetchOnce(t, [&](const APP_Client_t& r) {
        info.clientId = static_cast<unsigned long>(static_cast<long>(r.id));
        // Not taken from the row: each record read reports 2 here, whatever orvaneId the caller
        // passed in.
        info.orvaneId = 2;
        info.operatingSystemId = r.simOperatingSystemId;
        info.clientName = r.name;
        info.clientNetHostName = r.net_hostname;
        info.hbHostname = r.hbHostName;
        // The description is a pointer in the row and may be null, which would be undefined
        // behavior to assign to a std::string; null is handed out as the empty text.
        info.clientDescription = r.clientDescription ? r.clientDescription : "";
        info.jobResultDir = r.jobResultDir;
        info.krdPort = r.krdPort;
        info.evtmgrPort = r.evtmgrPort;
        info.clientSkewTime = r.clientSkewTime;
        info.origOVId = r.origOVId;
        info.GUID = r.GUID;
        info.status = r.status;
        info.releaseId = r.releaseId;
        info.spaceCheckFlags = r.spaceCheckFlags;
        info.clientPassword = r.client_password;
        // Tests the single bit, whatever else the status holds: 0x10001 & 0x10000 is nonzero and
        // skips the platforms, 0x00001 does not.
        skipPlatforms = (info.status & kSkipPlatforms) != 0;
        std::string clear;
        // info.clientPassword holds the stored text at this point and gets the clear text only
        // after a successful decryption. On failure the callback leaves early, so
        // specialClientFlags and displayName keep their incoming values; after a nonzero code info
        // must not be taken for a complete record.
        if (!decryptPassword(info.clientPassword, clear)) {
            decrypted = false;
            return;
        }
        info.clientPassword = clear;
        info.specialClientFlags = r.specialClientFlags;
        info.displayName = r.displayName;
    });
    if (rc == DB_NO_DATA) err = t.getErrorString();
    if (rc != 0) return rc;
    // The fetch itself succeeded in this case, so rc is 0 and the failed decryption has to be
    // turned into a code of its own.
    if (!decrypted) {
        err = "Error decrypting password";
        f.error("ErrorString %s", err.c_str());
        return kPasswordError;
    }

    {
        // An auxiliary answer: its failure is traced and the lookup goes on.
        SimGetSystemOSID os(static_cast<DBtran*>(tran));
        // Uses the id just read from the row, so the call also works when the client was found by
        // a name or GUID.
        os.setValues(static_cast<int>(info.clientId));
        // The result has its own variable so that a failure here cannot reach rc.
        // info.simSystemOSId then keeps the value it came with.
        int osRc = SideRead(f.name(), tran).getOneRow(
            os, [&](const SimGetSystemOSID_t& r) { info.simSystemOSId = r.r_simSystemOSid; });
        if (osRc != DB_SUCCESS)
            f.traceAt(10, "SimGetSystemOSID failed: %s", os.getErrorStr(osRc));
    }

    // With the status bit set, platforms is not touched at all and its entries stay as the caller
    // passed them.
    if (!skipPlatforms) {
        Platforms p(f.name(), f.tran());
        p.setWhere("clientId = %lu", info.clientId);
        // Each row is offered to all the entries and the loop does not stop at the first match, so
        // two entries with the same type both get the directory. A row whose type no entry asks
        // for is an error: the caller must list every type the client may have a row for.
        rc = f.fetchAll(p, [&](const APP_Platform_t& r) -> int {
            bool matched = false;
            for (int i = 0; i < kPlatformCount; ++i) {
                if (platforms[i].platformType != r.platformType) continue;
                matched = true;
                platforms[i].installDir = r.install_dir;
                f.traceAt(10, "Platform : [%d], Install dir : [%s]", r.platformType, r.install_dir);
            }
            if (matched) return 0;
            f.error("Fetch platformType returned bad platformType [%d].", r.platformType);
            return static_cast<int>(kOperationFailed);
        });
        // A failure here leaves after info, and perhaps some of the platforms, were already
        // filled.
        if (rc != 0) return static_cast<unsigned int>(rc);
    }

    rc = f.commit();
    f.traceAt(7,
              "Completed successfully.clientId [%d], clientNetHostName [%s], clientName [%s], jobResultDir [%s], "
              "operatingSystemId [%d], releaseId [%d],  status [%d], clientDescription [%s], ClientSkewTime [%d], "
              "krdPort [%d], evtmgrPort [%d], orvaneId [%d], hbHostname [%s], spaceCheckFlags [%d] , "
              "specialClientFlags [%ld]);",
              static_cast<int>(info.clientId), orNotSet(info.clientNetHostName), orNotSet(info.clientName),
              info.jobResultDir.c_str(), static_cast<int>(info.operatingSystemId), static_cast<int>(info.releaseId),
              static_cast<int>(info.status), orNotSet(info.clientDescription), static_cast<int>(info.clientSkewTime),
              static_cast<int>(info.krdPort), static_cast<int>(info.evtmgrPort), static_cast<int>(info.orvaneId),
              info.hbHostname.c_str(), static_cast<int>(info.spaceCheckFlags), info.specialClientFlags);
    return rc;
}

// Inserts the client row first, because the platform rows need its new id. info is also an output:
// clientId receives the id, and an absolute skew time comes back relative.
unsigned int ClientInterfaceDB::create(_AppClientInfo& info, ClientPlatformInfo* platforms, std::string& err,
                                       void* tran) {
    return OperationFrame::run("ClientInterfaceDB::create", tran, err, FrameOptions().writes().trace(FrameTrace::Debug).level(2).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        // One clock reading is the base of the skew time and the value of both refTime and
        // modified, so the three agree.
        const long now = static_cast<long>(time(nullptr));
        std::string password;
        if (unsigned int rc = beginRecordWrite(f, info, now, password)) return rc;

        Clients t(f.name(), f.tran());
        APP_Client_t* r = t.getDataPtr();
        r->id = 0;
        r->refTime = now;
        r->modified = now;
        r->krdPort = static_cast<int>(info.krdPort);
        r->evtmgrPort = static_cast<int>(info.evtmgrPort);
        r->clientSkewTime = static_cast<int>(info.clientSkewTime);
        r->simOperatingSystemId = static_cast<int>(info.operatingSystemId);
        copyToField(r->name, info.clientName);
        copyToField(r->net_hostname, info.clientNetHostName);
        copyToField(r->hbHostName, info.hbHostname);
        // The description is a pointer field in the row, unlike the columns filled by copyToField,
        // and so goes through setHeapText.
        setHeapText(r->clientDescription, info.clientDescription);
        copyToField(r->jobResultDir, info.jobResultDir);
        r->spaceCheckFlags = static_cast<int>(info.spaceCheckFlags);
        copyToField(r->client_password, password);
        // Marks for "not given" become defaults: status -1 is stored as 0, releaseId 0 as 16 and
        // origOVId 0 as 2. modify treats the first two marks differently and leaves the stored
        // values alone.
        r->status = info.status == -1 ? 0 : static_cast<int>(info.status);
        r->releaseId = info.releaseId == 0 ? 16 : static_cast<int>(info.releaseId);
        r->origOVId = info.origOVId == 0 ? 2 : info.origOVId;
        // Without a GUID the field is left as the row buffer has it, and no empty text is copied
        // over it.
        if (!info.GUID.empty()) copyToField(r->GUID, info.GUID);
        // A client without a display name shows its client name; modify uses the same fallback, so
        // an unchanged record compares equal.
        copyToField(r->displayName, info.displayName.empty() ? info.clientName : info.displayName);
        int rc = t.rowInsert(true, &err);
        if (rc != 0) return rc;
        // Must come before the platform loop, which writes this id into each platform row.
        info.clientId = static_cast<unsigned long>(static_cast<long>(r->id));

        Platforms p(f.name(), f.tran());
        for (int i = 0; i < kPlatformCount; ++i) {
            // An empty directory means that the platform is not installed, and it gets no row.
            // With directories in entries 0 and 2 only, two rows are inserted.
            if (platforms[i].installDir.empty()) continue;
            // One wrapper and its buffer serve all the inserts, so each pass sets the four fields
            // again and does not rely on what the pass before left there.
            APP_Platform_t* row = p.getDataPtr();
            row->clientId = static_cast<int>(info.clientId);
            row->platformType = static_cast<int>(platforms[i].platformType);
            copyToField(row->install_dir, platforms[i].installDir);
            row->refTime = 0;
            rc = p.rowInsert(true, &err);
            if (rc != 0) return rc;
            f.trace("New platform :[%d], Install dir : [%s] created for client [%d]",
                    static_cast<int>(platforms[i].platformType), platforms[i].installDir.c_str(),
                    static_cast<int>(info.clientId));
        }

        rc = f.commit();
        f.trace("Completed successfully. ClientId [%d]", static_cast<int>(info.clientId));
        return rc;
    });
}

// Works in four steps: read the stored record, check and adjust the new values against it, update
// the client row if something differs, then bring the platform rows in line. An id without a
// record fails at the first read, so the later steps can rely on the record having been there.
unsigned int ClientInterfaceDB::modify(_AppClientInfo& info, ClientPlatformInfo* platforms, std::string& err,
                                       void* tran) {
    return OperationFrame::run("ClientInterfaceDB::modify", tran, err, FrameOptions().writes().trace(FrameTrace::Debug).level(2).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        const long now = static_cast<long>(time(nullptr));
        std::string password;
        if (unsigned int rc = beginRecordWrite(f, info, now, password)) return rc;

        std::string storedHbHost;
        std::string storedPassword;
        {
            Clients stored(f.name(), f.tran());
            stored.setWhere("id = %lu ", info.clientId);
            // Only the two columns that the update cannot judge by itself are kept: the host name
            // that must not be erased and the password that must be compared in clear.
            int rc = f.fetchOnce(stored, [&](const APP_Client_t& r) {
                storedHbHost = r.hbHostName;
                storedPassword = r.client_password;
            });
            if (rc == DB_NO_DATA) err = stored.getErrorString();
            if (rc != 0) return rc;
        }
        // Checked before anything is written. Stored "cs01" with a new empty name is refused;
        // "cs01" to "cs02" passes, and so does empty to empty.
        if (!storedHbHost.empty() && info.hbHostname.empty()) {
            f.error("Modify Failed: Trying to make hbhostname empty from existing %s for client id %ld",
                    storedHbHost.c_str(), static_cast<long>(info.clientId));
            err = "Bad Client Update Request: Attempting to erase client properties";
            return kHbHostErased;
        }
        // Every encryption draws a fresh nonce, so a newly encrypted password
        // never equals the stored text: an unchanged password keeps the stored
        // text, so that an unchanged record matches no row and writes nothing.
        std::string storedClear;
        // If the stored password cannot be decrypted, the newly encrypted one stays in place, so
        // modify can replace an unreadable password. An empty stored column with an empty new
        // password compares equal and is kept empty.
        if (decryptPassword(storedPassword, storedClear) && storedClear == info.clientPassword) password = storedPassword;

        // The quoted texts are made once because each form below uses them in its condition and
        // again in its assignments, and their c_str() pointers must stay valid for both calls.
        const std::string name = krdb::sqlText(info.clientName);
        const std::string host = krdb::sqlText(info.clientNetHostName);
        const std::string hbHost = krdb::sqlText(info.hbHostname);
        const std::string pwd = krdb::sqlText(password);
        const std::string desc = krdb::sqlText(info.clientDescription);
        const std::string jobDir = krdb::sqlText(info.jobResultDir);
        // Used only by the two forms that write the status group; the others leave the stored
        // display name as it is, even when the caller gives a new one.
        const std::string display = krdb::sqlText(info.displayName.empty() ? info.clientName : info.displayName);
        const unsigned long id = info.clientId;
        const int osId = static_cast<int>(info.operatingSystemId);
        const unsigned long krdPort = static_cast<unsigned long>(info.krdPort);
        const unsigned long evtPort = static_cast<unsigned long>(info.evtmgrPort);
        const long skew = info.clientSkewTime;
        const long status = info.status;
        const unsigned long release = static_cast<unsigned long>(info.releaseId);
        const unsigned long space = static_cast<unsigned long>(info.spaceCheckFlags);
        const unsigned long when = static_cast<unsigned long>(now);
        // The two flags choose one of four forms. Release 16 with status -1 takes the first, 16
        // with status 4 the second, 0 with any status the third, and 13 with status 4 the fourth.
        // Below release 14 a given operating system id is neither compared nor written.
        const bool withOs = info.releaseId >= 14;
        // status, releaseId, spaceCheckFlags and displayName go together: if status is -1 or
        // releaseId is 0, none of the four is compared or written.
        const bool withStatus = info.status != -1 && info.releaseId != 0;

        Clients t(f.name(), f.tran());
        int rc;
        if (withOs && !withStatus) {
            // The COLLATE clauses make the name comparison case-sensitive whatever the column's
            // own collation is, so a rename from "Web1" to "web1" counts as a change. The skew
            // time is judged by the database function and not by <>: a new skew alone causes a
            // write only when the function answers 1.
            t.setWhere("id = %lu AND ( \t\t\t( name COLLATE SQL_Latin1_General_CP1_CS_AS <> N'%s' COLLATE "
                       "SQL_Latin1_General_CP1_CS_AS ) OR simOperatingSystemId <> %d OR net_hostname <> N'%s'  \t\t\tOR "
                       "hbHostname <> N'%s' OR client_Password <> N'%s' OR clientDescription <> N'%s' \t\t\tOR "
                       "jobResultDir <> N'%s' OR krdPort <> %lu OR evtmgrPort <> %lu \t\t\tOR "
                       "dbo.APPIsClientSkewTimeUpdatable(clientSkewTime, %ld) = 1 \t\t) ",
                       id, name.c_str(), osId, host.c_str(), hbHost.c_str(), pwd.c_str(), desc.c_str(), jobDir.c_str(),
                       krdPort, evtPort, skew);
            // Every column of this form is written once any of them differs, so the new skew time
            // is stored along with another change even if the function would not have asked for
            // it.
            rc = t.rowUpdate("name = N'%s',  simOperatingSystemId = %d, net_hostname = N'%s',  hbHostname = N'%s', "
                             "client_Password = N'%s', clientDescription = N'%s', jobResultDir = N'%s' , krdPort = %lu , "
                             "evtmgrPort = %lu ,  clientSkewTime = %ld , modified = %lu",
                             name.c_str(), osId, host.c_str(), hbHost.c_str(), pwd.c_str(), desc.c_str(), jobDir.c_str(),
                             krdPort, evtPort, skew, when);
        } else if (withOs) {
            // The full form: the condition of the first plus the status group. displayName is
            // compared case-sensitively too, so a change of case alone is stored.
            t.setWhere("id = %lu AND ( \t\t\t( name COLLATE SQL_Latin1_General_CP1_CS_AS <> N'%s' COLLATE "
                       "SQL_Latin1_General_CP1_CS_AS ) OR simOperatingSystemId <> %d OR net_hostname <> N'%s'  \t\t\tOR "
                       "hbHostname <> N'%s' OR client_Password <> N'%s' OR clientDescription <> N'%s' \t\t\tOR "
                       "jobResultDir <> N'%s' OR krdPort <> %lu OR evtmgrPort <> %lu \t\t\tOR "
                       "dbo.APPIsClientSkewTimeUpdatable(clientSkewTime, %ld) = 1 \t\t\tOR status <> %ld OR releaseId <> "
                       "%lu OR spaceCheckFlags <> %lu OR displayName COLLATE SQL_Latin1_General_CP1_CS_AS <> N'%s' "
                       "COLLATE SQL_Latin1_General_CP1_CS_AS \t\t) ",
                       id, name.c_str(), osId, host.c_str(), hbHost.c_str(), pwd.c_str(), desc.c_str(), jobDir.c_str(),
                       krdPort, evtPort, skew, status, release, space, display.c_str());
            // The argument order is not that of the condition: when, the value of modified, stands
            // between status and release. Both are integers, so exchanged values would not show as
            // a type error but end up in the wrong columns.
            rc = t.rowUpdate("name = N'%s', simOperatingSystemId = %d, net_hostname = N'%s',  hbHostname = N'%s', "
                             "client_Password = N'%s', clientDescription = N'%s', jobResultDir = N'%s' , krdPort = %lu , "
                             "evtmgrPort = %lu ,  clientSkewTime = %ld , status = %ld ,  modified = %lu, releaseId = %lu, "
                             "spaceCheckFlags=%lu, displayName = N'%s'",
                             name.c_str(), osId, host.c_str(), hbHost.c_str(), pwd.c_str(), desc.c_str(), jobDir.c_str(),
                             krdPort, evtPort, skew, status, when, release, space, display.c_str());
        } else if (!withStatus) {
            // The shortest form, without operating system and status group. A column belongs in
            // both the condition and the assignments of a form; one that is only assigned would
            // not be stored when it is the sole change.
            t.setWhere(" id = %lu AND ( \t\t\t( name COLLATE SQL_Latin1_General_CP1_CS_AS <> N'%s' COLLATE "
                       "SQL_Latin1_General_CP1_CS_AS ) OR net_hostname <> N'%s' OR hbHostname <> N'%s' \t\t\tOR "
                       "client_Password <> N'%s' OR clientDescription <> N'%s' OR jobResultDir <> N'%s' \t\t\tOR "
                       "krdPort <> %lu OR evtmgrPort <> %lu \t\t\tOR dbo.APPIsClientSkewTimeUpdatable(clientSkewTime, "
                       "%ld) = 1 \t\t) ",
                       id, name.c_str(), host.c_str(), hbHost.c_str(), pwd.c_str(), desc.c_str(), jobDir.c_str(), krdPort,
                       evtPort, skew);
            rc = t.rowUpdate("name = N'%s',  net_hostname = N'%s',  hbHostname = N'%s', client_Password = N'%s', "
                             "clientDescription = N'%s', jobResultDir = N'%s' , krdPort = %lu , evtmgrPort = %lu ,  "
                             "clientSkewTime = %ld , modified = %lu",
                             name.c_str(), host.c_str(), hbHost.c_str(), pwd.c_str(), desc.c_str(), jobDir.c_str(),
                             krdPort, evtPort, skew, when);
        } else {
            // Writes the status group but not the operating system id, so the stored id survives
            // an update from a release below 14.
            t.setWhere("id = %lu AND ( \t\t\t( name COLLATE SQL_Latin1_General_CP1_CS_AS <> N'%s' COLLATE "
                       "SQL_Latin1_General_CP1_CS_AS ) OR net_hostname <> N'%s' OR hbHostname <> N'%s' \t\t\tOR "
                       "client_Password <> N'%s' OR clientDescription <> N'%s' OR jobResultDir <> N'%s' \t\t\tOR "
                       "krdPort <> %lu OR evtmgrPort <> %lu \t\t\tOR dbo.APPIsClientSkewTimeUpdatable(clientSkewTime, "
                       "%ld) = 1 \t\t\tOR status <> %ld \t\t\tOR releaseId <> %lu OR spaceCheckFlags <> %lu OR "
                       "displayName COLLATE SQL_Latin1_General_CP1_CS_AS <> N'%s' COLLATE SQL_Latin1_General_CP1_CS_AS "
                       "\t\t) ",
                       id, name.c_str(), host.c_str(), hbHost.c_str(), pwd.c_str(), desc.c_str(), jobDir.c_str(), krdPort,
                       evtPort, skew, status, release, space, display.c_str());
            // As in the full form, modified comes between status and releaseId in the text, and
            // the arguments follow that order.
            rc = t.rowUpdate("name = N'%s', net_hostname = N'%s',  hbHostname = N'%s', client_Password = N'%s', "
                             "clientDescription = N'%s', jobResultDir = N'%s' , krdPort = %lu , evtmgrPort = %lu ,  "
                             "clientSkewTime = %ld , status = %ld ,  modified = %lu, releaseId = %lu, spaceCheckFlags=%lu, "
                             "displayName = N'%s'",
                             name.c_str(), host.c_str(), hbHost.c_str(), pwd.c_str(), desc.c_str(), jobDir.c_str(),
                             krdPort, evtPort, skew, status, when, release, space, display.c_str());
        }
        // The record was found above, so no matching row normally means that nothing differs. The
        // work goes on, because a platform directory may have changed even when the client row has
        // not.
        if (rc != 0 && rc != DB_NO_DATA) {
            err = t.getErrorString();
            return rc;
        }

        // Compares each entry with its stored row: a directory without a row is inserted, a
        // different one updated, and an empty one deletes the row. A caller must therefore fill in
        // the directories it wants to keep. Rows of types not listed in platforms are not touched.
        for (int i = 0; i < kPlatformCount; ++i) {
            const int type = static_cast<int>(platforms[i].platformType);
            const std::string& dir = platforms[i].installDir;
            Platforms p(f.name(), f.tran());
            p.setWhere("clientId = %lu AND platformType = %d", id, type);
            std::string storedDir;
            // Tells the failure trace at the end of the pass which step went wrong: 0 the read, 1
            // the insert, 2 the update, 3 the delete.
            int op = 0;
            rc = f.getOneRow(p, [&](const APP_Platform_t& r) { storedDir = r.install_dir; });
            // Kept before rc is reset, as the choice below depends on whether the row was found.
            const bool exists = rc == DB_SUCCESS;
            if (rc == DB_SUCCESS || rc == DB_NO_DATA) {
                // A missing row is a normal case here; without the reset, DB_NO_DATA would reach
                // the check at the end of the pass and fail the call when there is nothing to do.
                rc = 0;
                if (!exists && !dir.empty()) {
                    op = 1;
                    APP_Platform_t* row = p.getDataPtr();
                    row->clientId = static_cast<int>(id);
                    row->platformType = type;
                    copyToField(row->install_dir, dir);
                    row->refTime = 0;
                    rc = p.rowInsert(true, &err);
                    if (rc == 0)
                        f.trace("New platform : [%d], Install dir : [%s] created for client [%d]", type, dir.c_str(),
                                static_cast<int>(id));
                } else if (exists && !dir.empty()) {
                    op = 2;
                    // An exact comparison, so a directory that differs only in case is updated.
                    if (storedDir != dir) {
                        // Reuses the wrapper on which the condition for this client and type was
                        // set before the read, so only that row changes.
                        rc = p.rowUpdate("install_dir = N'%s'", krdb::sqlText(dir).c_str());
                        if (rc != 0) err = p.getErrorString();
                        else
                            f.trace("Install dir changed to [%s] for platform [%d] for client [%d]", dir.c_str(), type,
                                    static_cast<int>(id));
                    } else {
                        f.trace("Install dir unchanged [%s] for platform [%d] for client [%d]", dir.c_str(), type,
                                static_cast<int>(id));
                    }
                } else if (exists) {
                    op = 3;
                    // Reached when the row exists and the new directory is empty, which is how a
                    // caller takes a platform off a client.
                    rc = p.rowDelete(&err);
                    if (rc == 0) f.trace("Platform [%d] removed", type);
                }
            }
            // The first failure ends the call and the remaining entries are not looked at. A code
            // from the read itself also arrives here, with op still 0.
            if (rc != 0) {
                f.trace("Platform information type [%d] clientId[%d] operationType[%d] error[%s]", type,
                        static_cast<int>(id), op, err.c_str());
                return rc;
            }
        }
        return f.end(0);
    });
}

// Deletes the rows that refer to the client before the client row, so the references go while the
// client still exists. Each step has its own block, which ends one table's wrapper before the next
// is made.
unsigned int ClientInterfaceDB::remove(unsigned long clientId, std::string& err, void* tran) {
    return OperationFrame::run("ClientInterfaceDB::remove", tran, err, FrameOptions().writes().trace(FrameTrace::Debug).level(2).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with clientId [%d]", static_cast<int>(clientId));
        if (int rc = f.begin()) return rc;

        // Deletes rows of one table; 100 (nothing to delete) lets the next step run.
        auto deleteRows = [&](auto& table, const char* column, const char* done) -> int {
            // The column name goes into the condition as it stands, so it must be fixed text from
            // this function and not input. The table is a generic parameter because each wrapper
            // is a different type.
            table.setWhere("%s = %lu", column, clientId);
            int rc = table.rowDelete(&err);
            if (rc != 0 && rc != DB_NO_DATA) return rc;
            f.trace("%s", done);
            return 0;
        };
        {
            TableWrapper<APP_ExtendedProperties, APP_ExtendedProperties_t> t(f.name(), f.tran());
            if (int rc = deleteRows(t, "clientId", "Extended properties deleted successfully")) return rc;
        }
        {
            TableWrapper<APP_OpWindowRule, APP_OpWindowRule_t> t(f.name(), f.tran());
            if (int rc = deleteRows(t, "clientId", "Operation window rules deleted successfully")) return rc;
        }
        {
            TableWrapper<APP_ClientGroupAssoc, APP_ClientGroupAssoc_t> t(f.name(), f.tran());
            if (int rc = deleteRows(t, "clientId", "Client GroupAssociations removed successfully")) return rc;
        }
        {
            TableWrapper<UMSearchstring, UMSearchstring_t> t(f.name(), f.tran());
            if (int rc = deleteRows(t, "clientId", "Search strings deleted successfully")) return rc;
        }
        {
            TableWrapper<APP_ClientProp, APP_ClientProp_t> t(f.name(), f.tran());
            // This table holds the client's id in componentNameId, not in a column called
            // clientId, hence the column parameter of deleteRows.
            if (int rc = deleteRows(t, "componentNameId", "Client properties deleted successfully")) return rc;
        }
        {
            TableWrapper<APP_Platform, APP_Platform_t> t(f.name(), f.tran());
            if (int rc = deleteRows(t, "clientId", "Platforms installed in client removed successfully")) return rc;
        }
        // The group id is 0 because a client is removed here and not a group. Any nonzero answer
        // stops the removal before the client row is deleted.
        if (unsigned int rc = removeNetworkInformation(f, static_cast<int>(clientId), 0, err)) return rc;
        f.trace("Firewall tables deleted successfully");
        Clients t(f.name(), f.tran());
        t.setWhere("id = %lu", clientId);
        // Not done through deleteRows, because here 100 must reach the caller: it says that there
        // was no such client. The steps before have let their own 100 pass, so they do not hide
        // this answer.
        int rc = t.rowDelete(&err);
        if (rc != 0) return rc;
        f.trace("srmStubDeconfiguration successful.");
        rc = f.commit();
        f.trace("Client deleted");
        return rc;
    });
}
