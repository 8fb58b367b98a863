// The cache refresh of a cloud laptop: the caller's request goes to the
// procedure JMRefreshClientCache as XML; a refresh reply starts the archive
// library's follow-up work for the job it names (copy information, job
// data statistics, auxiliary-copy and archive-check selection, the
// content-indexing pick), all in the refresh's one own transaction, which is
// committed only when the procedure and every step that ran succeeded. The
// caller always receives a reply object (the decoded answer or an error
// reply) unless the request never reached the database. Request and answer
// texts reach the log only through logXML, which masks passwords.
#include "applib/AMContentIndexingProp.h"
#include "applib/ArchiveCheckManager.h"
#include "applib/ArchiveManagerHB.h"
#include "applib/AuxCopyPruneManager.h"
#include "applib/KROrvaneInfo.h"
#include "applib/KRPI_Focus.h"
#include "applib/KRPI_Veverozr.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "event/EvDebug.h"
#include "foundation/MessageFields.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SprocWrapper.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/JMRefreshClientCache.h"

#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr const char* kLog = "refreshCacheForCloudLaptop";
constexpr unsigned long kRefreshReplyTag = 355301661;
constexpr unsigned long kGenericRespTag = 519224871;
constexpr const char* kNotSerialisable = "XML Message serilization failed";

// The refresh reply's fields: number (= index) and id.
constexpr MessageField kCopyJob{1, 633240}, kCopyArg6{8, 15426173}, kArg9{9, 11371771}, kArchGroup{10, 210596},
    kCopyArg7{11, 16363631}, kJob{12, 16007393}, kArg13{13, 8193286}, kAppId{14, 8329350}, kArg15{15, 8821396},
    kArg16{16, 9712869};

// The error reply handed to the caller: an App::GenericResp with the code
// and the text.
CNMessageBase* errorReply(int code, const std::string& text) {
    auto* reply = new CNMessageBase(30, 1595);
    reply->setint64(1, 1, code, kGenericRespTag, 10268693);
    reply->setstring(2, 2, text, kGenericRespTag, 12053727);
    return reply;
}

int refreshOnce(OperationFrame& f, CNMessageBase& request, CNMessageBase*& reply, std::string& err,
                const std::string& guardText);

}  // namespace

int AdaptersInterfaceDB::refreshCacheForCloudLaptop(CNMessageBase& request, CNMessageBase*& reply, std::string& err) {
    std::string guardText;
    // A conflict lost by the refresh's transaction runs the refresh again
    // from the request (and the caller's err); lost on every run, it ends
    // as any failure does.
    const int rc = OperationFrame::run(kLog, nullptr, guardText, FrameOptions().writes().success(nullptr).restores(err),
                                       [&](OperationFrame& f) -> int {
        return refreshOnce(f, request, reply, err, guardText);
    });
    if (!OperationFrame::retryable(rc)) return rc;
    reply = errorReply(rc, err);
    EvDebug::Debug(kLog, "Failed to refresh cache: the database stayed busy or unreachable [%d].", rc);
    return 0;
}

// One run of the refresh on f's own transaction. A failure the frame may run
// again after is answered as its code, with no reply made; any other ends
// with an error reply as ever.
namespace {
int refreshOnce(OperationFrame& f, CNMessageBase& request, CNMessageBase*& reply, std::string& err,
                const std::string& guardText) {
    std::string requestText, answerText;
    // Only an object this call decoded is ever freed: what the caller passed
    // in `reply` is never deleted here.
    std::unique_ptr<CNMessageBase> decoded;

    // The error end: roll back, hand back an error reply; result 0.
    auto errorEnd = [&](int code) {
        if (OperationFrame::retryable(code)) return code;  // the frame rolls back
        if (f.rollback() != 0) err = guardText;
        reply = errorReply(code, err);
        EvDebug::Debug(kLog, "Failed to refresh cache. Output XML: [%s].", logXML(answerText).c_str());
        return 0;
    };

    if (int rc = f.begin()) {
        err = "DB Error: Failed to start transaction";
        EvDebug::Debug(kLog, "Failed to start transaction, DB Error:[%d]", rc);
        return errorEnd(rc);
    }
    XMLDecoder decoder;
    if (int rc = decoder.initialize()) {
        EvDebug::Debug(kLog, "Failed to initialize XMLDecoder. Error [%d].", rc);
        err = kNotSerialisable;
        return static_cast<int>(kXmlInitFailed);
    }
    if (int rc = request.serialize(requestText, false)) {
        EvDebug::Debug(kLog, "Error : Failed to serialize request. ErrorCode [%d] for input tag [%s].", rc,
                       request.getTagName());
        err = kNotSerialisable;
        return static_cast<int>(kRequestNotSerialisable);
    }

    EvDebug::DebugLvl(kLog, 2, "Input XML [%s].", logXML(requestText, &request).c_str());
    SprocWrapper<JMRefreshClientCache, JMRefreshClientCache_t> proc(kLog, f.tran());
    proc.getCursor()->setValues(requestText.c_str());
    int rc = proc.getXMLFromCursor(answerText, nullptr, false, true);
    if (rc != 0) {
        err = proc.getErrorString();
        EvDebug::Debug(kLog, "Error : Failed to refresh Cache [%s].", err.c_str());
        return errorEnd(rc);
    }
    EvDebug::DebugLvl(kLog, 2, "Output XML [%s].", logXML(answerText).c_str());
    decoded.reset(decoder.unSerialize(answerText, nullptr));
    if (!decoded) {
        EvDebug::Debug(kLog, "Error : Unserialize response is NULL.");
        err = kXmlUnserializeFailedText;
        return errorEnd(static_cast<int>(kXmlUnserializeFailed));
    }

    const unsigned long tag = decoded->getTagID();
    if (tag == kRefreshReplyTag) {
        CNMessageBase& r = *decoded;
        for (const MessageField& required : {kCopyJob, kAppId, kCopyArg6, kCopyArg7, kArchGroup}) {
            if (!r.isSet(required.number, tag, required.id)) {
                EvDebug::Debug(kLog, "Invalid XML output [%s]", logXML(answerText).c_str());
                return errorEnd(1);
            }
        }
        auto num = [&](const MessageField& fld) { return static_cast<int>(r.getint64(fld.number, tag, fld.id)); };
        const long long copyJob = r.getint64(kCopyJob.number, tag, kCopyJob.id);
        const long long job = r.isSet(kJob.number, tag, kJob.id) ? r.getint64(kJob.number, tag, kJob.id) : 0;
        KRPI_Veverozr platform;
        KROrvaneInfo orvane(platform);
        AuxCopyPruneManager auxCopy;
        const std::string focus = KRPI_Focus::getFocus();
        orvane.setFocus(focus);
        platform.setFocus(focus);
        const unsigned long orvaneId = orvane.id();
        if (orvaneId == 0) {
            err = kXmlUnserializeFailedText;
            return errorEnd(static_cast<int>(kXmlUnserializeFailed));
        }
        DBtran* tran = f.tran();
        rc = auxCopy.createJobCopyInfo(static_cast<int>(copyJob), num(kAppId), num(kArg9), num(kArchGroup),
                                       static_cast<long>(time(nullptr)), num(kCopyArg6), num(kCopyArg7), tran);
        if (rc != 0) {
            err = kXmlInitFailedText;
            EvDebug::DebugJob(kLog, copyJob, "ErrorCode [%d]: Unable to createJobCopyInfo for appId [%d] archGroupId [%d]",
                              rc, num(kAppId), num(kArchGroup));
            return errorEnd(rc);
        }
        if (job != 0) {
            ArchiveManagerHB manager(nullptr);
            CreateJobDataStatsArgs_t args;
            CreateJobDataStatsRet_t ret;
            args.jobId = static_cast<int>(job);
            args.orvaneId = static_cast<int>(orvaneId);
            args.third = num(kArg9);
            args.fourth = 1;
            args.tran = tran;
            EvDebug::DebugJob(kLog, 2, job, " Calling ArchiveManagerHB::createJobDataStats ");
            if (manager.createJobDataStats(&args, &ret) != 0) {
                // Kept as the refresh has always done: the statistics are not
                // worth failing the refresh for, and the later steps are skipped.
                EvDebug::DebugJob(kLog, job, " Failed to insert entries into JMJobDataStats table");
            } else {
                EvDebug::DebugJob(kLog, 2, job, " Calling AuxCopyPruneManager::selectJobForAuxCopy ");
                rc = auxCopy.selectJobForAuxCopy(static_cast<int>(job), num(kAppId), num(kArg9), num(kArg16),
                                                 num(kArg15), num(kArg13), tran);
                if (rc != 0) {
                    err = kXmlInitFailedText;
                    EvDebug::DebugJob(kLog, job, " Failed to select job for AuxCopy, ErrorCode [%d]", rc);
                    return errorEnd(rc);
                }
                EvDebug::DebugJob(kLog, 2, job, "Calling ArchiveCheckManager::SelectJobForArchiveCheck ");
                ArchiveCheckManager check;
                rc = check.SelectJobForArchiveCheck(static_cast<long>(job), static_cast<long>(orvaneId),
                                                    num(kArg15), tran);
                if (rc != 0) {
                    err = kXmlInitFailedText;
                    EvDebug::DebugJob(kLog, job, "Failed to select job for ArchCheck, ErrorCode [%d]", rc);
                    return errorEnd(rc);
                }
                EvDebug::DebugJob(kLog, 2, job, "Calling AMContentIndexingProp::pickNewJob ");
                AMContentIndexingProp indexing(nullptr);
                rc = indexing.pickNewJob(static_cast<int>(job), num(kAppId), num(kArg9), num(kArg16), num(kArg15),
                                         num(kArg13), tran);
                if (rc != 0) {
                    err = kXmlInitFailedText;
                    EvDebug::DebugJob(kLog, job, "Failed to pick job for CI, ErrorCode [%d]", rc);
                    return errorEnd(rc);
                }
            }
        }
    } else if (tag == kGenericRespTag) {
        const int code = decoded->isSet(1, tag, 10268693) ? static_cast<int>(decoded->getint64(1, tag, 10268693)) : 0;
        err = decoded->isSet(2, tag, 12053727) ? decoded->getstring(2, 2, tag, 12053727) : std::string();
        if (code != 0) return errorEnd(code);
    }

    // The success end.
    rc = f.commit();
    if (OperationFrame::retryable(rc)) return rc;
    if (rc != 0) {
        err = "KR_COMMIT_TRAN_FAILED_ERR";
        EvDebug::Debug(kLog, "Failed to commit transaction, DB Error:[%d]", rc);
        reply = errorReply(rc, err);
        return 0;
    }
    reply = decoded.release();
    return 0;
}

}  // namespace
