// Subclient operations around its relations to other objects: the versioned
// properties of the file-replication pair the subclient stands for, the data
// paths assigned to it, the client that backs it up, the live subclient of its
// client carrying the SRM action property, and its reference copies.
#include "entities/instances/SCInterfaceDB.h"

#include "entities/instances/SubclientReads.h"
#include "foundation/BasicConversion.h"
#include "foundation/CursorWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SqlSafe.h"
#include "foundation/StringTransform.h"
#include "foundation/TableWrapper.h"
#include "util/Format.h"

#include "Db/Cursor/AppGetBackupHost.h"
#include "Db/Tbl/APP_ScFilterFile.h"
#include "foundation/AppConstants.h"
#include "applib/ReplicationSubclientConfiguration.h"
#include "Db/Proc/GetFRconflictGUIDS.h"
#include "Db/Tbl/APP_AppToDataPath.h"
#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_RefCopyRefTime.h"
#include "Db/Tbl/APP_ScReplicationPair.h"
#include "Db/Tbl/APP_SubClientProp.h"

#include <algorithm>
#include <ctime>
#include <map>

namespace {


// Pseudo property types acting on a whole replication pair.
constexpr unsigned long kRetirePair = 99001;
// Takes history rows away too, where kRetirePair keeps a pair's older rows and stamps them with an
// end time. Both are handled in setFRPairData before any ordinary property is looked up, so
// neither number is stored as a property row there.
constexpr unsigned long kDeletePair = 99002;
// Asked through getFRPairData: the answer is 1 or 0 in intVal, and no row of this type is looked
// for.
constexpr unsigned long kPairHasData = 99003;
// Written beside every write of a tracked type: the time of that write.
constexpr unsigned long kLastTrackedWrite = 13;

// kLastTrackedWrite (13) must stay out of this list. setFRPairData calls itself with that type for
// each tracked write, and the nested call stops there because 13 is not tracked; adding it would
// make the calls recurse without end.
bool isTrackedType(unsigned long t) {
    return t == 5 || t == 8 || t == 9 || t == 11 || t == 12 || t == 105 || t == 10006;
}

using PairTable = TableWrapper<APP_ScReplicationPair, APP_ScReplicationPair_t>;

}  // namespace

// ---- file-replication pairs -------------------------------------------------

unsigned int SCInterfaceDB::getFRPairData(unsigned long pairId, unsigned long propType, unsigned long& intVal,
                                          std::string& stringVal, std::string& err, unsigned long refTime,
                                          void* tran) {
    OperationFrame f("SCInterfaceDB::getFRPairData", tran, err,
                     FrameOptions().success(kCompletedNoPeriod).fetchError("DB_Error: [%s]"));
    f.enter("called with subclientId [%d], propType [%d]", static_cast<int>(pairId), static_cast<int>(propType));
    if (int rc = f.begin()) return rc;
    PairTable t(f.name(), f.tran());

    // The question covers the whole pair, so the conditions leave propType out and a row of any
    // type is enough for a yes.
    if (propType == kPairHasData) {
        // A row is valid from created up to, but not including, modified, and modified = 0 means
        // it is still current. A row created at 100 and modified at 200 answers for refTime 100
        // and 199, but not for 200. Without a refTime the current rows are asked for.
        if (refTime != 0)
            t.setQueryParams("pairId = %lu AND (created <= %d AND  ( modified = 0 OR modified > %d ) )", pairId,
                             static_cast<int>(refTime), static_cast<int>(refTime));
        else
            t.setQueryParams("pairId = %lu AND modified =0", pairId);
        // The row's content does not matter here, so the handler is empty and the result code
        // alone carries the answer: 0 for a row, 100 for none.
        int rc = f.getOneRow(t, [](const APP_ScReplicationPair_t&) {});
        if (rc != 0 && rc != 100) {
            // Not an answer about the pair: the read's text names the
            // failure; a conflict or a lost connection keeps the layer's
            // code, never read as "no such data".
            err = "Could not tell whether replication pair [" + std::to_string(pairId) + "] has data: " + err;
            return OperationFrame::retryable(rc) ? static_cast<unsigned int>(rc) : kNotFound;
        }
        // Both outcomes return 0, so the caller has to read intVal to tell them apart; stringVal
        // is left as it was.
        intVal = rc == 0 ? 1 : 0;
        f.commit();  // an existence answer stands whatever the commit gave
        return 0;
    }

    // Same validity rule as above, now for one property type. With history rows 100 to 200 and 200
    // to 300, refTime 200 picks the second one, so neighbouring rows do not both match.
    if (refTime != 0)
        t.setQueryParams("pairId = %lu AND propType = %lu AND (created <= %d AND  ( modified = 0 OR modified > %d ) )",
                         pairId, propType, static_cast<int>(refTime), static_cast<int>(refTime));
    else
        t.setQueryParams("pairId = %lu AND propType = %lu AND modified =0", pairId, propType);
    int rc = f.fetchOnce(t, [&](const APP_ScReplicationPair_t& r) {
        intVal = static_cast<unsigned long>(static_cast<long>(r.intVal));
        stringVal = r.stringVal ? r.stringVal : "";
    });
    if (rc != 0 && rc != 100) return rc;
    // A missing property is reported twice over: the outputs are reset to 0 and empty text, so no
    // earlier value of the caller's survives, and the result is kNotFound. On a real read failure
    // the method has already returned above without this reset.
    if (rc == 100) {
        intVal = 0;
        stringVal.clear();
    }
    f.commit();  // a read's answer stands whatever the commit gave
    f.traceSuccess();
    return rc == 0 ? 0 : kNotFound;
}

unsigned int SCInterfaceDB::setFRPairData(unsigned long pairId, unsigned long propType, unsigned long longVal,
                                          std::string& stringVal, std::string& err, bool keepHistory, void* tran) {
    return OperationFrame::run("SCInterfaceDB::setFRPairData", tran, err, FrameOptions().writes().level(4).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with subclientId [%lu], propType [%lu], longVal [%lu], stringVal [%s]", pairId, propType,
                longVal, stringVal.c_str());
        // One time serves the whole write. The history row's modified and the new current row's
        // created get the same second, so a read by refTime meets neither a gap nor an overlap
        // between them. It is taken inside the operation, so a repeated run gets a fresh time.
        const long long now = static_cast<long long>(time(nullptr));
        // Checked before begin(), so a refused call does no database work. The check also covers
        // the delete and retire types, which use the pair id as their main condition.
        if (pairId == 0) {
            err = "PairId  == 0 is not a valid value";
            return kInvalidPairId;
        }
        const std::string text = stringVal;
        if (int rc = f.begin()) return rc;
        PairTable t(f.name(), f.tran());
        APP_ScReplicationPair_t* row = t.getDataPtr();

        // The pair id is also the component id of rows in APP_SubClientProp. Those go first, then
        // the pair's own rows; neither condition tests modified, so history is deleted with the
        // current rows. Code 100 means there was nothing to delete and does not stop the work,
        // while another failure of the first delete leaves the pair rows alone.
        if (propType == kDeletePair) {
            TableWrapper<APP_SubClientProp, APP_SubClientProp_t> props(f.name(), f.tran());
            props.setWhere("ComponentNameId = %lu", pairId);
            int rc = props.rowDelete(nullptr);
            if (rc != 0 && rc != 100) {
                err = props.getErrorString();
                return f.end(rc);
            }
            t.setQueryParams("pairId = %lu", pairId);
            rc = t.rowDelete(nullptr);
            if (rc != 0 && rc != 100) err = t.getErrorString();
            return f.end(rc == 100 ? 0 : rc);
        }

        if (propType == kRetirePair) {
            // A current row created this very second would be kept as valid for no
            // time at all (and could meet an earlier history row of the same
            // second on the key): it goes instead of being retired.
            t.setQueryParams("pairId = %lu AND modified = 0 AND created >= %lld", pairId, now);
            // The delete has to come before the update. With now = 1000, a current row created at
            // 1000 is deleted and one created at 900 gets modified = 1000. In the other order both
            // would be stamped, and the delete would find no current row left.
            int rc = t.rowDelete(nullptr);
            if (rc == 0 || rc == 100) {
                t.setQueryParams("pairId = %lu AND modified = 0", pairId);
                rc = t.rowUpdate("Modified = %lld", now);
            }
            if (rc != 0 && rc != 100) err = t.getErrorString();
            // A pair with no current rows counts as retired already, so 100 becomes 0 and retiring
            // twice is not an error.
            return f.end(rc == 100 ? 0 : rc);
        }

        // The time goes in as the integer value of property 13, with the same text and history
        // choice as the tracked write. It is written before the comparison with the old value
        // below, so a tracked write that changes nothing still moves this time forward.
        if (isTrackedType(propType)) {
            // On this call's transaction, so that it stands or falls with the write below.
            if (unsigned int rc = setFRPairData(pairId, kLastTrackedWrite, static_cast<unsigned long>(now), stringVal,
                                                err, keepHistory, f.tran()))
                return f.end(static_cast<int>(rc));
        }

        t.setQueryParams("pairId = %lu AND propType = %lu AND modified = 0", pairId, propType);
        f.options().fetchErrorToErr = false;
        bool found = false;
        long long curCreated = 0;
        long curInt = 0;
        std::string curText;
        // The old values are copied into locals because the history row and the new current row
        // are both built in the single buffer that row points to.
        int rc = f.fetchOnce(t, [&](const APP_ScReplicationPair_t& r) {
            found = true;
            curCreated = r.created;
            curInt = r.intVal;
            curText = r.stringVal ? r.stringVal : "";
        });
        if (rc != 0 && rc != 100) {
            f.error("Error in checking for old data for pairId[%lu], propType[%lu]. ErrorCode [%d]", pairId, propType,
                    rc);
            return rc;
        }

        // A first value has no past to keep, so it is inserted as the current row whatever
        // keepHistory says.
        if (!found) {
            row->pairId = static_cast<int>(pairId);
            row->propType = static_cast<int>(propType);
            row->created = now;
            row->modified = 0;
            row->intVal = static_cast<int>(longVal);
            setHeapText(row->stringVal, text);
            rc = t.rowInsert(false, &f.err());
            if (rc != 0) return f.end(rc);
            f.traceAt(4, "New property created: propType [%lu], longVal [%lu], stringVal [%s]", propType, longVal,
                      text.c_str());
            return f.end(rc);
        }

        if (keepHistory) {
            // Writing the same value again leaves the row alone, so created keeps telling when the
            // value last changed. Without keepHistory this test is skipped, and the same value is
            // written again with a new created time.
            if (static_cast<unsigned long>(curInt) == longVal && curText == text) return f.end(0);
            // A current row created this second would leave a history row valid for
            // no time at all: it is rewritten in place instead.
            if (curCreated < now) {
                // The old value is saved as a closed row before the current one is overwritten.
                // Example: the current row is 5, created at 900, and 7 is written at 1000. This
                // inserts 5 with created 900 and modified 1000, and the current row becomes 7 with
                // created 1000. A read for 950 then gives 5, and one for 1000 gives 7.
                row->pairId = static_cast<int>(pairId);
                row->propType = static_cast<int>(propType);
                row->created = curCreated;
                row->modified = now;
                row->intVal = static_cast<int>(curInt);
                setHeapText(row->stringVal, curText);
                // A failed history insert ends the write here, so the old value is not replaced
                // without a record of it.
                if (int hrc = t.rowInsert(false, &f.err())) return f.end(hrc);
            }
        }

        // Every field is set again, since the buffer may still hold the history row; a leftover
        // modified time would turn the current row into a closed one.
        row->pairId = static_cast<int>(pairId);
        row->propType = static_cast<int>(propType);
        row->created = now;
        row->modified = 0;
        row->intVal = static_cast<int>(longVal);
        setHeapText(row->stringVal, text);
        if (int urc = t.getCursor()->rowUpdate()) {
            f.err() = t.getCursor()->getErrorStr(urc);
            return f.end(urc);
        }
        return f.end(0);
    });
}

unsigned int SCInterfaceDB::getOverlappingSubclientList(unsigned long subclientId,
                                                        std::list<unsigned long>& overlappingSubclients,
                                                        std::string& err, void* tran) {
    OperationFrame f("SCInterfaceDB::getOverlappingSubclientList", tran, err,
                     FrameOptions().success(kCompletedNoPeriod));
    f.enter("called with subclientId [%d]", static_cast<int>(subclientId));
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_ScFilterFile, APP_ScFilterFile_t> t(f.name(), f.tran());

    ReplicationSubclientConfiguration conf(subclientId);
    std::map<int, BackupContent>* volumes = nullptr;
    conf.getVolumeMap(volumes, tran);  // no volumes: nothing overlaps
    // This ends the operation normally, with the caller's list unchanged.
    if (volumes == nullptr) return f.end(0);
    for (const auto& volume : *volumes) {
        std::string number;
        // The delimiter belongs to the prefix: it keeps the pattern for volume 1 from also
        // matching entries of volume 12.
        BasicConversion::toString(volume.first, number);
        // The volume prefix is taken literally; only the trailing % matches.
        const std::string pattern =
            krdb::sqlLikeLiteral(number + KR_APPMAN_COMPOUND_CONTENT_DELIM) + "%";
        // Overlap is looked for among the other subclients of the same backup set, in current rows
        // of type 1. The inner selects find that backup set from the subclient id, and the first
        // condition keeps the subclient from overlapping with itself.
        t.setWhere("(componentNameId <> %lu)  AND ( modified = 0) AND (type =1) AND (fileName LIKE '%s') "
                   "\t\t\t\t\t\t\tAND (componentNameId IN ( SELECT id FROM APP_Application WHERE (backupset = "
                   "(SELECT DISTINCT \t\t\t\t\t\t\tbackupset FROM APP_Application WHERE id = %lu ))))",
                   subclientId, pattern.c_str(), subclientId);
        int rc = f.fetchAll(t, [&](const APP_ScFilterFile_t& r) {
            const unsigned long id = static_cast<unsigned long>(static_cast<long>(r.componentNameId));
            // A subclient can match with several files or on several volumes but is listed once.
            // The list is not emptied at the start, so ids the caller already had in it stay and
            // count as present. The search is linear, so its cost grows with the list.
            if (std::find(overlappingSubclients.begin(), overlappingSubclients.end(), id) !=
                overlappingSubclients.end())
                f.traceAt(4, " subclient [%d] is found to overlap", static_cast<int>(id));
            else
                overlappingSubclients.push_back(id);
        });
        if (rc != 0) return rc;
    }
    return f.end(0);
}

unsigned int SCInterfaceDB::getFLRconflictGUIDS(unsigned long flag, unsigned long subclientId,
                                                std::list<DataPairConflict>& conflicts, std::string& err, void* tran) {
    OperationFrame f("SCInterfaceDB::getFLRconflictGUIDS", tran, err,
                     FrameOptions().end(FrameEnd::NoCommit).success(nullptr));
    f.enter("called with flag [%d], subclientId [%d]", static_cast<int>(flag), static_cast<int>(subclientId));
    // The procedure works on the caller's transaction as passed.
    GetFRconflictGUIDS p(static_cast<DBtran*>(tran));
    if (int rc = f.begin()) return rc;
    // Emptied after begin() has succeeded, so when begin() fails the caller's list is still as it
    // was.
    conflicts.clear();
    p.setValues(0, 0, static_cast<int>(subclientId), "", "");
    int rows = 0;
    // Each row becomes one conflict, copied into c before it is traced and added. Rows read before
    // a failure stay in the list, so the result code has to be checked before the list is used.
    return f.end(f.getNextRows(p, rows, [&](const GetFRconflictGUIDS_t& r) {
        DataPairConflict c;
        fillConflict(c, 0, r, r.conflictGUID, r.conflictCode);
        f.traceAt(9,
                  "subClientId [%d], subclientName [%s], backupSetNAme [%s], clientId [%d], clientName [%s], "
                  "conflicinfPath[%s], conflictCode [%d]",
                  static_cast<int>(c.subClientId), c.subClientName, c.backupSetName, static_cast<int>(c.clientId),
                  c.clientName, c.conflictName, static_cast<int>(c.conflictCode));
        conflicts.push_back(c);
    }));
}

// ---- data paths -------------------------------------------------------------

unsigned int SCInterfaceDB::updateSCdataPaths(unsigned long subclientId, std::list<AppToDataPathItem>& dataPaths,
                                              std::string& err, void* tran) {
    // The log name is the one this operation has always written under.
    return OperationFrame::run("SCInterfaceDB::getProperty", tran, err, FrameOptions().level(4).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
    f.enter("called with subclientId [%d]", static_cast<int>(subclientId));
    // The binding works on the caller's transaction as passed.
    APP_AppToDataPath b(static_cast<DBtran*>(tran));
    if (int rc = f.begin()) return rc;

    // Items are independent of each other as long as the transaction stands: an ordinary failure
    // is counted, its text is added to err, and the loop goes on with the next item.
    int failures = 0;
    for (const AppToDataPathItem& item : dataPaths) {
        // A zero field is left out of the condition and so matches any value. For subclient 12,
        // dataPathId 7, backupType 0 and dataType 2, the condition is componentNameId = 12,
        // dataPathId = 7 and dataType = 2. With all three at zero, a delete or update reaches
        // every data path of the subclient.
        std::string where = platform::format("componentNameId = %ld ", static_cast<long>(subclientId));
        if (item.dataPathId != 0) where += platform::format("AND dataPathId = %ld ", static_cast<long>(item.dataPathId));
        if (item.backupType != 0) where += platform::format("AND backupType = %ld ", static_cast<long>(item.backupType));
        if (item.dataType != 0) where += platform::format("AND dataType = %ld ", static_cast<long>(item.dataType));
        // The finished text goes through "%s" so that it is not itself read as a format string.
        b.setWhere("%s", where.c_str());

        int rc = 0;
        if (item.operation == 1) {
            // The binding is used again for each item, so all the fields are set here, zeros
            // included; otherwise an insert could carry a value over from an earlier item.
            APP_AppToDataPath_t* r = b.getDataPtr();
            r->componentNameId = static_cast<int>(subclientId);
            r->dataType = static_cast<int>(item.dataType);
            r->dataPathId = static_cast<int>(item.dataPathId);
            r->precedence = static_cast<int>(item.precedence);
            r->flags = static_cast<int>(item.flags);
            r->backupType = static_cast<int>(item.backupType);
            rc = b.rowInsert(true);
            if (rc != 0) f.error("Failed to add APP_AppToDataPath Entry where %s", where.c_str());
        } else if (item.operation == 2) {
            // Deleting a path that is not there counts as done, so 100 is turned into 0; the
            // update below treats it the same way.
            rc = b.rowDelete();
            if (rc == 100) rc = 0;
            if (rc != 0)
                f.error("Failed to delete APP_AppToDataPath Entry where %s. ErrorString [%s].", where.c_str(),
                        b.getErrorStr(rc));
        } else if (item.operation == 3) {
            // Precedence and flags are what an update can change. The data path, backup type and
            // data type select the rows, so changing one of those takes a delete and an insert.
            rc = b.rowUpdate("precedence = %d, flags = %d", static_cast<int>(item.precedence),
                             static_cast<int>(item.flags));
            if (rc == 100) rc = 0;
            if (rc != 0)
                f.error("Failed to update APP_AppToDataPath Entry where %s. Error[%s].", where.c_str(),
                        b.getErrorStr(rc));
        } else {
            // An unknown operation is logged but not counted in failures, so it does not change
            // the result of the call.
            f.error("Unknown Operation[%d] for %s ignored.", static_cast<int>(item.operation), where.c_str());
            continue;
        }
        if (rc != 0 && OperationFrame::retryable(rc)) {
            // The transaction is gone with every item written in it (a
            // conflict lost, or the connection): no later item may run as if
            // the earlier ones stood. The layer's code goes back with the
            // failed item named, and an own transaction runs the list again.
            err = "The data path of subclient [" + std::to_string(subclientId) + "] where " + where +
                  "could not be written: " + b.getErrorStr(rc);
            return f.end(rc);
        }
        if (rc != 0) {
            // Messages are put one per line; two failed items leave two texts with a single line
            // break between them.
            if (failures > 0) err += "\n";
            err += b.getErrorStr(rc);
            ++failures;
            continue;
        }
        f.traceAt(7,
                  "Operation [%d] successful. dataPathId [%d], backupType [%d], dataType [%d], precedence [%d], "
                  "flag [%d]",
                  static_cast<int>(item.operation), static_cast<int>(item.dataPathId),
                  static_cast<int>(item.backupType), static_cast<int>(item.dataType),
                  static_cast<int>(item.precedence), static_cast<int>(item.flags));
    }
    // The operation ends as successful even when items failed, so the others are kept. If the
    // second of three items fails, the first and third stand and the caller gets kGeneralError
    // with one message. A failure of the end itself takes precedence and returns its own code.
    int rc = f.end(0);
    return rc == 0 && failures > 0 ? kGeneralError : static_cast<unsigned int>(rc);
    });
}

unsigned int SCInterfaceDB::getSCdataPaths(unsigned long subclientId, std::list<AppToDataPathItem>& dataPaths,
                                           std::string& err, void* tran) {
    OperationFrame f("SCInterfaceDB::getSCdataPaths", tran, err,
                     FrameOptions().noErrorText().end(FrameEnd::NoCommit).success(nullptr));
    f.enter("called with subclientId [%d]", static_cast<int>(subclientId));
    // tran arrives as void*, so it must really point to a DBtran; a null pointer stays null
    // through the cast.
    APP_AppToDataPath b(static_cast<DBtran*>(tran));
    if (int rc = f.begin()) return rc;
    dataPaths.clear();
    b.setWhere("componentNameId = %d", static_cast<int>(subclientId));
    int rows = 0;
    int rc = f.getNextRows(b, rows, [&](const APP_AppToDataPath_t& r) {
        // A new item for each row keeps values from running over between rows. The operation field
        // is not filled from the table; it tells updateSCdataPaths what to do with an item.
        AppToDataPathItem item;
        item.dataPathId = r.dataPathId;
        item.dataType = r.dataType;
        item.backupType = r.backupType;
        item.precedence = r.precedence;
        item.flags = r.flags;
        dataPaths.push_back(item);
        f.traceAt(9, "Retrieved: dataPathId [%d], backupType [%d], dataType [%d], precedence [%d], flag [%d]",
                  r.dataPathId, r.backupType, r.dataType, r.precedence, r.flags);
    });
    return f.end(rc);
}

// ---- backup host, SRM action subclient, reference copies -----------------------

unsigned int SCInterfaceDB::getBackupHost(unsigned long subclientId, unsigned long& backupHostClientId,
                                          std::string& err, void* tran) {
    OperationFrame f("SCInterfaceDB::getBackupHost", tran, err, FrameOptions().success(nullptr));
    f.enter("called with subclientId [%d]", static_cast<int>(subclientId));
    if (int rc = f.begin()) return rc;
    CursorWrapper<AppGetBackupHost, AppGetBackupHost_t> c(f.name(), f.tran(), CURSOR);
    c.setQueryParams("appId = %lu", subclientId);
    c.getCursor()->setValues(static_cast<int>(subclientId));
    int rc = f.fetchOnce(c, [&](const AppGetBackupHost_t& r) {
        backupHostClientId = static_cast<unsigned long>(static_cast<long>(r.r_clientId));
    });
    // Code 100 passes on purpose: without a row backupHostClientId keeps the value the caller put
    // in, and the call can still return 0. A caller that needs to notice a missing host should set
    // the variable to a known value first.
    if (rc != 0 && rc != 100) return rc;
    // The commit's code becomes the result here, unlike in getFRPairData, where a read's answer
    // stands whatever the commit gave.
    rc = f.commit();
    f.traceAt(3, "returned backupHostClientId [%d]", static_cast<int>(backupHostClientId));
    return rc;
}

unsigned int SCInterfaceDB::getCurrentSRMActionSubClient(unsigned long& subclientId, unsigned long&,
                                                         std::string& err, void* tran) {
    // No guard: the bindings work on the caller's transaction as passed, and
    // err is never written.
    std::string ownErr;
    OperationFrame f("::getCurrentSRMActionSubClient", tran, ownErr,
                     FrameOptions().noErrorText().noGuard().success(nullptr));
    (void)err;
    APP_Application app(f.tran());
    // subclientId is both input and output: it names the subclient whose client and agent type are
    // looked up, and on success it is replaced by the id of the one carrying the property.
    app.setWhere("id = %lu", subclientId);
    unsigned long clientId = 0, appTypeId = 0;
    int rc = f.getOneRow(app, [&](const APP_Application_t& r) {
        clientId = static_cast<unsigned long>(static_cast<long>(r.clientId));
        appTypeId = static_cast<unsigned long>(static_cast<long>(r.appTypeId));
    });
    // A missing subclient row (100) and a failed read both end here with the same code, and
    // subclientId keeps the value passed in.
    if (rc != 0) {
        f.error("Could not resolve client for subClientId[%lu]. ErrorCode [%d] - %s.", subclientId, rc,
                app.getErrorStr(rc));
        return kSubclientUnresolved;
    }
    std::string dbError;
    rc = subclient::findSRMActionSubclient(f, clientId, appTypeId, subclientId, dbError);
    if (rc == 0) return 0;
    f.error("Could not determine if [Include SRM Action] property exists clientId[%lu], appTypeId[%lu]. Err[%d], %s.",
            clientId, appTypeId, rc, dbError.c_str());
    // Every failure of the search gives this code. When no subclient carries the property
    // subclientId has been set to 0, while after another read failure it still holds the input id;
    // the log line has the actual code.
    return kNotFound;
}

unsigned int SCInterfaceDB::getSmartCopySubclients(unsigned long sourceSubclientId,
                                                   std::vector<RefCopySCInfo>& refCopySubclients, void* tran) {
    std::string ownErr;  // never handed back: the operation has no error text
    OperationFrame f("SCInterfaceDB::getSmartCopySubclients", tran, ownErr,
                     FrameOptions().end(FrameEnd::NoCommit).success(nullptr));
    f.enter("called with source subclientId [%d]", static_cast<int>(sourceSubclientId));
    APP_RefCopyRefTime b(static_cast<DBtran*>(tran));
    if (int rc = f.begin()) return rc;
    refCopySubclients.clear();
    b.setWhere("SourceAppId = %d", static_cast<int>(sourceSubclientId));
    int rows = 0;
    // One entry is added for each row, without removing repeats, and the reference copy's id is
    // the one field taken from the row.
    int rc = f.getNextRows(b, rows, [&](const APP_RefCopyRefTime_t& r) {
        RefCopySCInfo info;
        info.refCopyAppId = r.RefCopyAppId;
        refCopySubclients.push_back(info);
        f.traceAt(9, "Retrieved: refCopyAppId [%d]", r.RefCopyAppId);
    });
    return f.end(rc);
}
