// The facade's read and write of one component property in the generic
// versioned store APP_ComponentProp. A property has one current row
// (modified = 0) per key, or per key and value when written by value; a
// change keeps the row's id, and with history the superseded values first go
// into a new row closed at the time of the change. The row valid at time t
// has created <= t and (modified = 0 or modified > t). Texts inside N'...'
// have their quotes doubled; times are compared as 64-bit numbers.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_ComponentProp.h"
#include "Db/Tbl/DMSSearchServerCoreInfo.h"
#include "features/clouds/CloudCores.h"

#include <ctime>

namespace {

// Property 1 is a cloud of an Orvane: its row is found by its own id.
constexpr unsigned long kCloudProperty = 1;
// A 64-bit count of a search-server client, taken from its core when the
// core reports one.
constexpr unsigned long kSearchServerCount = 1002;
// A text of a cloud; an analytics cloud without a row reads "Analytics 1.0".
constexpr unsigned long kCloudText = 1014;
constexpr const char* kAnalyticsText = "Analytics 1.0";
// Clouds are found by name among those of Orvane 2.
constexpr unsigned long kCloudOwner = 2;

bool isLongType(int dataType) { return dataType >= PROPERTY_LONG_FIRST && dataType <= PROPERTY_LONG_LAST; }
bool isLongLongType(int dataType) {
    return dataType >= PROPERTY_LONGLONG_FIRST && dataType <= PROPERTY_LONGLONG_LAST;
}

}  // namespace

unsigned int AdaptersInterfaceDB::getComponentProp(unsigned long propertyTypeId, ComponentTypeEnum componentType,
                                                   unsigned long componentId, PROPERTY_ENUM, unsigned long& longVal,
                                                   long long& longlongVal, std::string& stringVal, unsigned long& id,
                                                   unsigned long atTime, std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getComponentProp", tran, err,
                     FrameOptions().level(7).success(kCompletedNoPeriod));
    const unsigned long type = static_cast<unsigned long>(componentType);
    f.enter("called with propertyTypeId [%lu], componentType [%d], componentId [%lu]", propertyTypeId,
            static_cast<int>(componentType), componentId);
    if (int rc = f.begin()) return rc;

    TableWrapper<APP_ComponentProp, APP_ComponentProp_t> t(f.name(), f.tran());
    const long long at = static_cast<long long>(atTime);
    const bool byName = propertyTypeId == kCloudProperty && componentType == COMPONENT_ORVANE &&
                        componentId == kCloudOwner && !stringVal.empty();
    if (byName && atTime == 0)
        t.setQueryParams("componentType = %lu AND componentId = %lu  AND propertyTypeId = %lu AND stringVal = N'%s' "
                         "AND modified =0",
                         type, componentId, propertyTypeId, krdb::sqlText(stringVal).c_str());
    else if (byName)
        t.setQueryParams("componentType = %lu AND componentId = %lu  AND propertyTypeId = %lu AND stringVal = N'%s' "
                         "AND (created <= %lld AND  ( modified = 0 OR modified > %lld ) )",
                         type, componentId, propertyTypeId, krdb::sqlText(stringVal).c_str(), at, at);
    else if (atTime == 0)
        t.setQueryParams("componentType = %lu AND componentId = %lu  AND propertyTypeId = %lu AND modified =0", type,
                         componentId, propertyTypeId);
    else
        t.setQueryParams("componentType = %lu AND componentId = %lu  AND propertyTypeId = %lu AND (created <= %lld "
                         "AND  ( modified = 0 OR modified > %lld ) )",
                         type, componentId, propertyTypeId, at, at);

    // The count a search server's core reports stands for the stored one,
    // unless its core belongs to a cloud listed in DMSCloud or counts 0.
    long long coreCount = 0;
    if (propertyTypeId == kSearchServerCount && componentType == COMPONENT_SEARCH_CLOUD && componentId != 0) {
        DMSSearchServerCoreInfo core(f.tran());
        core.setWhere("clientId = %lu AND CloudId NOT IN (select CloudId from DMSCloud WITH (NOLOCK))", componentId);
        const std::string kept = err;
        f.getOneRow(core, [&](const DMSSearchServerCoreInfo_t& r) {
            coreCount = static_cast<long long>(r.CollectionSize) + static_cast<long long>(r.failedItems);
        });
        err = kept;  // a core that cannot be read leaves the stored count
    }

    longVal = 0;
    longlongVal = 0;
    stringVal.clear();
    int rc = f.fetchOnce(t, [&](const APP_ComponentProp_t& r) {
        longVal = static_cast<unsigned long>(static_cast<long>(r.longVal));
        longlongVal = propertyTypeId == kSearchServerCount && coreCount != 0 ? coreCount
                                                                            : static_cast<long long>(r.longlongVal);
        id = static_cast<unsigned long>(static_cast<long>(r.id));
        stringVal = r.stringVal ? r.stringVal : "";
    });
    if (rc == DB_NO_DATA && propertyTypeId == kCloudText) {
        int code = 0;
        const int n = clouds::countAnalyticsCores(f.tran(), componentId, code, err);
        if (n == -1) {
            rc = code;
        } else {
            rc = DB_SUCCESS;
            if (n > 0) stringVal = kAnalyticsText;
        }
    }
    if (rc == DB_NO_DATA) rc = static_cast<int>(kNotFound);
    return f.end(rc);
}

unsigned int AdaptersInterfaceDB::setComponentProp(unsigned long& id, unsigned long propertyTypeId,
                                                   ComponentTypeEnum componentType, const unsigned long& componentId,
                                                   PROPERTY_ENUM dataType, bool keepHistory, unsigned long longVal,
                                                   long long longlongVal, const std::string& stringVal,
                                                   std::string& err, bool matchByValue, void* tran) {
    const long long now = static_cast<long long>(time(nullptr));
    return OperationFrame::run("AdaptersInterfaceDB::setComponentProp", tran, err,
                               FrameOptions().writes().level(7).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        const unsigned long type = static_cast<unsigned long>(componentType);
        // Matching by value needs the data type's value column; without one the
        // call is refused before anything is read or written.
        if (matchByValue && dataType != PROPERTY_STRING && !isLongType(dataType) && !isLongLongType(dataType)) {
            err = "No value column to match for data type [" + std::to_string(static_cast<int>(dataType)) + "]";
            f.error("%s", err.c_str());
            return kComponentPropNoValueColumn;
        }
        if (int rc = f.begin()) return rc;

        TableWrapper<APP_ComponentProp, APP_ComponentProp_t> t(f.name(), f.tran());
        if (matchByValue && dataType == PROPERTY_STRING)
            t.setQueryParams("componentType = %lu AND componentId = %lu  AND propertyTypeId = %lu AND stringVal = N'%s' "
                             "AND modified =0",
                             type, componentId, propertyTypeId, krdb::sqlText(stringVal).c_str());
        else if (matchByValue && isLongType(dataType))
            // Compared as stored: cut to 32 bits, signed.
            t.setQueryParams("componentType = %lu AND componentId = %lu  AND propertyTypeId = %lu AND longVal = %d AND "
                             "modified =0",
                             type, componentId, propertyTypeId, static_cast<int>(longVal));
        else if (matchByValue)
            t.setQueryParams("componentType = %lu AND componentId = %lu  AND propertyTypeId = %lu AND longlongVal = %lld "
                             "AND modified =0",
                             type, componentId, propertyTypeId, longlongVal);
        else if (propertyTypeId == kCloudProperty)
            t.setQueryParams("componentType = %lu AND Id = %lu  AND propertyTypeId = %lu AND modified =0", type,
                             componentId, propertyTypeId);
        else
            t.setQueryParams("componentType = %lu AND componentId = %lu  AND propertyTypeId = %lu AND modified =0", type,
                             componentId, propertyTypeId);

        bool found = false;
        APP_ComponentProp_t current;
        int rc = f.fetchOnce(t, [&](const APP_ComponentProp_t& r) {
            current = r;
            found = true;
        });
        if (rc != 0 && rc != DB_NO_DATA) return rc;

        APP_ComponentProp* b = t.getCursor();
        APP_ComponentProp_t* row = b->getDataPtr();
        // A failed write answers its code with the layer's text (a conflict
        // lost: the busy code, which runs the operation again).
        auto failed = [&](int rc, const char* what) -> unsigned int {
            err = std::string("Component property [") + std::to_string(propertyTypeId) + "] " + what +
                  " failed: " + b->getErrorStr(rc);
            f.error("%s", err.c_str());
            return static_cast<unsigned int>(rc);
        };
        const int value32 = static_cast<int>(longVal);
        if (!found) {
            row->id = 0;
            row->componentType = static_cast<int>(type);
            row->componentId = static_cast<int>(componentId);
            row->propertyTypeId = static_cast<int>(propertyTypeId);
            row->dataType = static_cast<int>(dataType);
            row->longVal = value32;
            row->longlongVal = longlongVal;
            setHeapText(row->stringVal, stringVal);
            row->created = now;
            row->modified = 0;
            if (int ins = b->rowInsert(false)) return failed(ins, "insert");
            id = static_cast<unsigned long>(static_cast<long>(row->id));
            return f.end(0);
        }

        if (keepHistory) {
            const std::string oldText = current.stringVal ? current.stringVal : "";
            if (oldText == stringVal && current.longVal == value32 && current.longlongVal == longlongVal) {
                id = static_cast<unsigned long>(static_cast<long>(current.id));
                return f.end(0);
            }
            // The superseded values, closed now, in a row of their own.
            *row = current;
            row->modified = now;
            if (int ins = b->rowInsert(false)) return failed(ins, "insert of the superseded values");
        }
        *row = current;
        row->created = now;
        row->modified = 0;
        row->longVal = value32;
        row->longlongVal = longlongVal;
        setHeapText(row->stringVal, stringVal);
        if (int upd = b->rowUpdate()) return failed(upd, "update");
        id = static_cast<unsigned long>(static_cast<long>(current.id));
        return f.end(0);
    });
}
