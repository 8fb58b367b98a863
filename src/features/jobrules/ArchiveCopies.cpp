// Archive copies and the links of virtual-server backups, for the main
// facade: whether a copy is a snapshot copy, the copy through which an
// archive file is reached (the proposed one when it holds the file, else
// the lowest-numbered one that does), the parent index archive file of a
// child archive file, and the archive-file and job links, written by update
// first and insert only when no row matched. Job ids are 32-bit in the link
// table: written and compared as signed 32-bit values, widened with their
// sign when read. Every text placed in a condition is quoted.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/RecordTextFit.h"
#include "event/EvEventWrapper.h"
#include "foundation/Low32.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/JMVSAAppJobLink.h"
#include "Db/Tbl/archFileCopy.h"
#include "Db/Tbl/archGroupCopy.h"
#include "Db/Tbl/archVSAAppAFLink.h"

#include <string>
#include <vector>

namespace {

// A GUID as the link table's column holds it: at most 1,024 bytes, cut at
// a character boundary; the same cut text goes into conditions and rows.
std::string storedGuid(const std::string& guid) {
    // The array has one byte more than the 1,024 kept, for the terminator. The result is read back
    // from the array as a C string, so it is the cut text and not the caller's.
    char buffer[1025];
    copyText(buffer, guid);
    return buffer;
}

}  // namespace

// The answer is written only while a row is being read. For a copy id with no row the method
// returns DB_NO_DATA and leaves the caller's flag as it was, so the return code has to be checked
// before the flag is used.
unsigned int AdaptersInterfaceDB::isSnapCopy(int copyId, std::string& err, bool& isSnapCopy, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::isSnapCopy", tran, err, FrameOptions().noGuard().success(nullptr));
    ArchGroupCopy copy(f.tran());
    copy.setWhere("id = %d", copyId);
    copy.setTop(1);
    int rc = f.getOneRow(copy, [&](const ArchGroupCopy_t& r) { isSnapCopy = r.isSnapCopy != 0; });
    // A missing row is not logged as a failure, but its code still goes back to the caller.
    if (rc != DB_SUCCESS && rc != DB_NO_DATA)
        f.traceVia(FrameTrace::DebugUnlevelled, 0, "Failed to get one row from archGroupCopy table. ErrorString [%s].",
                   err.c_str());
    return rc;
}

// copyId is both input and output: it brings in the proposed copy and leaves with the chosen one.
// One scan over the file's copies either confirms the proposal or collects the other candidates,
// and a second query then picks among those.
unsigned int AdaptersInterfaceDB::GetAvailableCopyIdForAFileId(int archFileId, int& copyId, std::string& err,
                                                               void* tran) {
    OperationFrame f("AdaptersInterfaceDB::GetAvailableCopyIdForAFileId", tran, err,
                     FrameOptions().noGuard().success(nullptr));
    ArchFileCopy files(f.tran());
    files.setWhere("archFileId = %d", archFileId);
    std::string ids;
    bool proposedHolds = false;
    int rowCount = 0;
    // With proposal 5 and rows for copies 3 and 7, the scan leaves ids as "3,7" and the flag
    // unset. With rows for 3 and 5 it sets the flag at 5, and the list collected so far is not
    // used.
    int rc = f.getNextRows(files, rowCount, [&](const ArchFileCopy_t& r) {
        if (r.archCopyId == copyId) {
            proposedHolds = true;
            return 1;
        }
        ids += (ids.empty() ? "" : ",") + std::to_string(r.archCopyId);
        return 0;
    });
    // Tested before the scan's code, because a confirmed proposal is a complete answer however the
    // scan ended. copyId already holds the right value.
    if (proposedHolds) return 0;
    // A failing scan is reported: a copy chosen from part of the rows could
    // be the wrong one.
    if (rc != DB_SUCCESS) return rc;

    ArchGroupCopy copies(f.tran());
    // The lowest number is that of the column copy, not of id: if copy ids 3 and 7 have the
    // numbers 2 and 1, id 7 is chosen. The inner select needs the same id list, since a minimum
    // over the whole table could belong to a copy without this file, and the outer condition would
    // then match nothing.
    copies.setWhere("id in (%s) and copy=(select MIN(copy) from ArchGroupCopy where id in (%s))", ids.c_str(),
                    ids.c_str());
    copies.setTop(1);
    // Without a matching row copyId still holds the proposal, and DB_NO_DATA tells the caller that
    // nothing was chosen.
    rc = f.getOneRow(copies, [&](const ArchGroupCopy_t& r) { copyId = r.id; });
    if (rc != DB_SUCCESS && rc != DB_NO_DATA)
        f.traceVia(FrameTrace::DebugUnlevelled, 0, "Failed to get one row from archGroupCopy table. ErrorString [%s].",
                   err.c_str());
    return rc;
}

// childAFId, copyId and orvaneId of the link are the search key; the parent index file, the GUID,
// the copy and the parent's copy are filled in. The link on the requested copy is preferred, and a
// link of the same child on another copy is the fallback. The parent's copy is then settled by
// GetAvailableCopyIdForAFileId.
unsigned int AdaptersInterfaceDB::LookupVSAAFLink(VSAAFLinkInfo& link, std::string& err, void* tran) {
    constexpr const char* kShort = "LookupVSAAFLink";
    OperationFrame f("AdaptersInterfaceDB::LookupVSAAFLink", tran, err, FrameOptions().noGuard().success(nullptr));
    EvEventWrapper::DebugLvl(kShort, 3, "Called with input childAFId [%d] orvaneId [%d] flags [%d].", link.childAFId,
                             link.orvaneId, link.flags);
    ArchVSAAppAFLink links(f.tran());
    err.clear();
    links.setWhere("childAFId = %d AND copyId = %d AND orvaneId = %d", link.childAFId, link.copyId, link.orvaneId);
    links.setTop(1);
    // The isolation type is set only when the caller passes no transaction of its own.
    if (!tran) links.setIsolationType(4);
    ArchVSAAppAFLink_t found;
    int rc = f.getOneRow(links, [&](const ArchVSAAppAFLink_t& r) { found = r; });
    // DB_NO_DATA is let through here because it leads to the fallback below; other failures end
    // the lookup.
    if (rc != DB_SUCCESS && rc != DB_NO_DATA) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0, "Failed to get one row from ArchVSAAppAFLink table. ErrorString [%s].",
                   err.c_str());
        return rc;
    }
    if (rc == DB_NO_DATA) {
        EvEventWrapper::DebugLvl(kShort, 3, "CopyId [%d] doesn't exists, checking for available copy.", link.copyId);
        // The copy is dropped from the condition, so a link of this child on another copy will do.
        // Unlike in the first query, finding no row now ends the lookup, with link still as the
        // caller filled it.
        links.setWhere("childAFId = %d AND orvaneId = %d", link.childAFId, link.orvaneId);
        rc = f.fetchOnce(links, [&](const ArchVSAAppAFLink_t& r) { found = r; });
        if (rc != DB_SUCCESS) return rc;
        EvEventWrapper::DebugLvl(kShort, 3, "Found copyId[%d],childAFId = %d, orvaneId = %d", found.copyId,
                                 found.childAFId, found.orvaneId);
    }
    link.parentIndexAFId = found.ParentIndexAFId;
    link.VMGUID = found.VMGUID;
    // After the fallback this differs from what was asked: a request for copy 4 whose only link is
    // on copy 2 comes back with copyId 2.
    link.copyId = found.copyId;
    // Serves as the proposal for the call below: it stays if this copy also holds the parent index
    // file, and is replaced by the lowest-numbered holder otherwise.
    link.parentCopyId = found.copyId;
    EvEventWrapper::DebugLvl(kShort, 3, "Got ouput parentIndexAFId [%d], VmGUID [%s],copyId[%d]", link.parentIndexAFId,
                             link.VMGUID.c_str(), link.copyId);
    // This result becomes the method's own, so a caller can receive a failure code together with a
    // link whose other fields are already filled.
    rc = static_cast<int>(GetAvailableCopyIdForAFileId(link.parentIndexAFId, link.parentCopyId, err, tran));
    if (rc == DB_SUCCESS)
        EvEventWrapper::DebugLvl(kShort, 3, "Got ParentcopyId[%d] for ParentIndexAFId[%d]", link.parentCopyId,
                                 link.parentIndexAFId);
    return rc;
}

// Sets the flags of existing links or adds a new one. The GUID text, the table wrapper and the row
// are built inside the body, so each run of it starts from the caller's unchanged link.
unsigned int AdaptersInterfaceDB::setVSAAFLink(const VSAAFLinkInfo& link, std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::setVSAAFLink", tran, err,
                               FrameOptions().writes().trace(FrameTrace::Debug).level(5),
                               [&](OperationFrame& f) -> unsigned int {
        const std::string guid = storedGuid(link.VMGUID);
        EvEventWrapper::DebugLvl("setVSAAFLink", 3,
                                 "Called with input parentAFid:[%d] childAFId [%d] orvaneId [%d] vmGUID [%s] flags [%d].",
                                 link.parentIndexAFId, link.childAFId, link.orvaneId, link.VMGUID.c_str(), link.flags);
        if (int rc = f.begin()) return rc;
        TableWrapper<ArchVSAAppAFLink, ArchVSAAppAFLink_t> t(f.name(), f.tran());
        err.clear();
        ArchVSAAppAFLink_t* row = t.getDataPtr();
        // Parent file and orvaneId are part of every condition; child, GUID and copy narrow it
        // only when given. With parent 10, orvaneId 2 and the rest empty or zero, the condition
        // covers all links of that pair, and the update sets the flags on each of them.
        t.setWhere("parentIndexAFId = %d AND orvaneId = %ld ", link.parentIndexAFId, static_cast<long>(link.orvaneId));
        if (link.childAFId > 0) t.getTable()->setCatWhere("AND", " childAFId = %d ", link.childAFId);
        if (!guid.empty()) {
            t.getTable()->setCatWhere("AND", " VMGUID = '%s' ", krdb::sqlText(guid).c_str());
            copyText(row->VMGUID, guid);
        }
        if (link.copyId > 0) t.getTable()->setCatWhere("AND", " copyId = %d ", link.copyId);
        // Only flags changes in an existing row; its other columns keep their values.
        int rc = t.rowUpdate("flags = %d", link.flags);
        if (rc == DB_NO_DATA) {
            // The new row takes every field from the link, including those left out of the
            // condition because they were zero or empty.
            row->ParentIndexAFId = link.parentIndexAFId;
            row->childAFId = link.childAFId;
            row->orvaneId = link.orvaneId;
            row->flags = link.flags;
            // Needed here as well, because the copy made beside the condition is skipped for an
            // empty GUID.
            copyText(row->VMGUID, guid);
            row->mountVMGUID[0] = '\0';
            row->copyId = link.copyId;
            rc = t.rowInsert(true, nullptr);
            if (rc != DB_SUCCESS) {
                err = t.getErrorString();
                f.traceVia(FrameTrace::DebugUnlevelled, 0,
                           "Failed to insert a database row in table [%s], ErrorCode [%d] - [%s].", "archVSAAppAFLink", rc,
                           err.c_str());
            }
        } else if (rc != DB_SUCCESS) {
            err = t.getErrorString();
            f.traceVia(FrameTrace::DebugUnlevelled, 0, "Failed to update a database row in table [%s], ErrorCode [%d] - [%s].",
                       "archVSAAppAFLink", rc, err.c_str());
        }
        // A failed update or insert leaves with its own code, so f.end is reached only after the
        // write succeeded.
        if (rc != DB_SUCCESS) return rc;
        return f.end(0);
    });
}

// Follows the same steps as setVSAAFLink for the job link table, with parent job and orvaneId as
// the fixed part of the condition.
unsigned int AdaptersInterfaceDB::setVSAJobLink(const VSAJobLinkInfo& link, std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::setVSAJobLink", tran, err,
                               FrameOptions().writes().trace(FrameTrace::Debug).level(5),
                               [&](OperationFrame& f) -> unsigned int {
        EvEventWrapper::DebugLvl("setVSAJobLink", 3,
                                 "Called with input childAppId [%d] childJobId [%lld] orvaneId [%d] flags [%d] parentAppId "
                                 "[%d] parentJobId[%lld].",
                                 link.childAppId, link.childJobId, link.orvaneId, link.flags, link.parentAppId,
                                 link.parentJobId);
        if (int rc = f.begin()) return rc;
        TableWrapper<JMVSAAppJobLink, JMVSAAppJobLink_t> t(f.name(), f.tran());
        err.clear();
        // The condition must use the same 32-bit form as the stored row, or a large id would never
        // match: 3,000,000,000 is stored and compared as -1,294,967,296.
        t.setWhere("parentJobId = %d AND orvaneId = %ld ", job32(link.parentJobId), static_cast<long>(link.orvaneId));
        if (link.parentAppId > 0) t.getTable()->setCatWhere("AND", " parentAppId = %d ", link.parentAppId);
        // The child fields count as given when they differ from zero, so negative values narrow
        // the condition too, while parentAppId has to be positive.
        if (link.childJobId != 0) t.getTable()->setCatWhere("AND", " childJobId = %d ", job32(link.childJobId));
        if (link.childAppId != 0) t.getTable()->setCatWhere("AND", " childAppId = %d ", link.childAppId);
        int rc = t.rowUpdate("flags = %d", link.flags);
        if (rc == DB_NO_DATA) {
            JMVSAAppJobLink_t* row = t.getDataPtr();
            row->parentJobId = job32(link.parentJobId);
            row->childJobId = job32(link.childJobId);
            row->orvaneId = link.orvaneId;
            row->parentAppId = link.parentAppId;
            row->childAppId = link.childAppId;
            row->flags = link.flags;
            // The link passed in has no value for this column, so a new row starts with zero.
            row->workFlowJobId = 0;
            rc = t.rowInsert(true, nullptr);
            if (rc != DB_SUCCESS) {
                err = t.getErrorString();
                f.traceVia(FrameTrace::DebugUnlevelled, 0,
                           "Failed to insert a database row in table [%s], ErrorCode [%d] - [%s].", "jmVSAAppJobLink", rc,
                           err.c_str());
            }
        } else if (rc != DB_SUCCESS) {
            err = t.getErrorString();
            f.traceVia(FrameTrace::DebugUnlevelled, 0, "Failed to update a database row in table [%s], ErrorCode [%d] - [%s].",
                       "jmVSAAppJobLink", rc, err.c_str());
        }
        if (rc != DB_SUCCESS) return rc;
        return f.end(0);
    });
}

// Reads the links that match one field of the filter together with its orvaneId, and appends them
// to the caller's vector.
unsigned int AdaptersInterfaceDB::getVSAJobLink(const VSAJobLinkInfo& filter, std::vector<VSAJobLinkInfo>& links,
                                                std::string& err, void* tran) {
    constexpr const char* kShort = "getVSAJobLink";
    OperationFrame f("AdaptersInterfaceDB::getVSAJobLink", tran, err,
                     FrameOptions().noGuard().success(nullptr).noErrorText());
    EvEventWrapper::DebugLvl(kShort, 3,
                             "Called with input childAppId [%d] childJobId [%lld] orvaneId [%d] flags [%d] parentAppId "
                             "[%d] parentJobId[%lld].",
                             filter.childAppId, filter.childJobId, filter.orvaneId, filter.flags, filter.parentAppId,
                             filter.parentJobId);
    JMVSAAppJobLink rows(f.tran());
    err.clear();
    // The first positive field in this order decides, and later ones are ignored: a filter with
    // childAppId 7 and parentJobId 90 searches by childAppId alone. If none is positive, no
    // condition is set, not even on orvaneId.
    if (filter.childAppId > 0)
        rows.setWhere("childAppId = %d AND orvaneId = %d", filter.childAppId, filter.orvaneId);
    else if (filter.childJobId > 0)
        rows.setWhere("childJobId = %d AND orvaneId = %d", job32(filter.childJobId), filter.orvaneId);
    else if (filter.parentAppId > 0)
        rows.setWhere("parentAppId = %d AND orvaneId = %d", filter.parentAppId, filter.orvaneId);
    else if (filter.parentJobId > 0)
        rows.setWhere("parentJobId = %d AND orvaneId = %d", job32(filter.parentJobId), filter.orvaneId);
    if (!tran) rows.setIsolationType(4);
    int rowCount = 0;
    int rc = f.getNextRows(rows, rowCount, [&](const JMVSAAppJobLink_t& r) {
        VSAJobLinkInfo item;  // orvaneId keeps its default
        item.childAppId = r.childAppId;
        item.childJobId = static_cast<long long>(r.childJobId);
        item.parentAppId = r.parentAppId;
        item.parentJobId = static_cast<long long>(r.parentJobId);
        item.flags = r.flags;
        // The vector is not cleared first, so rows land behind whatever the caller already had in
        // it.
        links.push_back(item);
    });
    // Rows appended before a failure stay in links, so its content is complete only when the
    // result is 0.
    if (rc != DB_SUCCESS) {
        EvEventWrapper::DebugSrc(kShort, "Failed to read the rows of JMVSAAppJobLink. ErrorCode [%d].", rc);
        return rc;
    }
    // The logged number is the size of the whole vector, including elements that were there before
    // the call.
    EvEventWrapper::DebugLvl(kShort, 3, "Completed successfully. Return [%d] elements.", static_cast<int>(links.size()));
    return 0;
}
