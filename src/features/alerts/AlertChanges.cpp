// The console's alert changes: create, modify and delete an alert. Each runs
// its procedure on the caller's transaction, reports a refused or failed
// change as an alert (EvAlertEx, 1020 / condition 1002 / type 12 /
// criteria 17) and hands every stored change to the XML-difference audit
// twice: the alert's detail before and after, then its entity tree before
// and after. The stored states are read through the detail query, so the
// audited texts carry a delivery password only in the encrypted form the
// message layer writes.
#include "features/alerts/AlertHandlers.h"

#include "event/EvDebug.h"
#include "event/EvEventWrapper.h"
#include "foundation/ResultCodes.h"
#include "foundation/SprocWrapper.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/br_NTAlertCreate.h"
#include "Db/Proc/br_NTAlertDelete.h"
#include "Db/Proc/br_ntAlertModify.h"

namespace alerts {

namespace {

constexpr unsigned long kCreateFailedComment = 0x4A000317;
constexpr unsigned long kCreatedComment = 0x4A000318;
// The one non-zero answer code that still means the change was stored: ModifyAlert reports its
// message as an alert and then goes on to the audit, as it does after 0.
constexpr long long kModifiedWithWarning = 0x4A0004AA;

// The alert record every change builds before it reads the request.
void buildRecord(EvAlertEx& alert, unsigned long orvaneId, unsigned long userId) {
    alert.setOrvaneId(static_cast<long>(orvaneId), nullptr);
    alert.setWhomId(static_cast<long>(userId), nullptr);
    alert.setAlert(1020, nullptr);
    alert.setCondition(1002);
    alert.setAlertType(12);
    alert.setAlertCriteria(17);
}

// The message layer, initialised and tested on every change.
unsigned int initialise(std::string& err) {
    // The changes call this before their first parse, so a message layer that does not start ends
    // the request before any procedure has run.
    if (CNMessageBase::Initialize() == 0) return 0;
    err = kXmlInitFailedText;
    return kXmlInitFailed;
}

// Sets the parse failure text and gives back its code in one step, so a caller can end with a
// single return.
unsigned int unreadable(std::string& err) {
    err = kXmlUnserializeFailedText;
    return kXmlUnserializeFailed;
}

// The id-and-name object of the alert inside an alert detail.
CNMessageBase& idNameOf(CNMessageBase& detail) {
    return detail.getObjectAccessor(true, true, 1, 1, 0, 0, 1, 139).getObjectAccessor(true, true, 1, 1, 0, 0, 1, 50);
}
CNMessageBase& detailOf(KRGui::AlertDetailResp& resp) { return resp.getObjectAccessor(true, true, 1, 1, 0, 0, 1, 26); }

// Takes the entity list out of a request's detail: `tree` is the list parsed
// and written again (empty without one). 0, or the failure code with err set.
unsigned int separateTree(CNMessageBase& detail, std::string& tree, std::string& err) {
    tree.clear();
    const std::string list = detail.getstring(9, 9, 0, 0);
    // No list is not an error: the procedure then gets an empty tree text.
    if (list.empty()) return 0;
    if (unsigned int rc = initialise(err)) return rc;
    KRGui::OrvaneTreeNode node;
    if (node.unserialize(list) != 0) return unreadable(err);
    node.serialize(tree, false);
    // Emptied only once the list has parsed, so a failure leaves the detail as it came. The detail
    // is part of the request message, so the request serialised afterwards no longer carries the
    // tree, which travels as a procedure parameter of its own.
    detail.setstring(9, 9, "", 0, 0);
    return 0;
}

// An alert's stored state as the detail query gives it (their codes are not
// used; an error text they set stays in err).
std::string storedState(unsigned long orvaneId, unsigned long localId, unsigned long userId, unsigned int alertId,
                        std::string& err, DBtran* tran, KRGui::AlertDetailResp& resp) {
    // The one string plays three parts: the detail request for the id, then the reply that
    // replaces it, then the text returned.
    std::string xml;
    getAlertDetailReqXmlFromId(alertId, xml);
    GetAlertDetailInfo(orvaneId, localId, userId, xml, err, tran, true, resp);
    // Rewrites only the text. resp keeps the detail as the query gave it, and the callers take the
    // entity tree from there.
    FillDetailInfo(xml);
    return xml;
}

// Hands one stored change to the audit: the detail texts, then the trees.
void audit(unsigned int operation, unsigned long userId, const std::string& oldDetail, const std::string& newDetail,
           const std::string& oldTree, const std::string& newTree, const std::string& name, EvAlertEx& alert) {
    std::vector<EvMessageContainer> messages(1);
    messages[0].SetMessageID(kAuditAlertMessageId, true);
    messages[0] << name.c_str();
    XmlDiffAuditLoader& loader = xmlDiffAudit();
    // Loading is tried only while the entry point is missing, so one failed load does not switch
    // off the audit for later changes. If it is still missing afterwards, both calls below are
    // skipped and the change itself keeps its result.
    if (!loader.entryPoint()) getXmlDiffAuditProcAddr();
    const unsigned int user = static_cast<unsigned int>(userId);
    if (XmlDiffAuditProc entry = loader.entryPoint())
        entry(operation, user, oldDetail.c_str(), newDetail.c_str(), &messages, &alert);
    if (XmlDiffAuditProc entry = loader.entryPoint())
        entry(operation, user, oldTree.c_str(), newTree.c_str(), &messages, &alert);
}

// Keeps a stored alert's HTML-content flag: when the stored detail says its
// content is HTML, the request's additional query information says so too.
void keepHtmlFlag(KRGui::AlertDetailResp& stored, CNMessageBase& requestDetail, int alertId) {
    CNMessageBase& storedDetail = detailOf(stored);
    if (!stored.isSet(1, 0, 0) || !storedDetail.isSet(15, 0, 0)) return;
    // The flag lies two texts deep: field 15 of the detail is a serialised query message, and
    // field 6 of that is a serialised additional-information message. Each level has to be parsed
    // before the next can be read.
    KRGui::CustomQueryDetailsForAlert storedQuery;
    if (storedQuery.unserialize(storedDetail.getstring(15, 15, 0, 0)) != 0 || !storedQuery.isSet(6, 0, 0)) return;
    KRGui::QueryAdditionalInfo storedInfo;
    // A stored flag of 0 ends here, so this function can raise the flag in a request but never
    // lowers one that the request has set.
    if (storedInfo.unserialize(storedQuery.getstring(6, 6, 0, 0)) != 0 || storedInfo.getint64(3, 0, 0) == 0) return;
    EvEventWrapper::DebugLvl("ModifyAlert", 10, "isHTMLContent flag is true in DB for alertId [%d].", alertId);
    // From here on the request is checked level by level. One without these texts, or with a text
    // that does not parse, stays as it was sent; the missing levels are not built just to hold the
    // flag.
    if (!requestDetail.isSet(15, 0, 0)) return;
    KRGui::CustomQueryDetailsForAlert query;
    if (query.unserialize(requestDetail.getstring(15, 15, 0, 0)) != 0 || !query.isSet(6, 0, 0)) return;
    KRGui::QueryAdditionalInfo info;
    if (info.unserialize(query.getstring(6, 6, 0, 0)) != 0) return;
    // Packed in the reverse order of the parsing: the information into field 6 of the query, then
    // the query into field 15 of the detail. Leaving out either step would lose the flag before
    // the request is serialised.
    info.setint64(3, 3, 1, 0, 0);
    std::string text;
    info.serialize(text, false);
    query.setstring(6, 6, text, 0, 0);
    query.serialize(text, false);
    requestDetail.setstring(15, 15, text, 0, 0);
}

}  // namespace

// Creates the alert and tells success from refusal by reading the reply up to twice: first as a
// create response with a positive id, otherwise as a generic response. The procedure's answer
// stays in xml as the reply to the console.
unsigned int CreateAlert(unsigned long orvaneId, unsigned long localId, unsigned long userId, std::string& xml,
                         std::string& err, DBtran* tran) {
    EvAlertEx alert;
    buildRecord(alert, orvaneId, userId);
    SprocWrapper<Br_NTAlertCreate, Br_NTAlertCreate_t> p("AdaptersInterfaceDB::CreateAlert", tran);
    if (unsigned int rc = initialise(err)) return rc;
    KRGui::AlertCreateReq req;
    if (req.unserialize(xml) != 0) return unreadable(err);
    CNMessageBase& detail = req.getObjectAccessor(true, true, 1, 1, 0, 0, 1, 26);
    const std::string name = idNameOf(detail).getstring(2, 2, 0, 0);
    std::string tree;
    // Has to come before the request is serialised, or the tree would be sent twice, inside the
    // request and beside it.
    if (unsigned int rc = separateTree(detail, tree, err)) return rc;
    std::string request;
    req.serialize(request, false);
    p.getCursor()->setValues(static_cast<int>(req.getint64(2, 0, 0)), static_cast<int>(localId), request.c_str(),
                             tree.c_str());
    xml.clear();
    // A non-zero rc does not end the function here, unlike in the other two changes: a reply that
    // came with it is still examined, and rc is returned at the end.
    const int rc = p.getXMLFromCursor(xml, nullptr, false, true);
    if (rc != 0) err = p.getErrorString();
    if (xml.empty()) return static_cast<unsigned int>(rc);

    KRGui::AlertCreateResp created;
    // The id is tested after the cast to int: 57 counts as created, while 0, or 4294967295, which
    // becomes -1, goes on to the refusal below.
    if (created.unserialize(xml) == 0 && static_cast<int>(created.getint64(1, 0, 0)) > 0) {
        alert.SetComments(kCreatedComment);
        alert << name.c_str();
        KRGui::AlertDetailResp stored;
        const std::string newDetail = storedState(orvaneId, localId, userId,
                                                  static_cast<unsigned int>(created.getint64(1, 0, 0)), err, tran,
                                                  stored);
        // The empty old texts stand for an alert that had no earlier state. The record is not sent
        // on this path, only handed to the audit.
        audit(kAuditAlertCreated, userId, "", newDetail, "", detailOf(stored).getstring(9, 9, 0, 0), name, alert);
        return static_cast<unsigned int>(rc);
    }
    KRGui::GenericResp refused;
    if (refused.unserialize(xml) != 0) {
        err = kXmlUnserializeFailedText;
        alert.SetComments(kCreateFailedComment);
        alert << name.c_str();
        alert.sendAlert(0, 0, 0);
        return kXmlUnserializeFailed;
    }
    // The alert carries the procedure's own message. When rc is 0 the result is 0 as well, and the
    // refusal reaches the console through xml.
    alert.setComment(refused.getstring(2, 2, 0, 0));
    alert.sendAlert(0, 0, 0);
    return static_cast<unsigned int>(rc);
}

// Changes a stored alert between two readings of its state. The order matters: the old state is
// read first, because both the HTML flag and the audit need it, then the request is adjusted and
// serialised, and only then does the procedure run.
unsigned int ModifyAlert(unsigned long orvaneId, unsigned long localId, unsigned long userId, std::string& xml,
                         std::string& err, DBtran* tran) {
    EvAlertEx alert;
    buildRecord(alert, orvaneId, userId);
    SprocWrapper<Br_ntAlertModify, Br_ntAlertModify_t> p("AdaptersInterfaceDB::ModifyAlert", tran);
    if (unsigned int rc = initialise(err)) return rc;
    KRGui::AlertModifyReq req;
    if (req.unserialize(xml) != 0) return unreadable(err);
    CNMessageBase& detail = req.getObjectAccessor(true, true, 3, 3, 0, 0, 1, 26);
    const int alertId = static_cast<int>(idNameOf(detail).getint64(1, 0, 0));
    const std::string name = idNameOf(detail).getstring(2, 2, 0, 0);

    KRGui::AlertDetailResp before;
    const std::string oldDetail =
        storedState(orvaneId, localId, userId, static_cast<unsigned int>(alertId), err, tran, before);
    keepHtmlFlag(before, detail, alertId);
    std::string tree;
    if (unsigned int rc = separateTree(detail, tree, err)) return rc;
    std::string request;
    req.serialize(request, false);
    p.getCursor()->setValues(static_cast<int>(req.getint64(1, 0, 0)), static_cast<int>(localId), request.c_str(),
                             tree.c_str());
    xml.clear();
    if (int rc = p.getXMLFromCursor(xml, nullptr, false, true)) {
        err = p.getErrorString();
        return static_cast<unsigned int>(rc);
    }
    // Without a reply there is no code to judge, so the function ends with 0 and nothing is
    // audited.
    if (xml.empty()) return 0;
    KRGui::GenericResp answer;
    if (answer.unserialize(xml) != 0) return unreadable(err);
    const long long code = answer.getint64(1, 0, 0);
    const std::string message = answer.getstring(2, 2, 0, 0);
    // A refusal still returns 0: the console reads it from xml, and the dispatcher, which marks an
    // outside effect on 0, will not run the request again and send the alert twice.
    if (code != 0 && code != kModifiedWithWarning) {
        EvDebug::Error("ModifyAlert", "Error [%s] in modifying alert with id [%d]", message.c_str(), alertId);
        alert.setComment(message);
        alert.sendAlert(0, 0, 0);
        return 0;
    }
    // No return here: the change was stored, so the audit follows, and the record it receives
    // carries the warning as its comment.
    if (code == kModifiedWithWarning) {
        EvEventWrapper::DebugLvl("ModifyAlert", 2, "Warning [%s] in modifying alert with id [%d]", message.c_str(),
                                 alertId);
        alert.setComment(message);
        alert.sendAlert(0, 0, 0);
    }
    EvEventWrapper::DebugLvl("ModifyAlert", 10, "Pushing xml into xmldiff after modifying alert with id [%d]",
                             alertId);
    KRGui::AlertDetailResp after;
    // Read on the same transaction as the change, so the new state is visible before the
    // dispatcher commits.
    const std::string newDetail =
        storedState(orvaneId, localId, userId, static_cast<unsigned int>(alertId), err, tran, after);
    audit(kAuditAlertModified, userId, oldDetail, newDetail, detailOf(before).getstring(9, 9, 0, 0),
          detailOf(after).getstring(9, 9, 0, 0), name, alert);
    return 0;
}

// Deletes by id alone: the request text is not passed to the procedure. What the audit needs, name
// included, is gathered beforehand, since the detail can no longer be read once the alert is gone.
unsigned int DeleteAlert(unsigned long orvaneId, unsigned long localId, unsigned long userId, std::string& xml,
                         std::string& err, DBtran* tran) {
    EvAlertEx alert;
    buildRecord(alert, orvaneId, userId);
    SprocWrapper<Br_NTAlertDelete, Br_NTAlertDelete_t> p("AdaptersInterfaceDB::DeleteAlert", tran);
    if (unsigned int rc = initialise(err)) return rc;
    KRGui::AlertDeleteReq req;
    if (req.unserialize(xml) != 0) return unreadable(err);
    CNMessageBase& target = req.getObjectAccessor(true, true, 2, 2, 0, 0, 1, 139).getObjectAccessor(
        true, true, 1, 1, 0, 0, 1, 50);
    const int alertId = static_cast<int>(target.getint64(1, 0, 0));

    KRGui::AlertDetailResp before;
    const std::string oldDetail =
        storedState(orvaneId, localId, userId, static_cast<unsigned int>(alertId), err, tran, before);
    // The name the audit names the alert by: the stored one.
    target.setstring(2, 2, idNameOf(detailOf(before)).getstring(2, 2, 0, 0), 0, 0);
    const std::string name = target.getstring(2, 2, 0, 0);

    // User, alert, local id: all three are plain ints, so the compiler would not notice a swapped
    // pair.
    p.getCursor()->setValues(static_cast<int>(userId), alertId, static_cast<int>(localId));
    xml.clear();
    if (int rc = p.getXMLFromCursor(xml, nullptr, false, true)) {
        err = p.getErrorString();
        return static_cast<unsigned int>(rc);
    }
    // An empty reply counts as a completed delete and is audited, whereas ModifyAlert stops there.
    // Only a non-zero code in field 1 is a refusal, which again returns 0 with the message left in
    // xml.
    if (!xml.empty()) {
        KRGui::GenericResp answer;
        if (answer.unserialize(xml) != 0) return unreadable(err);
        if (answer.getint64(1, 0, 0) != 0) {
            const std::string message = answer.getstring(2, 2, 0, 0);
            EvDebug::Error("DeleteAlert", "Error [%s] in deleting alert with id [%d]", message.c_str(), alertId);
            alert.setComment(message);
            alert.sendAlert(0, 0, 0);
            return 0;
        }
    }
    EvEventWrapper::DebugLvl("DeleteAlert", 10, "Pushing xml into xmldiff after deleting alert with id [%d]",
                             alertId);
    // The mirror image of a create: old detail and old tree are given, and both new texts are
    // empty.
    audit(kAuditAlertDeleted, userId, oldDetail, "", detailOf(before).getstring(9, 9, 0, 0), "", name, alert);
    return 0;
}

}  // namespace alerts
