// Removal by name from a name/value property table whose current rows carry
// modified = 0 (the client and extended property stores).
#pragma once
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include <ctime>
#include <string>
#include <vector>

// Ends the current row of each name among the rows the `owner` condition
// selects: with preservePIT it is retired at the call's time, otherwise
// deleted; nPrefix compares the names as N'...'. A name without a current
// row is no error. `retireTraced`: whether a retirement is traced as a
// logical deletion. *changeFlags becomes `changed` once a name has been
// passed. 0, or the failing code with the table's error text in f.err().
template <class Tbl, class Row>
int endCurrentRowsByName(OperationFrame& f, const std::string& owner, const std::vector<std::string>& names,
                         bool nPrefix, bool preservePIT, bool retireTraced, int* changeFlags, int changed) {
    TableWrapper<Tbl, Row> t(f.name(), f.tran());
    if (changeFlags) *changeFlags = 0;
    const int now = static_cast<int>(time(nullptr));
    for (const std::string& name : names) {
        const std::string quoted = krdb::sqlText(name);
        if (nPrefix)
            t.setWhere("%s AND attrName = N'%s' AND modified = 0", owner.c_str(), quoted.c_str());
        else
            t.setWhere("%s AND attrName = '%s' AND modified = 0", owner.c_str(), quoted.c_str());
        int rc = preservePIT ? t.rowUpdate("modified = %d", now) : t.rowDelete(nullptr);
        if (rc != 0 && rc != DB_NO_DATA) {
            f.err() = t.getErrorString();
            return rc;
        }
        if (retireTraced)
            f.traceAt(9, "Logically deleted property [%s] at time [%d]", name.c_str(), now);
        else
            f.traceAt(9, "Deleted property [%s] at time [%d]", name.c_str(), now);
        if (changeFlags) *changeFlags = changed;
    }
    return 0;
}
