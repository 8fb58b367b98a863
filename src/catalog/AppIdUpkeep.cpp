// Upkeep of the main facade handed to stored procedures: moving application
// ids from one archive group to another, and pruning property and job-option
// rows of vanished owners (two commit units when the operation owns its
// transaction).
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SprocWrapper.h"

#include "xmlmsg/CNMessageBase.h"

#include "Db/Proc/AppPruneJobOptions.h"
#include "Db/Proc/AppPruneUnusedData.h"
#include "Db/Proc/AppUpdateAppIdsSPs.h"

#include <ctime>

unsigned int AdaptersInterfaceDB::updateAppIdsSPs(unsigned long sp1, unsigned long sp2, std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::updateAppIdsSPs", tran, err, FrameOptions().writes().level(4).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with parameters sp1 [%d], sp2 [%d]", static_cast<int>(sp1), static_cast<int>(sp2));
        // Read inside the lambda, so a repeated run takes a fresh time, and read once, so the
        // query text and the bound value agree.
        const unsigned long timeStamp = static_cast<unsigned long>(std::time(nullptr));
        if (int rc = f.begin()) return rc;
        SprocWrapper<AppUpdateAppIdsSPs, AppUpdateAppIdsSPs_t> p(f.name(), f.tran());
        p.setQueryParams("sp1 = %lu , sp2 = %lu , timeStamp = [%lu]", sp1, sp2, timeStamp);
        // The cursor takes int, so both ids and the time are narrowed here while the query text
        // above keeps them as unsigned long; the two agree only for values that fit in int.
        p.getCursor()->setValues(static_cast<int>(sp1), static_cast<int>(sp2), static_cast<int>(timeStamp));
        if (int rc = f.runNoRows(p)) {
            f.traceVia(FrameTrace::DebugUnlevelled, 0, "Failed with errorCode [%d] -[%s]", rc, err.c_str());
            return rc;
        }
        return f.end(0);
    });
}

// Runs AppPruneUnusedData, then AppPruneJobOptions, each read as XML from its cursor. A failure in
// the first returns before the commit and before the second starts. A failure in the second
// returns its code although an own transaction has by then committed the first.
unsigned int AdaptersInterfaceDB::pruneUnusedData(unsigned long appId, std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::pruneUnusedData", tran, err, FrameOptions().writes().level(3).success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with appId [%d]", static_cast<int>(appId));
        if (int rc = f.begin()) return rc;
        std::string xml;
        {
            // The block ends this wrapper's life before the commit below, so it does not outlast
            // the transaction it was built on.
            SprocWrapper<AppPruneUnusedData, AppPruneUnusedData_t> p(f.name(), f.tran());
            if (CNMessageBase::Initialize() != 0) {
                err = kXmlInitFailedText;
                return kXmlInitFailed;
            }
            f.trace("Prune properties SP started");
            p.getCursor()->setValues();
            // The code is kept until the closing trace line is written, so both outcomes log the
            // end before returning.
            const int rc = p.getXMLFromCursor(xml, &err, false, true);
            if (rc != 0) f.trace("Prune properties failed");
            f.trace("Prune properties ended ");
            if (rc != 0) return static_cast<unsigned int>(rc);
        }
        // The first procedure's work is its own commit unit when the transaction is ours.
        if (int rc = f.commit()) return rc;
        f.outsideEffect();  // committed: a later failure must not run the first procedure again
        // The commit may have ended the transaction the first wrapper used, so one is ensured here
        // and f.tran() is read anew for the second wrapper.
        if (int rc = f.guard()->ensureTran(&err)) return rc;
        SprocWrapper<AppPruneJobOptions, AppPruneJobOptions_t> p(f.name(), f.tran());
        f.trace("Prune options SP started ");
        p.getCursor()->setValues();
        const int rc = p.getXMLFromCursor(xml, &err, false, true);
        if (rc != 0)
            f.trace("Prune properties failed");
        else
            f.trace("Got XML output [%s]", xml.c_str());
        f.trace("Prune options ended ");
        if (rc != 0) return static_cast<unsigned int>(rc);
        return f.end(0);
    });
}
