// Extended properties of a node of the entity tree (the five ids of an
// application id, zeros included) in APP_ExtendedProperties: read current or
// as of a time, stored with an MD5 digest so that an unchanged value costs
// one read and no write, and removed by property object or by name. With
// preservePIT a change retires the current row at the call's time and a new
// row starts at that same time; without it the current row is rewritten or
// deleted in place. Each runs in the one operation frame; names and values
// placed in quoted literals are quoted.
#include "catalog/AdaptersInterfaceDB.h"

#include "applib/ApplProperty.h"
#include "db/layer/DBclaim.h"
#include "foundation/CurrentPropertyRows.h"
#include "foundation/OperationFrame.h"
#include "foundation/PropCallBack.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"
#include "util/Format.h"
#include "util/Md5Digest.h"

#include "Db/Tbl/APP_ExtendedProperties.h"

#include <ctime>
#include <vector>

namespace {

using ExtProps = TableWrapper<APP_ExtendedProperties, APP_ExtendedProperties_t>;

const int kChanged = 4096;
// attrName holds at most this many bytes.
const size_t kMaxNameBytes = 128;

#define KR_EXT_IDS "clientId = %lu AND appTypeId = %lu AND instance = %lu AND backupSet = %lu AND subclientId = %lu"
#define KR_EXT_ID_ARGS(a)                                                                               \
    static_cast<unsigned long>((a).clientId), static_cast<unsigned long>((a).appTypeId),                 \
        static_cast<unsigned long>((a).instanceId), static_cast<unsigned long>((a).backupSetId),        \
        static_cast<unsigned long>((a).subclientId)

void traceIds(OperationFrame& f, const AppIdInfo& a) {
    f.enter("called with clientId [%d]: appTypeId [%d]: instanceId [%d]: backupSetId [%d]: subclientId [%d]",
            static_cast<int>(a.clientId), static_cast<int>(a.appTypeId), static_cast<int>(a.instanceId),
            static_cast<int>(a.backupSetId), static_cast<int>(a.subclientId));
}

std::string digestOf(const std::string& value) {
    char md5[33];
    build_MD5_msg(value.c_str(), md5, sizeof md5);
    return md5;
}

// Ends the current rows of the names; nPrefix: the names compared as N'...'.
unsigned int removeByNames(const char* tag, const AppIdInfo& appId, const std::vector<std::string>& names,
                           bool nPrefix, bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    return OperationFrame::run(tag, tran, err, FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        traceIds(f, appId);
        if (int rc = f.begin()) return rc;
        const std::string owner = platform::format(KR_EXT_IDS, KR_EXT_ID_ARGS(appId));
        if (int rc = endCurrentRowsByName<APP_ExtendedProperties, APP_ExtendedProperties_t>(
                f, owner, names, nPrefix, preservePIT, preservePIT, changeFlags, kChanged))
            return rc;
        return f.end(0);
    });
}

}  // namespace

unsigned int AdaptersInterfaceDB::getProperties(const AppIdInfo& appId, long refTime, std::string& err,
                                                PropCallBack* callback, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getProperties", tran, err, FrameOptions().success(kCompletedNoPeriod));
    traceIds(f, appId);
    if (int rc = f.begin()) return rc;
    ExtProps t(f.name(), f.tran());
    if (refTime == 0)
        t.setWhere(KR_EXT_IDS " AND modified = 0", KR_EXT_ID_ARGS(appId));
    else
        t.setWhere(KR_EXT_IDS " AND ( created <= %ld AND ( modified = 0 OR modified > %ld ))", KR_EXT_ID_ARGS(appId),
                   refTime, refTime);
    int rc = f.fetchAll(t, [&](const APP_ExtendedProperties_t& r) {
        const std::string name = r.attrName;
        const std::string value = r.attrVal ? r.attrVal : "";
        callback->getPropertiesCallback(name, static_cast<unsigned long>(static_cast<long>(r.attrType)), value, 0);
        f.traceAt(10, "Found prop [%s] with value [%s]", name.c_str(), value.c_str());
    });
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::setProperties(const AppIdInfo& appId, const std::list<const ApplProperty*>& props,
                                                bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    return OperationFrame::run("AdaptersInterfaceDB::setProperties()", tran, err, FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        traceIds(f, appId);
        if (int rc = f.begin()) return rc;
        // The binding itself, without an access template: a failure's text is
        // the database layer's for its code.
        APP_ExtendedProperties b(f.tran());
        if (changeFlags) *changeFlags = 0;
        const int now = static_cast<int>(time(nullptr));
        for (const ApplProperty* prop : props) {
            const std::string& name = prop->getName();
            const std::string& value = prop->getValue();
            const int type = prop->getType();
            if (name.size() > kMaxNameBytes) {
                // A cut name would never match its own row again: refused whole.
                err = "Property name [" + name + "] is longer than 128 characters";
                return DB_ERR_CONSTRAINT;
            }
            const std::string digest = digestOf(value);
            const std::string quoted = krdb::sqlText(name);
            b.setWhere(KR_EXT_IDS " AND attrName = N'%s' AND modified = 0", KR_EXT_ID_ARGS(appId), quoted.c_str());
            bool exists = false;
            bool unchanged = false;
            std::string oldValue;
            int rc = f.fetchOnce(b, [&](const APP_ExtendedProperties_t& r) {
                exists = true;
                oldValue = r.attrVal ? r.attrVal : "";
                unchanged = digest == r.MD5;
            });
            if (rc != 0 && rc != DB_NO_DATA) return rc;
            if (unchanged) continue;
            if (exists && preservePIT) {
                rc = b.rowUpdate("modified = %d", now);
                if (rc != 0 && rc != DB_NO_DATA) {
                    err = b.getErrorStr(rc);
                    return rc;
                }
                f.traceAt(9, "Logically deleted property [%s] at time [%d]", name.c_str(), now);
            }
            if (!exists) {
                // No current row of the name: another writer may be adding
                // one now. The application id's claim makes the later of two
                // wait and run again (a row that exists conflicts by itself).
                std::string why;
                rc = krdb::claimForTransaction(*f.tran(), "APP_ExtendedProperties:" + platform::format(KR_EXT_IDS, KR_EXT_ID_ARGS(appId)), why);
                if (rc != 0) {
                    err = why;
                    return rc;
                }
            }
            if (!exists || preservePIT) {
                APP_ExtendedProperties_t* r = b.getDataPtr();
                r->clientId = static_cast<int>(appId.clientId);
                r->appTypeId = static_cast<int>(appId.appTypeId);
                r->instance = static_cast<int>(appId.instanceId);
                r->backupSet = static_cast<int>(appId.backupSetId);
                r->subclientId = static_cast<int>(appId.subclientId);
                r->attrType = type;
                copyToField(r->attrName, name);
                delete[] r->attrVal;
                r->attrVal = new char[value.size() + 1];
                value.copy(r->attrVal, value.size());
                r->attrVal[value.size()] = '\0';
                copyToField(r->MD5, digest);
                r->created = now;
                r->modified = 0;
                if (!exists) r->ccpId = 0;  // a replacing row keeps the retired row's ccpId
                rc = b.rowInsert(true);
                if (rc != 0) {
                    err = b.getErrorStr(rc);
                    return rc;
                }
                f.traceAt(9, "Created new property [%s] at time [%d]", name.c_str(), now);
            } else {
                rc = b.rowUpdate("attrType = %d, attrVal = N'%s', MD5 = '%s' ", type, krdb::sqlText(value).c_str(),
                                 digest.c_str());
                if (rc != 0 && rc != DB_NO_DATA) {
                    err = b.getErrorStr(rc);
                    return rc;
                }
                f.traceAt(9, "Changed property [%s] from [%s] to [%s]", name.c_str(), oldValue.c_str(), value.c_str());
            }
            if (changeFlags) *changeFlags = kChanged;
        }
        return f.end(0);
    });
}

unsigned int AdaptersInterfaceDB::removeProperties(const AppIdInfo& appId, const std::list<const ApplProperty*>& props,
                                                   bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    std::vector<std::string> names;
    for (const ApplProperty* p : props) names.push_back(p->getName());
    return removeByNames("AdaptersInterfaceDB::removeProperties", appId, names, true, preservePIT, err, tran,
                         changeFlags);
}

unsigned int AdaptersInterfaceDB::removeProperties(const AppIdInfo& appId, const std::list<std::string>& names,
                                                   bool preservePIT, std::string& err, void* tran, int* changeFlags) {
    return removeByNames("AdaptersInterfaceDB::removeProperties", appId,
                         std::vector<std::string>(names.begin(), names.end()), false, preservePIT, err, tran,
                         changeFlags);
}
