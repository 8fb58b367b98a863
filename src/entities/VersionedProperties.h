// The steps every versioned property table (agent, backup set, ...) shares:
// the current or as-of filter, reading the rows into holders, delivery with
// the sensitive-property rule and the level-10 trace, one write procedure
// call per property, and removal by name (logical or physical). Each step
// runs inside the caller's OperationFrame; each interface keeps only its
// table, its procedure, its change flag and its own log lines.
//
// Version rule: a current row has modified = 0; a logical delete stamps
// modified with the time of the delete; a read as of t sees the rows with
// created <= t whose modified is 0 or later than t.
#pragma once
#include "applib/ApplProperty.h"
#include "entities/AppPropertyHolder.h"
#include "event/EvEventWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/PropCallBack.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"
#include "xmlmsg/CNMessageBase.h"

#include <functional>
#include <list>
#include <string>
#include <vector>

class AppMgrAccessControl;

namespace versioned {

// The filter of an owner's rows: current ones (refTime 0) or those alive at refTime.
std::string ownerFilter(unsigned long ownerId, long refTime);

// Reads the rows the filter names, in row-id order, into holders. 0, or the
// failing open/fetch (err set) or close code.
template <class X, class X_t>
int readHolders(OperationFrame& f, const std::string& filter, std::vector<AppPropertyHolder>& out) {
    TableWrapper<X, X_t> t(f.name(), f.tran());
    t.setWhere("%s", filter.c_str());
    return f.fetchAll(t, [&](const X_t& r) {
        AppPropertyHolder h;
        h.id = r.id;
        h.type = r.attrType;
        h.name = r.attrName;
        h.value = r.attrVal ? r.attrVal : "";
        out.push_back(std::move(h));
    });
}

// What differs between tables when properties are delivered.
struct DeliveryRules {
    unsigned long sensitiveTableId;  // the table's number in the sensitive-property set
    // Converts a password property's value in place (custom: its value is a
    // message that holds the passwords); logs its own lines, never fails.
    std::function<void(AppPropertyHolder&, bool custom)> convertPassword;
    // Logs that a sensitive property was withheld from the remote caller.
    std::function<void(const std::string& name)> withheld;
};

// Hands each holder, in order, to the callback (null: no sink): passwords
// converted first; sensitive properties only when `granted`. The level-10
// trace shows a sensitive property's value masked.
void deliver(OperationFrame& f, AppMgrAccessControl& access, bool granted, const DeliveryRules& rules,
             std::vector<AppPropertyHolder>& holders, PropCallBack* callback);

// One run of the write procedure P per property, in list order, with
// (owner, preservePIT, now, name, type, value). `changed` (may be null)
// becomes changeFlag when a property changed, and onChanged is called with
// it. afterEach (may be null) is called with each property stored and the
// id of its current row; its non-zero result ends the run as a failure
// (it sets err). Ends at the first failure: the call's code (err = the
// database's text) or the procedure's errCode (err = its errString).
// Non-empty errStrings are logged as "Error: ..." or "Info: ...".
// endsWork: the caller ends its work right after (f.end or f.commit on 0),
// and afterEach writes nothing for the last property, so that property's
// answer decides the work (OperationFrame::lastCallDecides).
template <class P, class P_t>
int insertEach(OperationFrame& f, int ownerId, const std::list<const ApplProperty*>& properties, bool preservePIT,
               int now, int* changed, int changeFlag,
               const std::function<void(const ApplProperty&)>& onChanged = nullptr,
               const std::function<int(const ApplProperty&, int propId)>& afterEach = nullptr, bool endsWork = false) {
    SprocWrapper<P, P_t> p(f.name(), f.tran());
    const ApplProperty* last = nullptr;
    for (const ApplProperty* prop : properties)
        if (prop) last = prop;
    for (const ApplProperty* prop : properties) {
        if (!prop) continue;
        p.getCursor()->setValues(ownerId, preservePIT ? 1 : 0, now, prop->getName(), prop->getType(), prop->getValue());
        if (endsWork && prop == last) f.lastCallDecides("errCode");
        int errCode = 0, hasChanged = 0, propId = 0;
        std::string errString;
        int rc = f.getOneRow(p, [&](const P_t& r) {
            errCode = r.errCode;
            hasChanged = r.hasChanged;
            propId = r.propId;
            errString = r.errString;
        });
        if (rc != 0) {
            f.err() = p.getCursor()->getErrorStr(rc);
            return rc;
        }
        if (hasChanged != 0) {
            if (changed) *changed = changeFlag;
            if (onChanged) onChanged(*prop);
        }
        if (errCode != 0) f.err() = errString;
        if (!errString.empty())
            EvEventWrapper::DebugSrc(f.name(), "%s: %s", errCode != 0 ? "Error" : "Info", errString.c_str());
        if (errCode != 0) return errCode;
        if (afterEach)
            if (int after = afterEach(*prop, propId)) return after;
    }
    return 0;
}

// Ends the current row of each name: preservePIT stamps modified with now
// (the version stays for as-of reads), otherwise the row is deleted. A name
// without a current row counts as done; after each name `changed` (may be
// null) becomes changeFlag. The first other failure ends it (err set).
template <class X, class X_t>
int removeByName(OperationFrame& f, unsigned long ownerId, const std::list<std::string>& names, bool preservePIT,
                 int now, int* changed, int changeFlag) {
    TableWrapper<X, X_t> t(f.name(), f.tran());
    for (const std::string& name : names) {
        t.setWhere("componentNameId = %lu AND attrName = N'%s' AND modified = 0", ownerId,
                   krdb::sqlText(name).c_str());
        int rc = 0;
        if (preservePIT) {
            rc = t.rowUpdate("modified = %d", now);
            f.traceAt(9, "Logically deleted property [%s] at time [%d]", name.c_str(), now);
        } else {
            rc = t.rowDelete(nullptr);
            f.traceAt(9, "Deleted property [%s] at time [%d]", name.c_str(), now);
        }
        if (rc != 0 && rc != DB_NO_DATA) {
            f.err() = t.getErrorString();
            return rc;
        }
        if (changed) *changed = changeFlag;
    }
    return 0;
}

// A password field of a message, handed out in the version-3 (strong) stored
// form. The message keeps the clear text in memory and encrypts a field in
// its recorded form when written, so a field read in the version-5 form is
// re-marked strong; the clear text itself never leaves the message.
inline void toVersion3(CNMessageBase& m, int fieldNo, uint32_t fieldId) {
    if (!m.isSet(fieldNo, 0, fieldId)) return;
    pstring pw = m.getpstringobject(fieldNo, fieldNo, 0, fieldId);
    if (pw.getEncryptionType() != Annotation::PASSWORD_ENCRYPT_LEGACY5) return;
    m.setpstringobject(fieldNo, fieldNo, pw.getPlainPassword(), Annotation::PASSWORD_ENCRYPT_STRONG, 0, fieldId);
}

// The passwords inside a message-valued property. A value that does not read
// as its message is left exactly as stored (and logged without its text);
// so is one whose `convert` (callable as bool(CNMessageBase&)) answers false
// (nothing to convert in it); a message that cannot be written back leaves
// the value as read. True when the value was read as its message and, where
// `convert` asked for it, written back.
template <class Msg, class Convert>
bool convertInMessage(OperationFrame& f, AppPropertyHolder& h, const char* className, const char* serializeFailed,
                      Convert&& convert) {
    Msg message;
    if (int rc = message.unserialize(h.value)) {
        f.error("Failed to unserialize the value of property [%s] to %s. Error [0x%x]", h.name.c_str(), className,
                rc);
        return false;
    }
    if (!convert(message)) return true;
    std::string out;
    if (message.serialize(out) != 0) {
        f.error(serializeFailed, h.name.c_str());
        return false;
    }
    h.value = std::move(out);
    return true;
}

// The names of property objects (nulls skipped).
std::list<std::string> namesOf(const std::list<const ApplProperty*>& properties);

}  // namespace versioned
