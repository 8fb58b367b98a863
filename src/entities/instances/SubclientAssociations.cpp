// A subclient's store and directory-service associations (one versioned
// subclient property each, written through this object's own property writer
// and remover), the file-type extensions (table App_FileTypeAndExtensions,
// answered as XML), and content-group changes (procedure AppSetContentGroups
// after sec_isUserAdminCheck, answered as a generic XML response).
#include "entities/instances/SCInterfaceDB.h"

#include "applib/ApplProperty.h"
#include "event/EvDebug.h"
#include "event/EvEvent.h"
#include "foundation/AssociationList.h"
#include "foundation/MessageFields.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "xmlmsg/MessageCatalog.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/AppSetContentGroups.h"
#include "Db/Proc/Sec_isUserAdminCheck.h"
#include "Db/Tbl/App_FileTypeAndExtensions.h"

#include <map>
#include <string>
#include <vector>

namespace {

// Serves association updates, file-type lookups and content-group changes, each under an
// OperationFrame that holds the transaction. The two association setters share one helper, which
// writes or removes a property depending on whether the joined value is empty. The lookup and the
// content-group change use a single xml string for request and answer, so it may be overwritten
// only once the request is no longer needed. The writing methods hand their body to
// OperationFrame::run, which can execute it again, so whatever a body leaves in captured variables
// has to be reset or overwritten on every run.
const int kPropertyType = 1;
const uint32_t kFileTypesField = xmlmsg::nameHash24("fileTypes");
const uint32_t kFileTypeListField = xmlmsg::nameHash24("fileTypeList");
const uint32_t kFileTypeField = xmlmsg::nameHash24("fileType");
const uint32_t kExtensionsField = xmlmsg::nameHash24("extensions");
const uint32_t kErrorMessageField = xmlmsg::nameHash24("errorMessage");

// Writes the association property, or removes it when the value is empty,
// through the object's own writer and remover on the caller's transaction.
unsigned int setAssociation(SCInterfaceDB& sc, OperationFrame& f, unsigned long subclientId, const char* property,
                            const std::string& value, void* tran, bool logFirst, const char* deletingLine) {
    // The list below stores the address of this local, so the property must outlive the writer or
    // remover call. It is built for a removal too, then with an empty value.
    const ApplProperty prop(property, kPropertyType, value, 0);
    const std::list<const ApplProperty*> props{&prop};
    const bool adding = !value.empty();
    // With the value A the line reads Adding StoreNames: [A] and setProperties runs; with an empty
    // value the caller's deleting text is used and removeProperties runs.
    const char* line = adding ? "Adding StoreNames: [%s]" : deletingLine;
    if (logFirst) f.traceAt(3, line, value.c_str());
    unsigned int rc = adding ? sc.setProperties(subclientId, props, true, f.err(), tran, nullptr)
                             : sc.removeProperties(subclientId, props, true, f.err(), tran, nullptr);
    // This comes before the check of rc, so with logFirst off the line is traced even when the
    // write failed.
    if (!logFirst) f.traceAt(3, line, value.c_str());
    if (rc != 0) return rc;
    // Reached only after a write that returned 0. The commit's code is the result, so a change
    // that could not be committed is not reported as done.
    return static_cast<unsigned int>(f.commit());
}

std::string eventText(unsigned long code) {
    char buffer[1024];
    EvEvent::evPrintf(buffer, sizeof buffer, code);
    return buffer;
}

}  // namespace

unsigned int SCInterfaceDB::SetStoreAssociation(unsigned long subclientId, const std::list<std::string>& storeNames,
                                                std::string& err, void* tran) {
    return OperationFrame::run("SCInterfaceDB::SetStoreAssociation", tran, err, FrameOptions().writes().level(3).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with subclientId [%d] and [%d] storeNames", static_cast<int>(subclientId),
                static_cast<int>(storeNames.size()));
        if (int rc = f.begin()) return rc;
        // The value is joined anew from the caller's list inside the body, so a repeated run
        // starts from the same input and nothing carries over.
        return setAssociation(*this, f, subclientId, "Associated Stores", associationListValue(storeNames), tran, true,
                              "Deleting StoreNames: [%s]");
    });
}

unsigned int SCInterfaceDB::SetActiveDirectoryAssociation(unsigned long subclientId,
                                                          const std::list<std::string>& activeDirNames,
                                                          std::string& err, void* tran) {
    return OperationFrame::run("SCInterfaceDB::SetActiveDirectoryAssociation", tran, err, FrameOptions().writes().level(3).success(nullptr),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("called with subclientId [%d]", static_cast<int>(subclientId));
        if (int rc = f.begin()) return rc;
        return setAssociation(*this, f, subclientId, "Associated ActiveDirs", associationListValue(activeDirNames), tran,
                              false, "Deleting ADNames: [%s]");
    });
}

// Answers with the extensions of the requested types, or of every type in the table when the
// request names none. The xml argument is the request until serialization replaces it; a failed
// begin, decode or read returns earlier without assigning an answer to it.
unsigned int SCInterfaceDB::getExtensionForFileType(std::string& xml, void* tran) {
    std::string err = "Success";  // the guard's texts; never returned
    OperationFrame f("getExtensionForFileType", tran, err, FrameOptions().level(5).success(nullptr));
    if (f.traces(5)) f.traceAt(5, "Input XML:[%s].", logXML(xml).c_str());
    if (int rc = f.begin()) return rc;
    App_FileTypeAndExtensions table(f.tran());

    App::FileTypesAndExtensionsReq request;
    // An empty text is not decoded, so the request stays as constructed and the lookup covers all
    // types.
    if (!xml.empty()) {
        XMLDecoder decoder;
        // A false result is the failure here, while serialize below signals failure by a non-zero
        // one; keep the two tests apart.
        if (!decoder.unSerialize(xml, &request)) {
            EvDebug::Debug(f.name(), "Unserialize Failed. Input XML[%s]", logXML(xml).c_str());
            return 1;
        }
    }
    const std::vector<std::string> names = request.getliststring(1, 1, 0, kFileTypesField);

    App::FileTypesAndExtensionsResp response;
    // A reference into the response: addEntry fills the response by pushing here, and a copy would
    // leave the answer empty.
    std::vector<CNMessageBase>& entries = response.getlistobject(1, 1, 0, kFileTypeListField, true);
    const auto addEntry = [&](const std::string& type, const std::vector<std::string>& extensions) {
        App::ExtensionListForFileType entry;
        entry.setstring(1, 1, type, 0, kFileTypeField);
        entry.getliststring(2, 5, 0, kExtensionsField, true) = extensions;
        entries.push_back(entry);
    };
    int rowCount = 0;
    if (!names.empty()) {
        for (const std::string& name : names) {
            // Fresh for each name, so extensions do not run over into the next entry. When a read
            // returns 0 without rows, the name still gets an entry with an empty list, and a name
            // requested twice gets two entries.
            std::vector<std::string> extensions;
            // The name is a value inside the quoted literal: quotes doubled.
            table.setWhere("typeName='%s'", krdb::sqlText(name).c_str());
            int rc = f.getNextRows(table, rowCount, [&](const App_FileTypeAndExtensions_t& r) {
                extensions.push_back(r.extension);
            });
            if (rc != 0) {
                EvDebug::Debug(f.name(), "DB Error[%d]:Could not read extensions for fileType[%s].", rc,
                               name.c_str());
                return static_cast<unsigned int>(rc);
            }
            addEntry(name, extensions);
        }
    } else {
        // Grouping in a map makes the row order of the types irrelevant: rows (b,x), (a,y), (b,z)
        // become a with [y] and b with [x,z], answered in key order.
        std::map<std::string, std::vector<std::string>> byType;
        int rc = f.getNextRows(table, rowCount, [&](const App_FileTypeAndExtensions_t& r) {
            byType[r.typeName].push_back(r.extension);
        });
        if (rc != 0) {
            EvDebug::Debug(f.name(), "DB Error[%d]:Could not read extensions for fileTypes.", rc);
            return static_cast<unsigned int>(rc);
        }
        for (const auto& type : byType) addEntry(type.first, type.second);
    }

    if (response.serialize(xml) != 0) {
        EvDebug::Debug(f.name(), "Could not serialize output XML.");
        xml.clear();
        return 1;
    }
    f.commit();
    if (f.traces(5)) f.traceAt(5, "Response XML:[%s].", logXML(xml).c_str());
    return 0;
}

// The return value tells only whether the response could be serialized. A refused user or a failed
// change still returns 0, so a caller must look at the error code inside xml to learn whether the
// groups changed.
unsigned int SCInterfaceDB::setContentGroups(unsigned long userId, std::string& xml, void* tran) {
    std::string text;  // the response's error text
    const std::string generalFailure = eventText(EvEvent::kGeneralFailure);
    const std::string user = std::to_string(userId);
    long long outcome = 0;
    const auto fail = [&](long long code, const std::string& why) {
        outcome = code;
        text = why;
    };
    std::string answer;
    int serialized = 0;

    // The failure goes into the response; a conflict lost by the own
    // transaction also goes to the frame, which runs the change again from
    // the request (on the last run, or on the caller's transaction, the
    // response tells the failure as any other).
    OperationFrame::run("setContentGroups", tran, text, FrameOptions().writes().level(7).success(nullptr),
                        [&](OperationFrame& f) -> int {
        // The variable outlives a run. Without this reset a second run that succeeds would still
        // see the first one's code and roll back.
        outcome = 0;
        int lost = 0;  // a database failure the frame may run again after
        // The procedures run on the guard's transaction, so that a rollback of an
        // own transaction also undoes AppSetContentGroups.
        if (int started = f.begin()) {
            EvDebug::Debug(f.name(), "DB ErrorCode [%d]. Could not start transaction for reading content groups.",
                           started);
            fail(EvEvent::kGeneralFailure, generalFailure);
            lost = started;
        } else {
            if (f.traces(7)) f.traceAt(7, "Input XML: [%s].", logXML(xml).c_str());
            Sec_isUserAdminCheck admin(f.tran());
            admin.setValues(static_cast<int>(userId));
            int rc = f.getOneRow(admin, [](const Sec_isUserAdminCheck_t&) {});
            if (rc != 0) {
                EvDebug::Debug(f.name(), "DB Errorcode [%d] for Sec_isUserAdmin procedure.", rc);
                fail(EvEvent::kGeneralFailure, generalFailure);
                lost = rc;
            } else if (admin.getDataPtr()->isUserAdmin == 0) {
                EvDebug::Debug(f.name(),
                               "User[%s] does not have the required rights[Administrative Management on Orvane] to "
                               "edit the content groups.",
                               user.c_str());
                // lost stays 0: repeating the run is meant for database failures, not for a
                // refusal.
                fail(EvEvent::kMissingRights, eventText(EvEvent::kMissingRights));
            } else {
                AppSetContentGroups change(f.tran());
                change.setValues(static_cast<int>(userId), xml.c_str());
                rc = f.getOneRow(change, [](const AppSetContentGroups_t&) {});
                const AppSetContentGroups_t& r = *change.getDataPtr();
                if (rc != 0) {
                    EvDebug::Debug(f.name(),
                                   "DB ErrorCode [%d] for AppSetContentGroups. Aborting changes to content groups.", rc);
                    fail(EvEvent::kGeneralFailure, generalFailure);
                    lost = rc;
                } else if (r.errorCode != 0) {
                    EvDebug::Debug(f.name(),
                                   "ErrorCode [%d] returned from AppSetContentGroups procedure. ErrorMessage[%s].",
                                   r.errorCode, r.errorMessage ? r.errorMessage : "");
                    // The procedure's own code and message go only to the log; the response
                    // carries the general failure. lost stays 0 here as well.
                    fail(EvEvent::kGeneralFailure, generalFailure);
                } else {
                    // text is also the frame's error string and survives a run, so an earlier
                    // failure's text must not end up in a successful answer.
                    text.clear();
                }
            }
        }

        if (outcome != 0) {
            f.traceAt(7, "Rolling back transaction for content group related changes.");
            if (int rc = f.rollback()) {
                EvDebug::Debug(f.name(), "ErrorCode [%d] while rolling back transaction.", rc);
                // Replaces the code and text set above, so the response reports the failed
                // rollback instead of the failure that led to it.
                fail(rc, generalFailure);
            } else {
                f.traceAt(7, "Transaction for content group related changes rolled back.");
            }
        } else {
            f.traceAt(7, "Committing transaction for content group related changes.");
            if (int rc = f.commit()) {
                EvDebug::Debug(f.name(), "ErrorCode [%d] while committing transaction.", rc);
                fail(rc, generalFailure);
                lost = rc;
            } else {
                f.traceAt(7, "Transaction for content group related changes committed successfully.");
                EvDebug::Debug(f.name(), "Content groups edited by user[%s] successfully.", user.c_str());
            }
        }
        // The response of this run: the caller's xml is the request until
        // the last run is over.
        App::GenericResp response;
        response.setint64(1, 1, outcome, 0, kErrorCodeField);
        response.setstring(2, 2, text, 0, kErrorMessageField);
        serialized = response.serialize(answer);
        if (serialized != 0) {
            EvDebug::Debug(f.name(), "Serialize response XML failed.");
            answer.clear();
        }
        if (f.traces(7)) f.traceAt(7, "Response XML:[%s].", logXML(answer).c_str());
        // Returns the database code rather than outcome, so refusals and procedure errors end the
        // run as finished.
        return lost;
    });
    xml = answer;
    return static_cast<unsigned int>(serialized);
}
