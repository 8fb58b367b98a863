// Stand-in helper of the application library's entity classes: stores one
// setting as the current row of a versioned property table (APP_SubClientProp,
// APP_InstanceProp: owner id, name, type, value; created; modified 0 while
// current). Shared by the subclient and instance stand-ins.
#pragma once
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"
#include "foundation/SqlSafe.h"

#include <cstring>
#include <ctime>
#include <string>

namespace app {

// Property types of the settings: a text, a flag ('0'/'1') and a number.
constexpr int kTextProperty = 1;
constexpr int kFlagProperty = 2;
constexpr int kNumberProperty = 7;

// Nothing when the owner's current `name` already holds `value` with `type`;
// else its current row is retired and a new one added, both stamped with the
// present time. 0 or the database layer's code. `tran` is a DBtran* or null;
// on null the write runs inside the thread's open transaction (if any), so
// the read that decides it looks there too (isolation 4).
template <class Table>
int writeCurrentProperty(unsigned long ownerId, const char* name, int type, const std::string& value, void* tran) {
    DBtran* t = static_cast<DBtran*>(tran);
    const std::string quotedName = krdb::sqlText(name);
    Table current(t);
    if (!t) current.setIsolationType(4);
    current.setWhere("componentNameId = %lu AND attrName = N'%s' AND modified = 0", ownerId, quotedName.c_str());
    int rc = getOneRow(&current, false, -1, 0);
    if (rc == 0 || rc == DB_MULTIPLE_ROWS) {
        const char* stored = current.getDataPtr()->attrVal;
        if (rc == 0 && stored && value == stored && current.getDataPtr()->attrType == type) return 0;
    } else if (rc != DB_NO_DATA) {
        return rc;
    }
    const long long now = static_cast<long long>(time(nullptr));
    if (rc != DB_NO_DATA) {
        rc = current.rowUpdate("modified = %lld", now);
        if (rc != 0) return rc;
    }
    Table added(t);
    auto* r = added.getDataPtr();
    r->componentNameId = static_cast<int>(ownerId);
    std::strncpy(r->attrName, name, sizeof r->attrName - 1);
    r->attrType = type;
    r->attrVal = new char[value.size() + 1];
    std::memcpy(r->attrVal, value.c_str(), value.size() + 1);
    r->created = now;
    r->modified = 0;
    return added.rowInsert(true);
}

}  // namespace app
