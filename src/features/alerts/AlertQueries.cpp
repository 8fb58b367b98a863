// The console's read-only alert requests: the alert list, an alert's SRM
// report list, the static information and default messages of an alert
// type, and one alert's detail, whose entity tree gets the entities' names
// and whose notifications get their delivery settings (NTmessageFormat) and
// RSS feeds. The detail also serves the alert changes, which read an alert's
// stored state through it.
//
// A stored delivery password reaches the reply only in its password field,
// which the message layer writes encrypted; it is decrypted into a buffer
// that is wiped at once and never traced.
#include "features/alerts/AlertHandlerCall.h"
#include "features/alerts/AlertHandlers.h"
#include "features/alerts/AlertRss.h"

#include "applib/KRPI_Focus.h"
#include "applib/KRPI_PlatformBase.h"
#include "util/KRPassword.h"
#include "applib/KRPlatformInfo.h"
#include "util/SettingsCatalog.h"
#include "event/EvDebug.h"
#include "event/EvEventWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/TableWrapper.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/EntityIdToNameConverter.h"
#include "Db/Proc/br_NTAlertDetail.h"
#include "Db/Proc/br_NTAlertSRMList.h"
#include "Db/Proc/br_NTAlertStaticInfo.h"
#include "Db/Proc/br_NTMsgTemplatesForAlert.h"
#include "Db/Proc/br_NTalertList.h"
#include "Db/Tbl/NTmessageFormat.h"

#include <openssl/crypto.h>

#include <cstring>
#include <strings.h>

namespace alerts {

namespace {

int intField(const CNMessageBase& m, int field) { return static_cast<int>(m.getint64(field, 0, 0)); }

// Notification types the detail fills in.
constexpr int kNotifPath = 512;
constexpr int kNotifRss = 1024;
constexpr int kNotifEntity = 0x10000;

bool filled(const char* text) { return text && *text; }

// The path kind of a delivery directory: 1 a network share (leading
// backslash), 2 the cloud, 0 anything else.
int pathKindOf(const char* dir) {
    if (dir[0] == '\\') return 1;
    if (strcasecmp(dir, "CLOUD") == 0) return 2;
    return 0;
}

// Puts a stored delivery password into the password field of the path
// settings; a password that cannot be decrypted leaves the field unset.
void setDeliveryPassword(CNMessageBase& path, const char* stored, int alertId) {
    KRPassword password;
    char clear[4104];
    unsigned long size = sizeof clear;
    if (!password.decrypt(stored, clear, &size)) {
        EvDebug::Error("FillDetailInfo", "Cannot read the delivery password of alert [%d]: %s", alertId,
                       password.getLastError().c_str());
        return;
    }
    path.setpstringobject(3, 3, bstring(clear), Annotation::PASSWORD_ENCRYPT_STRONG, 0, 0);
    OPENSSL_cleanse(clear, sizeof clear);
}

// One format row applying to a notification entry (same type).
void applyFormat(CNMessageBase& entry, const NTmessageFormat_t& row, int alertId,
                 const std::vector<std::string>& channels) {
    if (row.messageType == kNotifPath) {
        CNMessageBase& path = entry.getObjectAccessor(true, true, 7, 7, 0, 0, 1, 203);
        if (filled(row.userName)) path.setstring(2, 2, row.userName, 0, 0);
        if (filled(row.password)) setDeliveryPassword(path, row.password, alertId);
        path.setint64(1, 1, filled(row.userName) && filled(row.password) ? 1 : 0, 0, 0);
        if (filled(row.baseDir)) {
            path.setstring(5, 5, row.baseDir, 0, 0);
            path.setint64(4, 4, pathKindOf(row.baseDir), 0, 0);
        }
    } else if (row.messageType == kNotifRss) {
        KRGui::RssFeeds feeds;
        static_cast<CNMessageBase&>(feeds) = entry.getObjectAccessor(true, false, 8, 8, 0, 0, 1, 68);
        GetRssChannelInfo(row.rssID, &feeds);
        feeds.setliststring(3, 3, &channels, 0, 0);
        entry.setObjectAccessor(&feeds, 8, 8, 0, 0);
    } else if (row.messageType == kNotifEntity) {
        KrEntities::GenericEntity entity;
        entity.unserialize(entry.getstring(5, 5, 0, 0));
        entry.setObjectAccessor(&entity, 10, 10, 0, 0);
    }
}

// The alert's id in a detail reply (detail → alert → id and name → id).
CNMessageBase& alertIdName(KRGui::AlertDetailResp& resp) {
    return resp.getObjectAccessor(true, true, 1, 1, 0, 0, 1, 26)
        .getObjectAccessor(true, true, 1, 1, 0, 0, 1, 139)
        .getObjectAccessor(true, true, 1, 1, 0, 0, 1, 50);
}

}  // namespace

unsigned int GetAlertList(unsigned long, unsigned long localId, unsigned long, std::string& xml, std::string& err,
                          DBtran* tran) {
    KRGui::AlertListReq req;
    return runConsoleProcedure<Br_NTalertList, Br_NTalertList_t>(
        HandlerCall{"GetAlertList", "KRGui::AlertListReq"}, req, xml, err, tran, [&](Br_NTalertList& p) {
            p.setValues(intField(req, 1), static_cast<int>(localId), intField(req, 2), intField(req, 3));
        });
}

unsigned int GetAlertSRMReportList(unsigned long, unsigned long localId, unsigned long userId, std::string& xml,
                                   std::string& err, DBtran* tran) {
    KRGui::AlertSRMReportListReq req;
    return runConsoleProcedure<Br_NTAlertSRMList, Br_NTAlertSRMList_t>(
        HandlerCall{"GetAlertSRMReportList", "KRGui::AlertSRMReportListReq"}, req, xml, err, tran,
        [&](Br_NTAlertSRMList& p) {
            p.setValues(static_cast<int>(userId), static_cast<int>(localId), intField(req, 1), intField(req, 2));
        });
}

unsigned int GetAlertStaticInfo(unsigned long, unsigned long localId, unsigned long userId, std::string& xml,
                                std::string& err, DBtran* tran) {
    KRGui::AlertStaticInfoReq req;
    return runConsoleProcedure<Br_NTAlertStaticInfo, Br_NTAlertStaticInfo_t>(
        HandlerCall{"AdaptersInterfaceDB::GetAlertStaticInfo", "KRGui::AlertStaticInfoReq", false}, req, xml, err,
        tran, [&](Br_NTAlertStaticInfo& p) {
            p.setValues(static_cast<int>(userId), static_cast<int>(localId), intField(req, 2), intField(req, 3));
        });
}

unsigned int GetDefaultMsgsForAlert(unsigned long, unsigned long, unsigned long, std::string& xml,
                                    std::string& err, DBtran* tran) {
    KRGui::AlertMsgsForLocaleReq req;
    const unsigned int rc = runConsoleProcedure<Br_NTMsgTemplatesForAlert, Br_NTMsgTemplatesForAlert_t>(
        HandlerCall{"AdaptersInterfaceDB::GetDefaultMsgsForAlert", "KRGui::AlertMsgsForLocaleReq", false}, req, xml,
        err, tran, [&](Br_NTMsgTemplatesForAlert& p) {
            const CNMessageBase& locale = req.getObjectAccessor(false, false, 2, 2, 0, 0, 1, 73);
            p.setValues(intField(req, 1), intField(locale, 1), intField(req, 3), xml.c_str());
        });
    EvEventWrapper::DebugLvl("AdaptersInterfaceDB::GetDefaultMsgsForAlert", 7, " DefaultMsgsForAlert: %s",
                             logXML(xml).c_str());
    return rc;
}

void getAlertDetailReqXmlFromId(unsigned int alertId, std::string& xml) {
    KRGui::AlertDetailReq req;
    req.setint64(1, 1, alertId, 0, 0);
    req.serialize(xml, false);
}

unsigned int GetAlertDetailInfo(unsigned long, unsigned long localId, unsigned long userId, std::string& xml,
                                std::string& err, DBtran* tran, bool utf8Flag, KRGui::AlertDetailResp& resp) {
    KRPlatformInfo info;
    info.setFocus(KRPI_Focus::getFocus());
    using platform::settings::kSkipEntityNameFix;
    unsigned long skipNameFix = kSkipEntityNameFix.defaultNumber();
    info.getNumber(kSkipEntityNameFix.section, kSkipEntityNameFix.name, &skipNameFix);
    // The converter runs on no transaction, whatever the caller's.
    SprocWrapper<EntityIdToNameConverter, EntityIdToNameConverter_t> converter("GetAlertDetailInfo", nullptr);

    initMessagesOnce();
    KRGui::AlertDetailReq req;
    req.unserialize(xml);
    SprocWrapper<Br_NTAlertDetail, Br_NTAlertDetail_t> detail("AdaptersInterfaceDB::GetAlertDetailInfo", tran);
    detail.getCursor()->setValues(static_cast<int>(userId), intField(req, 1), static_cast<int>(localId));
    xml.clear();
    unsigned int rc = static_cast<unsigned int>(detail.getXMLFromCursor(xml, nullptr, false, true));

    if (resp.unserialize(xml) != 0) {
        err = kXmlUnserializeFailedText;
        return kXmlUnserializeFailed;
    }
    if (alertIdName(resp).getint64(1, 0, 0) == 0) {
        err = kContentNotFoundText;
        return kContentNotFound;
    }
    CNMessageBase& alertDetail = resp.getObjectAccessor(true, true, 1, 1, 0, 0, 1, 26);
    const std::string entities = alertDetail.getstring(9, 9, 0, 0);
    if (entities.empty()) return rc;

    KRGui::OrvaneTreeNode tree;
    std::string treeText;
    if (tree.unserialize(entities) != 0 || tree.serializeUTF8(treeText, false) != 0) {
        err = kXmlUnserializeFailedText;
        return kXmlUnserializeFailed;
    }
    if (skipNameFix == 0) {
        EvEventWrapper::DebugLvl("GetAlertDetailInfo", 10, "Stored proc input [%s]", treeText.c_str());
        converter.getCursor()->setValues(treeText.c_str());
        if (converter.getXMLFromCursor(treeText, nullptr, false, true) != 0) {
            err = kUnknownErrorText;
            return kUnknownError;
        }
        EvEventWrapper::DebugLvl("GetAlertDetailInfo", 10, "Stored proc output [%s]", treeText.c_str());
    }
    alertDetail.setstring(9, 9, treeText, 0, 0);
    if (resp.serializeUTF8(xml, utf8Flag) != 0) {
        err = kXmlUnserializeFailedText;
        rc = kXmlUnserializeFailed;
    }
    return rc;
}

unsigned int FillDetailInfo(std::string& xml) {
    std::string ignored;
    OperationFrame f("EvAppMgr::FillDetailInfo", nullptr, ignored,
                     FrameOptions().noGuard().end(FrameEnd::NoCommit).success(nullptr).noErrorText());
    CNMessageBase::Initialize();
    KRGui::AlertDetailResp resp;
    resp.unserialize(xml);
    const int alertId = static_cast<int>(alertIdName(resp).getint64(1, 0, 0));
    TableWrapper<NTmessageFormat, NTmessageFormat_t> formats(f.name(), f.tran());
    formats.getCursor()->setIsolationType(4);
    formats.setWhere("NTnotificationID = %d", alertId);
    std::vector<std::string> channels;
    FillChannelInfo(channels);

    int result = 0;
    CNMessageBase& alertDetail = resp.getObjectAccessor(true, true, 1, 1, 0, 0, 1, 26);
    for (CNMessageBase& entry : alertDetail.getlistobject(8, 8, 0, 0, true)) {
        const int type = intField(entry, 1);
        if (type != kNotifPath && type != kNotifRss && type != kNotifEntity) continue;
        result = f.fetchAll(formats, [&](const NTmessageFormat_t& row) {
            if (row.messageType == type) applyFormat(entry, row, alertId, channels);
        });
    }
    resp.serialize(xml, false);
    return static_cast<unsigned int>(result);
}

unsigned int FillStaticInfo(std::string& xml) {
    CNMessageBase::Initialize();
    KRGui::AlertMsgsForLocaleResp resp;
    resp.unserialize(xml);
    KRPI_PlatformBase platform;
    const std::string alertsDir = std::string(platform.getTessarDirectory()) + "/" + "alerts";
    std::vector<std::string> channels;
    FillChannelInfo(channels);
    for (CNMessageBase& msg : resp.getlistobject(1, 1, 0, 0, true)) {
        const int type = intField(msg, 1);
        if (type == kNotifPath) {
            msg.getObjectAccessor(true, true, 7, 7, 0, 0, 1, 203).setstring(5, 5, alertsDir, 0, 0);
        } else if (type == kNotifRss) {
            CNMessageBase& feeds = msg.getObjectAccessor(true, true, 8, 8, 0, 0, 1, 68);
            std::string location;
            GetDefaultRssPath(location);
            feeds.setstring(1, 1, location, 0, 0);
            feeds.setstring(2, 2, kDefaultChannelFile, 0, 0);
            feeds.setliststring(3, 3, &channels, 0, 0);
        }
    }
    resp.serialize(xml, false);
    return 0;
}

}  // namespace alerts
