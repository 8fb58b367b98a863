// The settings of a monitoring policy (rows of APP_MonitoringPolicyProp, one
// per policy, Orvane and name, changed in place), the names the reader
// answers from elsewhere, the typed reads and writes, and a policy's
// criteria as XML. The two password settings are stored strongly encrypted
// and read back in clear; their clear text is in no SQL text.
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "logmonitor/LogMonitorPropertyNames.h"

#include "Db/Tbl/APP_Criteria.h"
#include "Db/Tbl/APP_MonitorTemplateAssoc.h"
#include "Db/Tbl/APP_MonitoringPolicy.h"
#include "Db/Tbl/APP_MonitoringPolicyProp.h"
#include "Db/Tbl/APP_Orvane.h"
#include "Db/Tbl/APP_Template.h"
#include "applib/ApplProperty.h"
#include "foundation/RecordTextFit.h"
#include "db/layer/DBnames.h"
#include "event/EvDebug.h"
#include "foundation/BasicConversion.h"
#include "foundation/OperationFrame.h"
#include "foundation/PasswordForStorage.h"
#include "foundation/PasswordWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"
#include "xmlmsg/Messages.h"

#include <ctime>
#include <vector>

namespace {

using Settings = TableWrapper<APP_MonitoringPolicyProp, APP_MonitoringPolicyProp_t>;

// Written to attrType when a setting's row is first inserted. The readers do not look at it: the
// typed method called decides the conversion. A later update leaves it alone, so a setting first
// stored as text keeps 1 even if it is then written as an integer.
constexpr int kTextType = 1, kBooleanType = 2, kIntegerType = 7;

// The settings whose values are passwords: stored encrypted. The database
// answers whether the name asked is one of theirs, as the settings table
// compares attrName, since any spelling the table takes for a password
// setting's name reaches (or makes) a row that the exact name finds; on the
// server more spellings than case and trailing blanks (ignorable characters,
// full-width letters). 0, or the database's code with the frame's text.
int isPasswordSetting(OperationFrame& f, const std::string& name, bool& password) {
    // Starts at -1 for no match. Either password name gives an index of 0 or more, and which of
    // the two it was does not matter. Callers must look at the returned code before they use
    // password, since a failed query settles nothing.
    int which = -1;
    const int rc = krdb::whichNameInDatabase(
        f.tran(), name,
        {LM_MONITORING_REMOTE_MONITOR_USER_PASSWORD, LM_GLOBAL_MONITORING_POLICY_PASSWORD}, which,
        f.err());
    password = which >= 0;
    return rc;
}

// The clear text of a stored password setting; a value that does not
// decrypt is an older clear value and is given as it stands.
std::string clearValue(const char* stored) {
    // The stored text must not be null, because the fallback builds a std::string from it;
    // getProperties tests for null first. The clear text is copied into the result while pw still
    // exists.
    PasswordWrapper pw(stored);
    const char* clear = pw.decrypt();
    return clear ? std::string(clear) : std::string(stored);
}

// Read, existence check, update and delete all use this one filter, so they agree on which row a
// setting is. The format takes the policy id first and the Orvane id second, the reverse of the
// parameters.
void settingFilter(Settings& t, unsigned long orvaneId, unsigned int policyId, const std::string& name) {
    t.setWhere("MonitorPolicyId = %ld and orvaneId = %ld and attrName = '%s'", static_cast<long>(policyId),
               static_cast<long>(orvaneId), krdb::sqlText(name).c_str());
}

// A read through a template: the open's code with no error text; a fetch
// without a row or failing: its code with the template's text.
template <class W, class OnRow>
int readOne(OperationFrame& f, W& t, OnRow&& onRow) {
    // The callback runs only when a row arrives, so without one the caller's variable keeps its
    // value and the code alone tells that nothing was read.
    int rc = f.fetchOnce(t, std::forward<OnRow>(onRow));
    if (rc != 0 && f.failedStep() != OperationFrame::ReadStep::Open) f.err() = t.getErrorString();
    return rc;
}

// "Length of header": "0", then the header length of the policy's first
// linked template when its XML sets one. The code of the last row read.
int headerLength(OperationFrame& f, unsigned int policyId, std::string& value) {
    // Set first, so every way out leaves a number in the text. A caller must still look at the
    // code, because a missing link or template returns nonzero with this "0" in place.
    value = "0";
    APP_MonitorTemplateAssoc link(nullptr);
    link.setWhere("monitorPolicyId = %ld", static_cast<long>(policyId));
    int templateId = 0;
    int rc = f.getOneRow(link, [&](const APP_MonitorTemplateAssoc_t& r) { templateId = r.templateId; });
    if (rc != 0) return rc;
    APP_Template tmpl(nullptr);
    tmpl.setWhere("templateId = %d", templateId);
    std::string xml;
    // A null column becomes empty text, since assigning a null pointer to a std::string is
    // undefined.
    rc = f.getOneRow(tmpl, [&](const APP_Template_t& r) { xml = r.templateXML ? r.templateXML : ""; });
    if (rc != 0) return rc;
    LogMonitoring::TemplateXML t;
    // XML that does not parse, or that has no such field, is not an error: the value stays "0" and
    // the result is 0. With the field set to 12 the value becomes "12".
    if (t.unserialize(xml) == 0 && t.isSet(1, t.getTagID(), 0))
        BasicConversion::toString(static_cast<long long>(t.getint64(1, t.getTagID(), 0)), value);
    return 0;
}

// " Orvane GUID": the central server's GUID from the Orvane record 2.
int orvaneGuid(OperationFrame& f, std::string& value) {
    APP_Orvane orvane(nullptr);
    orvane.setIsolationType(4);
    orvane.setWhere("id = 2");
    return f.getOneRow(orvane, [&](const APP_Orvane_t& r) { value = r.hbGUID; });
}

}  // namespace

// Compares the name with the few that are answered elsewhere, and takes every other one from the
// settings table. Those comparisons are exact, so a name in another case goes to the settings
// table. setProperties has no such branch: a value written under one of the special names lands in
// the settings table and is not what this method gives back.
unsigned int LogMonitorInterfaceDB::getProperties(unsigned long orvaneId, unsigned int policyId,
                                                  const std::string& name, std::string& value,
                                                  std::string& errorText, void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::getProperties", tran, errorText,
                     FrameOptions().noGuard().success(nullptr).level(4).keepOpenError());
    f.enter("called with monitoringPolicyId [%ld] with property name %s ", static_cast<long>(policyId), name.c_str());
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    // Here the policy must also belong to the given Orvane; with another Orvane id no row is
    // found, even if the policy exists.
    if (name == LM_MONITORING_POLICY_NAME) {
        TableWrapper<APP_MonitoringPolicy, APP_MonitoringPolicy_t> t(f.name(), f.tran());
        t.setWhere("MonitorPolicyId = %ld and orvaneId = %ld", static_cast<long>(policyId),
                   static_cast<long>(orvaneId));
        return static_cast<unsigned int>(
            readOne(f, t, [&](const APP_MonitoringPolicy_t& r) { value = r.MonitorPolicyName; }));
    }
    // The typed readers pass a fresh local string, so through getLogMonitorPolicyStringProperty
    // the standing value is an empty text with code 0.
    if (name == LM_MONITORING_POLICY_IS_CHUNKQUEUE_FULL) return 0;  // the caller's value stands
    if (name == LM_MONITORING_POLICY_LENGTH_OF_HEADER) return static_cast<unsigned int>(headerLength(f, policyId, value));
    if (name == LM_MONITORING_ORVANE_HBGUID) return static_cast<unsigned int>(orvaneGuid(f, value));
    bool password = false;
    // Must come before the read, because the row callback uses the answer to choose between
    // decrypting and plain copying. If the question fails, the call ends here, so an encrypted
    // value is not handed out as if it were the setting.
    if (int rc = isPasswordSetting(f, name, password)) return static_cast<unsigned int>(rc);
    Settings t(f.name(), f.tran());
    settingFilter(t, orvaneId, policyId, name);
    // A row with a null value gives an empty text and code 0, while a missing row gives a nonzero
    // code. That is how a caller tells an empty setting from one never stored.
    return static_cast<unsigned int>(readOne(f, t, [&](const APP_MonitoringPolicyProp_t& r) {
        if (!r.attrVal)
            value.clear();
        else
            value = password ? clearValue(r.attrVal) : std::string(r.attrVal);
    }));
}

// Looks for the setting's row, then updates it or inserts a new one. Names are checked for length
// and for being a password before the table is touched. The value has no length check, since its
// column is heap text.
unsigned int LogMonitorInterfaceDB::setProperties(unsigned long orvaneId, unsigned int policyId,
                                                  const ApplProperty& property, std::string& errorText,
                                                  void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::setProperties", tran, errorText,
                     FrameOptions().noGuard().success(nullptr).level(4).keepOpenError());
    const std::string& name = property.getName();
    f.enter("called with monitoringPolicyId [%ld] with property name %s ", static_cast<long>(policyId), name.c_str());
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    if (!recordTextsFit(f, {{"attrName", &name, sizeof(APP_MonitoringPolicyProp_t::attrName)}}))
        return kRecordTextTooLong;
    // Starts as the value given and is replaced by the encrypted form for a password. From here on
    // only this string may go into SQL or the row, not property.getValue().
    std::string stored = property.getValue();
    bool password = false;
    if (int rc = isPasswordSetting(f, name, password)) return static_cast<unsigned int>(rc);
    // If encryption fails, the call ends before anything is written: the old value stays, and the
    // clear text does not reach the table.
    if (password && !encryptForStorage(f, property.getValue(), &PasswordWrapper::strongEncrypt, stored))
        return kPasswordError;
    const long long now = static_cast<long long>(std::time(nullptr));
    Settings t(f.name(), f.tran());
    settingFilter(t, orvaneId, policyId, name);
    bool found = false;
    // Only the presence of a row matters; its contents are not read. DB_NO_DATA leads to the
    // insert, but any other code must end the call, or a failed look-up would pass for a missing
    // row and could add a second one for the same setting.
    int rc = f.fetchOnce(t, [&](const APP_MonitoringPolicyProp_t&) { found = true; });
    if (rc != 0 && rc != DB_NO_DATA) return static_cast<unsigned int>(rc);
    if (found) {
        // Relies on the filter set before the look-up, which confines the update to this setting.
        // Only value and modification time change; attrType and created stay as first inserted.
        return static_cast<unsigned int>(
            t.rowUpdate("attrVal = N'%s', modified = %ld", krdb::sqlText(stored).c_str(), static_cast<long>(now)));
    }
    // Reached only when no row was found, so the key columns are filled in here with the same ids
    // and name that the filter uses. The next call then finds this row and updates it.
    APP_MonitoringPolicyProp_t* r = t.getDataPtr();
    r->orvaneId = static_cast<int>(orvaneId);
    r->monitorPolicyId = static_cast<int>(policyId);
    copyText(r->attrName, name);
    r->attrType = property.getType();
    setHeapText(r->attrVal, stored);
    r->created = now;
    r->modified = now;
    return static_cast<unsigned int>(t.rowInsert(true, &errorText));
}

// The value is assigned in every case. With DB_NO_DATA it is emptied, but the code still goes
// back, so a caller may treat a missing setting as empty or as an error.
unsigned int LogMonitorInterfaceDB::getLogMonitorPolicyStringProperty(unsigned long orvaneId, unsigned int policyId,
                                                                      std::string name, std::string& value,
                                                                      std::string& errorText, void* tran) {
    std::string text;
    unsigned int rc = getProperties(orvaneId, policyId, name, text, errorText, tran);
    value = rc == DB_NO_DATA ? std::string() : text;
    return rc;
}

// The value changes only when the read succeeds. A caller can therefore set a default first: with
// true in value and no row stored, it stays true and the code says why.
unsigned int LogMonitorInterfaceDB::getLogMonitorPolicyBooleanProperty(unsigned long orvaneId, unsigned int policyId,
                                                                       std::string name, bool& value,
                                                                       std::string& errorText, void* tran) {
    std::string text;
    unsigned int rc = getProperties(orvaneId, policyId, name, text, errorText, tran);
    if (rc == 0) BasicConversion::fromString(value, text);
    return rc;
}

// Works for computed names too: a header length read as "12" arrives as 12. On a nonzero code the
// caller's number stands, even though headerLength may have put "0" into the local text.
unsigned int LogMonitorInterfaceDB::getLogMonitorPolicyIntegerProperty(unsigned long orvaneId, unsigned int policyId,
                                                                       std::string name, int& value,
                                                                       std::string& errorText, void* tran) {
    std::string text;
    unsigned int rc = getProperties(orvaneId, policyId, name, text, errorText, tran);
    if (rc == 0) BasicConversion::fromString(value, text);
    return rc;
}

// Passwords may be set through this method as well: setProperties decides on encryption by the
// name, not by the type code passed here.
unsigned int LogMonitorInterfaceDB::setLogMonitorPolicyStringProperty(unsigned long orvaneId, unsigned int policyId,
                                                                      std::string name, const std::string& value,
                                                                      std::string& errorText, void* tran) {
    return setProperties(orvaneId, policyId, ApplProperty(name, kTextType, value, 0), errorText, tran);
}

// The text made by toString is what the Boolean reader later gives to fromString, so the two
// conversions must stay a matching pair.
unsigned int LogMonitorInterfaceDB::setLogMonitorPolicyBooleanProperty(unsigned long orvaneId, unsigned int policyId,
                                                                       std::string name, const bool& value,
                                                                       std::string& errorText, void* tran) {
    std::string text;
    BasicConversion::toString(value, text);
    return setProperties(orvaneId, policyId, ApplProperty(name, kBooleanType, text, 0), errorText, tran);
}

// The number is stored as text: 30 becomes "30", with type code 7 if the row is new.
unsigned int LogMonitorInterfaceDB::setLogMonitorPolicyIntegerProperty(unsigned long orvaneId, unsigned int policyId,
                                                                       std::string name, const int& value,
                                                                       std::string& errorText, void* tran) {
    std::string text;
    BasicConversion::toString(value, text);
    return setProperties(orvaneId, policyId, ApplProperty(name, kIntegerType, text, 0), errorText, tran);
}

// Collects the policy's criteria into a list message and serializes it into reply. The first
// argument is ignored. Each entry carries the criteria id, template id and XML but not the
// severity, and since no order is asked for, callers should not count on one.
unsigned int LogMonitorInterfaceDB::getLogMonitorPolicyCriterias(unsigned int, unsigned int policyId,
                                                                 std::string& reply, std::string& errorText,
                                                                 void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::getLogMonitorPolicyCriterias", tran, errorText,
                     FrameOptions().noGuard().success(nullptr));
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    TableWrapper<APP_Criteria, APP_Criteria_t> t(f.name(), f.tran());
    t.setWhere("monitorPolicyId = %ld ", static_cast<long>(policyId));
    std::vector<LogMonitoring::Criteria> list;
    int rc = f.fetchAll(t, [&](const APP_Criteria_t& r) {
        // Each row its own message: a row without XML carries none.
        LogMonitoring::Criteria c;
        const unsigned long id = c.getTagID();
        c.setint64(1, 1, r.criteriaId, id, 0);
        c.setint64(3, 6, r.templateId, id, 0);
        if (r.criteriaXML) c.setstring(5, 8, r.criteriaXML, id, 0);
        list.push_back(c);
    });
    // A failed read returns before reply is written, so a partly read list is not passed off as
    // the whole.
    if (rc != 0) return static_cast<unsigned int>(rc);
    LogMonitoring::GetCriteriaListResp resp;
    resp.setlistobject(1, 1, &list, resp.getTagID(), 0);
    // Despite its name, the code returned here reports that building the XML failed. The reason
    // goes only to the debug log, and errorText is not set.
    if (resp.serialize(reply) != 0) {
        EvDebug::DebugLvl(f.name(), -1, "XML serialize failed");
        return kXmlUnserializeFailed;
    }
    return static_cast<unsigned int>(f.end(0));
}

// Deletes the setting's own row and nothing else. For a name that getProperties answers from
// elsewhere, such as the policy name, the source is not touched. The unnamed error text is left
// alone, so the return code is all the caller gets.
unsigned int LogMonitorInterfaceDB::removeLogMonitoringProperty(unsigned long orvaneId, unsigned int policyId,
                                                                std::string name, std::string&, void* tran) {
    std::string ignored;
    OperationFrame f("LogMonitorInterfaceDB::removeLogMonitoringProperty", tran, ignored,
                     FrameOptions().noGuard().success(nullptr).level(4));
    f.enter("called with monitoringPolicyId [%ld]", static_cast<long>(policyId));
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    Settings t(f.name(), f.tran());
    // The filter must be set before rowDelete, as it is what limits the delete to this one setting
    // of this policy and Orvane.
    settingFilter(t, orvaneId, policyId, name);
    return static_cast<unsigned int>(t.rowDelete(nullptr));
}
