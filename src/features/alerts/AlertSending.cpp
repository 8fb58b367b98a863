// Alerts raised by other server components: one alert record, or an XML
// list of them, stored for notification in the Orvane's locale. An alert
// addressed to a client group (other than type 59) is stored once for every
// member client of the group.
#include "features/alerts/AlertSending.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "event/EvNDetector.h"
#include "foundation/MessageFields.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/TableWrapper.h"
#include "xmlmsg/Messages.h"

#include "applib/KROrvane.h"
#include "Db/Tbl/APP_ClientGroupAssoc.h"

#include <cstdint>
#include <mutex>

namespace {

// Alerts of this type name a client group without being stored per member.
constexpr int kGroupAlertStoredOnce = 59;

std::once_flag isXMLInitialized;

constexpr unsigned long kEntryClass = 0x100001E;

long long number(const CNMessageBase& entry, const MessageField& f) {
    return entry.getint64(f.number, f.id == 0 ? 0 : kEntryClass, f.id);
}

// The id and name of a pair field (class 160).
struct Pair {
    long id;
    std::string name;
};
Pair pair(CNMessageBase& entry, const MessageField& f) {
    const unsigned long classId = f.id == 0 ? 0 : kEntryClass;
    const CNMessageBase& p = entry.getObjectAccessor(false, false, f.number, f.number, classId, f.id, 1, 160);
    return {static_cast<long>(p.getint64(1, 0, 0)), p.getstring(2, 2, 0, 0)};
}

}  // namespace

void ExtractAlertFromXML(EvAlertEx& alert, KRGui::AlertEvAlertEx* entry) {
    alert.Clear();
    if (!entry) return;
    CNMessageBase& e = *entry;
    alert.setAlertType(static_cast<int>(number(e, {1, 0x769564})));
    alert.setAlertCriteria(static_cast<int>(number(e, {2, 0x76C089})));
    alert.setAlertStatus(static_cast<int>(number(e, {3, 0x24F39C})));
    Pair p = pair(e, MessageField::named(5, "library"));
    alert.setLibraryId(p.id, nullptr);
    alert.setLibraryName(p.name.c_str());
    alert.setSparePoolId(static_cast<int>(number(e, {7, 0x714F3C})));
    p = pair(e, {8, 0xDA3738});
    alert.setDriveId(static_cast<int>(p.id));
    alert.setDriveName(p.name);
    p = pair(e, MessageField::named(9, "media"));
    alert.setMediaId(p.id);
    alert.setMediaLable(p.name);
    p = pair(e, {10, 0xF33181});
    alert.setMediaAgentId(p.id, nullptr);
    alert.setMediaAgentName(p.name.c_str());
    alert.setMountPathId(static_cast<int>(number(e, {11, 0xE95FA1})));
    // By number only: the id given for this field is not its name's hash.
    p = pair(e, {12, 0});
    alert.setOrvaneId(p.id, nullptr);
    alert.setOrvaneName(p.name.c_str());
    p = pair(e, {13, 0x52B974});
    alert.setClientGroupId(p.id, nullptr);
    alert.setClientGroupName(p.name.c_str());
    p = pair(e, MessageField::named(14, "client"));
    alert.setClientId(p.id, nullptr);
    alert.setClientName(p.name.c_str());
    p = pair(e, MessageField::named(15, "subClient"));
    alert.setSubClientId(p.id, nullptr);
    alert.setSubClientName(p.name.c_str());
    p = pair(e, MessageField::named(16, "backupset"));
    alert.setBackupsetId(p.id, nullptr);
    alert.setBackupsetName(p.name.c_str());
    p = pair(e, MessageField::named(17, "appType"));
    alert.setappTypeId(p.id, nullptr);
    alert.setAppTypeName(p.name.c_str());
    p = pair(e, MessageField::named(18, "instance"));
    alert.setInstanceId(p.id, nullptr);
    alert.setInstanceName(p.name.c_str());
    p = pair(e, {19, 0xFB8656});
    alert.setStorPolicyId(p.id, nullptr);
    alert.setStorPolicyName(p.name.c_str());
    alert.setAlert(static_cast<long>(number(e, MessageField::named(20, "alert"))), nullptr);
    const MessageField condition{21, 0xA96D1B};
    alert.setCondition(static_cast<long>(number(e, condition)));
    alert.setJobId(number(e, MessageField::named(22, "jobId")));
    alert.setCondition(static_cast<long>(number(e, condition)));
    alert.SetConditionCleared(number(e, {23, 0x8253A3}) > 0);
    alert.setWhomId(static_cast<long>(number(e, {4, 0x4E6DFC})), nullptr);
    alert.setSourceRDN(e.getstring(25, 25, kEntryClass, 0x65310F).c_str());
    alert.setMsgParameters(e.getstring(26, 26, kEntryClass, 0x7EA7F9).c_str());
    alert.setLastActivity(static_cast<long>(number(e, {24, 0xCE3657})));
}

unsigned int AdaptersInterfaceDB::SendAlert(EvAlertEx& alert, std::string& err) {
    OperationFrame f("AdaptersInterfaceDB::SendAlert", nullptr, err,
                     FrameOptions().noGuard().end(FrameEnd::NoCommit).success(nullptr));
    EvNDetector detector;
    unsigned long locale = 0;
    KROrvane orvane(2);
    orvane.getOrvaneLocale(locale, nullptr);
    detector.setLocaleId(static_cast<unsigned int>(locale));

    unsigned int result = 0;
    auto store = [&] {
        if (detector.StoreNotiData(alert)) return;
        err = kStoreFailedText;
        result = kStoreFailed;
    };
    if (alert.getAlertType() != kGroupAlertStoredOnce && alert.getClientGroupId() != 0) {
        TableWrapper<APP_ClientGroupAssoc, APP_ClientGroupAssoc_t> members(f.name(), f.tran());
        alert.setClientId(0, nullptr);
        members.setWhere("clientGroupId = %d", static_cast<int>(alert.getClientGroupId()));
        f.fetchAll(members, [&](const APP_ClientGroupAssoc_t& row) {
            alert.setClientId(row.clientId, nullptr);
            store();
        });
    } else {
        store();
    }
    return result;
}

unsigned int AdaptersInterfaceDB::SendAlert(KRGui::AlertEvAlertExList& alerts, std::string& err) {
    std::call_once(isXMLInitialized, [] { CNMessageBase::Initialize(); });
    EvAlertEx alert;
    unsigned int result = 0;
    for (CNMessageBase& entry : alerts.getlistobject(1, 1, 0x100001F, 0xA7A297, true)) {
        KRGui::AlertEvAlertEx one;
        static_cast<CNMessageBase&>(one) = entry;
        ExtractAlertFromXML(alert, &one);
        // Through the object's own virtual table, as a host's override would be.
        result = SendAlert(alert, err);
        if (result != 0) break;
    }
    return result;
}
