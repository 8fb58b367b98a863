// Global parameters (versioned rows of QVGlobalParam, written through
// AppInsertGlobalParam) and the per-agent-type settings kept as columns of
// APP_wLAType. Every operation runs in the one operation frame.
#include "entities/clients/GlobalParamInterfaceDB.h"

#include "applib/ApplProperty.h"
#include "db/layer/DBchanges.h"
#include "event/EvEventWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/TableWrapper.h"

#include "Db/HBView/AppGlobalParam.h"
#include "Db/Proc/AppInsertGlobalParam.h"
#include "Db/Tbl/APP_wLAType.h"
#include "Db/Tbl/QVGlobalParam.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace {

// getProperty, getPropertyOld and the cache trace share this tag, so the tag alone does not tell
// which of them wrote a line.
const char* const kGetTag = "GlobalParamInterfaceDB::getProperty()";
const char* const kSetTag = "GlobalParamInterfaceDB::setProperty()";
const char* const kRemoveTag = "GlobalParamInterfaceDB::removeProperty";
const char* const kAppTag = "GlobalParamInterfaceDB::getAppProperty()";
const char* const kDisableGeoLocation = "DisableGeoLocation";

// The one cached parameter, kept under the lock with the change epoch it
// was read at: served while the epoch stays, read again once it moved
// (another process or host may have changed it).
struct GeoLocationCache {
    // Guards the three fields below; every reader and writer of them takes it first.
    std::mutex lock;
    bool cached = false;
    std::string value;
    // Holds the epoch sampled before the database read, so a change that lands while the read runs
    // already makes the entry out of date.
    uint64_t epoch = 0;
};
// The function-local static is built on the first call, and C++ makes that construction
// thread-safe, so callers need no set-up order.
GeoLocationCache& geoCache() {
    static GeoLocationCache c;
    return c;
}

// The per-agent-type settings: column, and whether the agent type's group
// row (rather than the type's own) is read.
struct AppSetting {
    const char* column;
    bool fromGroup;
};
// Position in the table is the propType less one: 7 gives settings[6], chunkSizeMB, read from the
// group row. The switch in appSettingValue follows the same numbering, so a new setting must be
// added in both places and to the range check.
const AppSetting* appSetting(unsigned long propType) {
    static const AppSetting settings[] = {
        {"priority", true},        {"caseSensitivity", false}, {"dirOrder", false},     {"dirDelim", false},
        {"updateRecoSec", true},   {"updateIntervalSec", true}, {"chunkSizeMB", true}, {"isCWEjobValid", false},
    };
    // Zero has to be refused before the subtraction, because propType is unsigned and 0 - 1 would
    // wrap to a huge index. Callers get a null pointer for an unknown type and must test it.
    if (propType < 1 || propType > 8) return nullptr;
    return &settings[propType - 1];
}
// Default stands for type 8, since getAppProperty calls this only once appSetting has accepted the
// number. That column alone is turned into text here; the others are returned as the row holds
// them.
std::string appSettingValue(const APP_wLAType_t& r, unsigned long propType) {
    switch (propType) {
        case 1: return r.priority;
        case 2: return r.caseSensitivity;
        case 3: return r.dirOrder;
        case 4: return r.dirDelim;
        case 5: return r.updateRecoSec;
        case 6: return r.updateIntervalSec;
        case 7: return r.chunkSizeMB;
        default: return std::to_string(r.isCWEjobValid);
    }
}

// asked: the change epoch taken before the value was read; a value kept
// from as late a read stays.
void cacheGeoLocation(const std::string& name, const std::string& value, uint64_t asked) {
    // Callers pass every name through here, so the filter keeps other parameters out of the single
    // cache slot.
    if (name != kDisableGeoLocation) return;
    GeoLocationCache& c = geoCache();
    std::lock_guard<std::mutex> hold(c.lock);
    // Two readers can finish out of order. If one that asked at epoch 12 has stored its value, a
    // slower one that asked at 11 returns here and cannot put the older value back; one that asked
    // at 13 replaces it.
    if (c.cached && c.epoch >= asked) return;
    EvEventWrapper::DebugSrc(kGetTag, "Caching propName [%s] with value [%s]", name.c_str(), value.c_str());
    c.value = value;
    c.cached = true;
    c.epoch = asked;
}

// Deletes every row of one name; the two removeProperty forms differ only in
// their trace lines and levels.
unsigned int removeRows(const std::string& name, std::string& err, int level, const char* done, OperationFrame& f) {
    if (int rc = f.begin()) return rc;
    TableWrapper<QVGlobalParam, QVGlobalParam_t> t(f.name(), f.tran());
    // The name goes into a quoted SQL literal, so it passes through sqlText first. There is no
    // condition on modified, which is why history rows go along with the current one.
    t.setWhere("name = N'%s'", krdb::sqlText(name).c_str());
    int rc = t.rowDelete(nullptr);
    // 100 means no row matched. Removing an absent name is not an error: it goes on to the commit,
    // and the caller gets the commit's result instead of 100.
    if (rc != 0 && rc != 100) {
        err = t.getErrorString();
        return rc;
    }
    rc = f.commit();
    f.traceAt(level, "%s", done);
    return rc;
}

}  // namespace

namespace globalparam {
// The epoch may stay as it is, because both the lookup and the store test the cached flag before
// they compare epochs.
void resetCacheForTests() {
    GeoLocationCache& c = geoCache();
    std::lock_guard<std::mutex> hold(c.lock);
    c.cached = false;
    c.value.clear();
}
}  // namespace globalparam

GlobalParamInterfaceDB::GlobalParamInterfaceDB() {}

GlobalParamInterfaceDB::~GlobalParamInterfaceDB() {}

unsigned int GlobalParamInterfaceDB::getProperty(const std::string& name, std::string& value, std::string& err,
                                                 long refTime, void* tran) {
    OperationFrame f(kGetTag, tran, err, FrameOptions().level(10).success(nullptr));
    f.enter("called with propName [%s]", name.c_str());
    // Sampled before the cache test and before the query. Taken after the query, it could label an
    // old value with a newer epoch, and the cache would go on serving it. Other names are not
    // cached and skip the call.
    const uint64_t asked = name == kDisableGeoLocation ? krdb::changeEpoch() : 0;
    if (name == kDisableGeoLocation) {
        GeoLocationCache& c = geoCache();
        std::lock_guard<std::mutex> hold(c.lock);
        // A hit returns before begin() and the query, so it costs no database read. An entry from
        // any other epoch falls through to the table.
        if (c.cached && c.epoch == asked) {
            value = c.value;
            f.traceAt(7, "Returning cached value. propName [%s] has value [%s]", name.c_str(), value.c_str());
            return 0;
        }
    }
    // Only writes a trace line; the lookup goes on as for any other name.
    if (name == "Windows FS Exclude Filters") EvEventWrapper::DebugSrc(kGetTag, "Trap for [%s] hit", name.c_str());
    if (int rc = f.begin()) return rc;
    TableWrapper<QVGlobalParam, QVGlobalParam_t> t(f.name(), f.tran());
    // Cleared after begin() succeeds, so a missing row leaves an empty value, while a failed
    // begin() leaves the caller's string untouched.
    value.clear();
    const std::string quoted = krdb::sqlText(name);
    // A retired row carries its retirement time in modified, so it is valid from created up to,
    // but not including, modified. A row created at 100 and retired at 200 matches refTime 150 but
    // not 200; a current row created at 200 matches from 200 on.
    if (refTime == 0)
        t.setWhere("name = N'%s' AND modified =0", quoted.c_str());
    else
        t.setWhere("name = N'%s' AND (created <= %ld AND  ( modified = 0 OR modified > %ld ) )", quoted.c_str(),
                   refTime, refTime);
    // A null value column is handed back as an empty string, with result 0 because the row exists.
    int rc = f.fetchOnce(t, [&](const QVGlobalParam_t& r) { value = r.value ? r.value : ""; });
    if (rc == 100) {
        cacheGeoLocation(name, value, asked);
        return rc;
    }
    if (rc != 0) return rc;
    rc = f.commit();
    f.traceAt(10, "successful. propName [%s] has value [%s]", name.c_str(), value.c_str());
    cacheGeoLocation(name, value, asked);
    return rc;
}

// Looks for the current row in the table first and falls back to the AppGlobalParam source only
// when there is none. Unlike getProperty it takes no reference time and neither reads nor fills
// the cache.
unsigned int GlobalParamInterfaceDB::getPropertyOld(const std::string& name, std::string& value, std::string& err,
                                                    void* tran) {
    OperationFrame f(kGetTag, tran, err, FrameOptions().level(10).success(nullptr));
    f.enter("called with propName [%s]", name.c_str());
    if (int rc = f.begin()) return rc;
    const std::string quoted = krdb::sqlText(name);
    {
        // The inner block ends this wrapper's life before the second one is made on the same
        // transaction.
        TableWrapper<QVGlobalParam, QVGlobalParam_t> t(f.name(), f.tran());
        value.clear();
        t.setWhere("name = N'%s' AND modified = 0", quoted.c_str());
        int rc = f.fetchOnce(t, [&](const QVGlobalParam_t& r) { value = r.value ? r.value : ""; });
        if (rc == 0) {
            f.traceAt(10, "property [%s] found with value [%s] in GlobalParamTable.", name.c_str(), value.c_str());
            return 0;
        }
        // Only "no row" leads to the fallback; any other code is a failure and ends the call.
        if (rc != 100) return rc;
    }
    TableWrapper<AppGlobalParam, AppGlobalParam_t> v(f.name(), f.tran());
    v.setWhere("name = N'%s'", quoted.c_str());
    int rc = f.fetchOnce(v, [&](const AppGlobalParam_t& r) { value = r.value; });
    if (rc != 0) return rc;
    rc = f.commit();
    f.traceAt(10, "successful. propName [%s] has value [%s]", name.c_str(), value.c_str());
    return rc;
}

// The insert procedure reports in two layers: rc says whether the call itself gave a row, and
// errCode in that row says whether the procedure accepted the write. Both must be 0 before the
// commit is reached. The cache is not touched here; getProperty notices changes through the epoch
// alone.
unsigned int GlobalParamInterfaceDB::setProperty(const ApplProperty& property, std::string& err, bool preservePIT,
                                                 void* tran) {
    return OperationFrame::run(kSetTag, tran, err, FrameOptions().writes().success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        if (int rc = f.begin()) return rc;
        SprocWrapper<AppInsertGlobalParam, AppInsertGlobalParam_t> p(f.name(), f.tran());
        p.getCursor()->setValues(preservePIT ? 1 : 0, 0, property.getName().c_str(), property.getValue().c_str());
        f.lastCallDecides("errCode");
        int errCode = 0;
        std::string errString;
        int rc = f.getOneRow(p, [&](const AppInsertGlobalParam_t& r) {
            errCode = r.errCode;
            errString = r.errString;
        });
        if (rc != 0) return rc;
        // The procedure may send text along with errCode 0. That text is only traced as
        // information, and err is replaced only on a real refusal.
        if (errCode != 0) err = errString;
        if (!errString.empty())
            EvEventWrapper::DebugSrc(f.name(), "%s: %s", errCode != 0 ? "Error" : "Info", errString.c_str());
        if (errCode != 0) return static_cast<unsigned int>(errCode);
        return f.commit();
    });
}

// Rows are matched by the property's name alone; its value appears in the trace but does not
// narrow the delete.
unsigned int GlobalParamInterfaceDB::removeProperty(const ApplProperty& property, std::string& err, void* tran) {
    return OperationFrame::run(kRemoveTag, tran, err, FrameOptions().writes().level(2).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called for property [%s], value [%s]", property.getName().c_str(), property.getValue().c_str());
        return removeRows(property.getName(), err, 2, "deleted row", f);
    });
}

unsigned int GlobalParamInterfaceDB::removeProperty(const std::string& name, std::string& err, void* tran) {
    return OperationFrame::run(kRemoveTag, tran, err, FrameOptions().writes().level(4).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with property [%s]", name.c_str());
        return removeRows(name, err, 4, "Row deleted", f);
    });
}

unsigned int GlobalParamInterfaceDB::getAppProperty(unsigned long appType, unsigned long propType,
                                                    std::string& value, std::string& err, void* tran) {
    OperationFrame f(kAppTag, tran, err, FrameOptions().level(10).success(nullptr));
    // The casts make the arguments match %d, since passing an unsigned long for it through a
    // variadic call is undefined.
    f.enter("called with appType [%d], propType [%d]", static_cast<int>(appType), static_cast<int>(propType));
    if (int rc = f.begin()) return rc;
    const AppSetting* setting = appSetting(propType);
    TableWrapper<APP_wLAType, APP_wLAType_t> t(f.name(), f.tran());
    // The group row's type is the AppGroup1 of the agent type's own row less 100000: an AppGroup1
    // of 100033 leads to the row of type 33.
    if (setting && setting->fromGroup)
        t.setWhere("[type] = ((SELECT [AppGroup1] FROM [APP_wLAType] WHERE TYPE = %ld) - 100000)",
                   static_cast<long>(appType));
    else
        t.setWhere("type = %ld", static_cast<long>(appType));
    int rc = f.fetchOnce(t, [&](const APP_wLAType_t& r) {
        // With an unknown propType the type's own row is still read, but value stays as the caller
        // passed it.
        if (setting) value = appSettingValue(r, propType);
    });
    if (rc != 0) return rc;
    rc = f.commit();
    f.traceAt(10, "successful. found propValue [%s]", value.c_str());
    return rc;
}

unsigned int GlobalParamInterfaceDB::setAppProperty(unsigned long appType, unsigned long propType,
                                                    const std::string& value, std::string& err, void* tran) {
    return OperationFrame::run(kAppTag, tran, err, FrameOptions().writes().level(8).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with appType [%d], propType [%d], propValue [%s]", static_cast<int>(appType),
                static_cast<int>(propType), value.c_str());
        if (int rc = f.begin()) return rc;
        const AppSetting* setting = appSetting(propType);
        TableWrapper<APP_wLAType, APP_wLAType_t> t(f.name(), f.tran());
        // Writes go to the type's own row even for the settings getAppProperty reads from the
        // group row, so a new priority shows there only for agent types whose group row is this
        // same row.
        t.setWhere("type = %ld", static_cast<long>(appType));
        // The column name goes into the statement unquoted and therefore comes from the fixed
        // settings table, never from the caller; the value is escaped by sqlText.
        int rc = t.rowUpdate("%s = '%s'", setting ? setting->column : "", krdb::sqlText(value).c_str());
        // No matching agent type (100) is let through to the commit like a successful update; no
        // row is added for it.
        if (rc != 0 && rc != 100) {
            err = t.getErrorString();
            return rc;
        }
        rc = f.commit();
        f.traceAt(8, "row created successfully");
        return rc;
    });
}
