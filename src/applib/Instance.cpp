// Bodies of the instance entity stand-in's sinks.
#include "applib/Instance.h"

#include "Db/Tbl/APP_InstanceName.h"
#include "foundation/AppConstants.h"

#include "Db/Tbl/APP_InstanceProp.h"
#include "applib/CurrentPropertyRow.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"

int Instance::getPropertiesCallback(std::string name, unsigned long type, std::string value,
                                    unsigned long id) {
    return addToPropCache(name, static_cast<int>(type), value, static_cast<int>(id));
}

// Packs the four values into one ApplProperty, the form in which the cache takes an update.
int Instance::getPropertiesCallbackUpdate(std::string name, unsigned long type, std::string value,
                                          unsigned long id, bool /*flag*/) {
    return updatePropCache(ApplProperty(name, static_cast<int>(type), value, static_cast<int>(id)));
}

void Instance::initContentCallback(unsigned long id, std::string text) {
    addToContentCache(static_cast<int>(id), text);
}

// Turns the flag into one of the two mode calls of the content cache base.
void Instance::SetCaseSensitive(bool caseSensitive) {
    if (caseSensitive) setContentCaseSensitive();
    else setContentCaseInsensitive();
}

int Instance::initContent(void* /*tran*/, bool /*withProperties*/, bool /*refresh*/) {
    return 0;
}

// A missing property comes back as DB_NO_DATA, not as success, so each caller picks its own
// default; `value` is written only when a row was read.
int Instance::readCurrentProperty(const char* name, std::string& value, void* tran) const {
    APP_InstanceProp props(static_cast<DBtran*>(tran));
    props.setWhere("componentNameId = %lu AND attrName = '%s' AND modified = 0", m_instanceId, name);
    int rc = getOneRow(&props, false, -1, 0);
    // Several current rows still count as an answer, taken from the row held in `props`.
    if (rc != 0 && rc != DB_MULTIPLE_ROWS) return rc;
    const char* text = props.getDataPtr()->attrVal;
    // A null column becomes an empty text, since a std::string must not be assigned a null
    // pointer.
    value = text ? text : "";
    return 0;
}

int Instance::isVMInstance(bool& isVM, void* tran) {
    std::string value;
    int rc = readCurrentProperty(kVMInstanceProperty, value, tran);
    // 100 is the answer for a property that is not recorded; it is turned into a plain false so
    // callers see only real failures as non-zero.
    if (rc == 100) {
        isVM = false;
        return 0;
    }
    if (rc == 0) isVM = value == "1";
    return rc;
}

int Instance::writeProperty(const char* name, int type, const std::string& value, void* tran) {
    return app::writeCurrentProperty<APP_InstanceProp>(m_instanceId, name, type, value, tran);
}

int Instance::getIgnoreOrvaneOperationRules(bool& flag, void* tran) {
    std::string value;
    int rc = readCurrentProperty(KR_PROP_IGNORE_ORVANE_OP_RULES.c_str(), value, tran);
    if (rc == DB_NO_DATA) {
        flag = false;
        return 0;
    }
    // Just the exact text "1" sets the flag; "0", "01" or an empty value gives false.
    if (rc == 0) flag = value == "1";
    return rc;
}

// Here only 0 counts as success: unlike in readCurrentProperty, DB_MULTIPLE_ROWS is returned as a
// code and `name` stays as it was.
int Instance::getInstanceName(std::string& name, void* tran) const {
    APP_InstanceName row(static_cast<DBtran*>(tran));
    row.setWhere("id = %lu", m_instanceId);
    int rc = getOneRow(&row, false, -1, 0);
    if (rc == 0) name = row.getDataPtr()->name;
    return rc;
}
