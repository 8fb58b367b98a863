// One property of a subclient, looked up also at the subclient policy the
// subclient is associated with. Names are compared with their checksum too,
// as the property tables are indexed; they go inside N'...' through
// krdb::sqlText.
#include "entities/SCInterfaceDB.h"
#include "foundation/BasicConversion.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringConstants.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_SubClientProp.h"

unsigned int SCInterfaceDB::getProperty(unsigned long subclientId, std::string propName, std::string& value,
                                        long refTime, std::string& err, void* tran) {
    OperationFrame f("SCInterfaceDB::getProperty", tran, err, FrameOptions().hint6().success(nullptr));
    f.enter("called with subclientId [%d], propName [%s]", static_cast<int>(subclientId), propName.c_str());
    value.clear();
    if (int rc = f.begin()) return rc;
    unsigned long policyId = 0;
    {
        const std::string policy = krdb::sqlText("Associated subclient Policy");
        TableWrapper<APP_SubClientProp, APP_SubClientProp_t> t(f.name(), f.tran());
        t.setWhere("componentNameId = %lu AND modified = 0 AND  attrName = N'%s' AND cs_attrName = checksum(N'%s')",
                   subclientId, policy.c_str(), policy.c_str());
        int rc = f.fetchOnce(t, [&](const APP_SubClientProp_t& r) {
            BasicConversion::fromString(policyId, r.attrVal ? r.attrVal : "");
        });
        if (rc != 0 && rc != DB_NO_DATA) return static_cast<unsigned int>(rc);
    }
    value.clear();
    const std::string name = krdb::sqlText(propName);
    const int t32 = static_cast<int>(refTime);
    TableWrapper<APP_SubClientProp, APP_SubClientProp_t> t(f.name(), f.tran());
    if (policyId != 0 && refTime != 0)
        t.setWhere("componentNameId IN ( %lu, %lu)  AND ( created <= %d AND \t\t\t\t\t\t\t\t\t ( modified = 0 OR "
                   "modified > %d )) AND  attrName = N'%s' AND cs_attrName = checksum(N'%s')",
                   subclientId, policyId, t32, t32, name.c_str(), name.c_str());
    else if (policyId != 0)
        t.setWhere("componentNameId IN ( %lu, %lu) AND modified = 0 AND  attrName = N'%s' AND cs_attrName = "
                   "checksum(N'%s')",
                   subclientId, policyId, name.c_str(), name.c_str());
    else if (refTime != 0)
        t.setWhere("componentNameId = %lu  AND ( created <= %d AND \t\t\t\t\t\t\t\t\t ( modified = 0 OR modified > %d "
                   ")) AND  attrName = N'%s' AND cs_attrName = checksum(N'%s')",
                   subclientId, t32, t32, name.c_str(), name.c_str());
    else
        t.setWhere("componentNameId = %lu AND modified = 0 AND  attrName = N'%s' AND cs_attrName = checksum(N'%s')",
                   subclientId, name.c_str(), name.c_str());
    t.setOrderBy("id");
    int rc = f.fetchOnce(t, [&](const APP_SubClientProp_t& r) { value = r.attrVal ? r.attrVal : ""; });
    if (rc == DB_NO_DATA) rc = 0;
    return static_cast<unsigned int>(f.end(rc));
}
