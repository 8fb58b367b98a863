// The file-system content of one backup set as it stood at a reference time
// (getFSBackupsetContent): the subclients that existed then, each with its id,
// name and content paths (symbolic-link paths of Unix file systems replaced
// by the paths they stand for), as one XML text, with the whole file-type
// table as a second. The configuration is read through the application
// library's subclient objects, on the caller's transaction as passed.
#include "entities/instances/SCInterfaceDB.h"

#include "applib/ApplicationId.h"
#include "applib/BackupContent.h"
#include "applib/ClientApplicationList.h"
#include "applib/KRApplicationType.h"
#include "applib/KRDate.h"
#include "applib/SubclientConf.h"
#include "applib/SubclientHelper.h"
#include "event/EvDebug.h"
#include "event/EvEventWrapper.h"
#include "foundation/OperationFrame.h"
#include "xmlmsg/MessageCatalog.h"
#include "xmlmsg/Messages.h"

#include <map>
#include <string>
#include <vector>

namespace {

// The same text labels the operation frame and the direct EvDebug lines, so both kinds of log
// entry can be found under one name.
const char* const kLogName =
    "virtual int SCInterfaceDB::getFSBackupsetContent(long unsigned int, long unsigned int, long unsigned int, long "
    "unsigned int, long unsigned int, long unsigned int, bool, std::string&, std::string&, std::vector<long "
    "unsigned int>&, void*)";

// Each hash is passed to an accessor beside the field's numeric position. The spelling given here
// is part of the key, so it has to match the message's field name.
const uint32_t kSubClientListField = xmlmsg::nameHash24("subClientList");
const uint32_t kSubClientEntityField = xmlmsg::nameHash24("subClientEntity");
const uint32_t kContentField = xmlmsg::nameHash24("content");
const uint32_t kPathField = xmlmsg::nameHash24("path");
const uint32_t kSubclientIdField = xmlmsg::nameHash24("subclientId");
const uint32_t kSubclientNameField = xmlmsg::nameHash24("subclientName");

// Symbolic links are resolved for the agent types of Unix file systems.
bool isUnixFileSystem(unsigned long subclientAppType, unsigned long callerAppType) {
    // Either list is enough: this one is matched against the subclient's own agent type, the next
    // against the type the caller passed. Caller type 20 therefore gives true for whatever
    // subclient, while subclient type 20 with caller type 33 gives false.
    for (unsigned long t : {17ul, 18ul, 19ul})
        if (t == subclientAppType) return true;
    for (unsigned long t : {19ul, 20ul, 21ul, 29ul, 36ul, 38ul, 63ul, 64ul, 74ul})
        if (t == callerAppType) return true;
    return false;
}

// Hands rc back unchanged, so a call site can log the step and leave in one statement. The text
// reaches the log only, not the caller.
int failed(const char* what, int rc) {
    EvDebug::Debug(kLogName, "ErrorCode [%d] %s", rc, what);
    return rc;
}

}  // namespace

// Lists the application ids, builds one message entry for each subclient that passes the filters,
// and serializes them all after the loop. Use the outputs only when the result is 0: a failure
// inside the loop leaves the ids gathered so far in subclientAppIds while the XML is still empty.
int SCInterfaceDB::getFSBackupsetContent(unsigned long orvaneId, unsigned long clientId, unsigned long appTypeId,
                                         unsigned long instanceId, unsigned long backupSetId, unsigned long refTime,
                                         bool includeDeleted, std::string& backupSetContentXml,
                                         std::string& fileTypesXml, std::vector<unsigned long>& subclientAppIds,
                                         void* tran) {
    // Cleared before the frame begins, so even a failed begin leaves no results of an earlier
    // call.
    backupSetContentXml.clear();
    fileTypesXml.clear();
    subclientAppIds.clear();
    std::string err;  // the guard's text; never returned
    OperationFrame f(kLogName, tran, err, FrameOptions().level(5).success(nullptr));
    f.traceAt(5, "Called with backupSetId=[%lu], refTime=[%lu]", backupSetId, refTime);
    EvEventWrapper::DebugLvl("getFSBackupsetContent", 5, "Called with backupSetId[%lu], refTime[%lu].", backupSetId,
                             refTime);
    if (int rc = f.begin()) return rc;

    std::list<std::string> appIds;
    ClientApplicationList applications;
    // An empty list is no failure: the loop is skipped and a message without entries is
    // serialized.
    if (int rc = applications.getApplications(appIds, orvaneId, clientId, appTypeId, instanceId, backupSetId, tran,
                                              false))
        return failed("fetching client Application list", rc);

    App::BackupSetInfo info;
    // A reference into info: what the loop pushes here is what info.serialize writes at the end.
    std::vector<CNMessageBase>& entries = info.getlistobject(6, 6, 0, kSubClientListField, true);
    const long when = static_cast<long>(refTime);
    for (const std::string& text : appIds) {
        App::SubClientInfo entry;
        ApplicationId appId(text);
        if (int rc = appId.getApplicationId(tran)) return failed("fetching application", rc);
        KRApplicationType* type = appId.getApplicationType(tran);
        // An application without a type object counts as type 0, which is not in the subclient
        // list, so the caller's type decides.
        const bool unixFs = isUnixFileSystem(type ? type->getAppTypeId() : 0, appTypeId);
        SubclientConf* subclient = appId.getSubclient(tran);
        // A missing subclient object skips this application only, whereas an error code from the
        // reads around it ends the whole call.
        if (!subclient) continue;
        KRDate date(when);
        // Has to come before the name, content and deletion reads, which are meant to answer as of
        // this time.
        subclient->setRefTime(date);

        bool erase = false;
        if (int rc = subclient->isEraseBackupSubclient(erase, tran)) return failed("fetching isEraseBackupSubclient", rc);
        // Left out of both the XML and the id list, even with includeDeleted.
        if (erase) continue;
        std::string name;
        if (int rc = subclient->getSubclientName(name, tran)) return failed("fetching subclientName", rc);
        BackupContent files;
        if (int rc = subclient->getFiles(files, tran, false)) return failed("fetching files", rc);
        if (!includeDeleted) {
            bool deleted = false;
            if (int rc = subclient->isDeleted(deleted, tran)) return failed("fetching isDeleted", rc);
            // With refTime 1000, a subclient deleted at 900 is left out, and one deleted at 1000
            // or 1500 is kept. With refTime 0 every deleted one is left out.
            if (deleted) {
                long deletedTime = 0;
                SubclientHelper helper;
                if (int rc = helper.getDeletedTime(subclient->getSubclientId(), deletedTime, nullptr))
                    return failed("fetching DeletedTime", rc);
                // Included only when it still existed at the reference time.
                if (refTime == 0 || static_cast<long long>(deletedTime) < static_cast<long long>(refTime)) continue;
            }
        }

        unsigned long id = 0;
        // A failed id read does not end the call; the subclient is reported with id 0. On success
        // the vector thus has one id per XML entry, in the same order.
        if (appId.getAppId(id, tran) != 0) id = 0;
        subclientAppIds.push_back(id);
        CNMessageBase& entity = entry.getObjectAccessor(true, true, 1, 1, 0, kSubClientEntityField, 18, 10);
        entity.setint64(0, 0, static_cast<int64_t>(id), 0, kSubclientIdField);
        entity.setstring(1, 1, name, 0, kSubclientNameField);

        // Stays empty unless the file system is Unix and link following is on; the lookup below
        // then finds nothing and each path is written as it is.
        SubclientConf::LinkMap links;
        if (unixFs) {
            bool follow = false;
            if (int rc = appId.getSubclient(nullptr)->isFollowSymbolicLinkEnabled(follow, tran))
                return failed("fetching isFollowSymbolicLinkEnabled", rc);
            if (follow) {
                if (int rc = appId.getSubclient(nullptr)->getSymbolicLinkContentAssociations(links, tran))
                    return failed("fetching getSymbolicLinkContentAssociations", rc);
            }
        }
        std::vector<CNMessageBase>& content = entry.getlistobject(9, 12, 0, kContentField, true);
        const auto addPath = [&content](const std::string& path) {
            App::SubClientContents c;
            c.setstring(1, 1, path, 0, kPathField);
            content.push_back(c);
        };
        // A link /data standing for /vol1 and /vol2 yields those two paths and not /data itself. A
        // link with no targets keeps its own path. Nothing removes duplicates, so a target that is
        // also listed as content appears twice.
        for (const std::string* path : files) {
            auto link = unixFs ? links.find(*path) : links.end();
            if (link != links.end() && !link->second.empty())
                for (const std::string& target : link->second) addPath(target);
            else
                addPath(*path);
        }
        // push_back copies the entry, so it comes last: anything set on entry afterwards would not
        // reach the list.
        entries.push_back(entry);
    }

    if (info.serialize(backupSetContentXml) != 0) {
        EvDebug::Debug(kLogName, "Could not serialize output XML");
        // Drops whatever a failed serialization may have left in the caller's string.
        backupSetContentXml.clear();
        return 1;
    }
    // Runs after the content text is complete, so a failure here returns its code with
    // backupSetContentXml already filled.
    if (int rc = static_cast<int>(getExtensionForFileType(fileTypesXml, tran)))
        return failed("fetching getExtensionForFileType", rc);
    if (int rc = f.commit()) return failed("in commit", rc);
    // The level is tested first so that the whole XML is put through logXML only when it will be
    // traced.
    if (f.traces(5)) f.traceAt(5, "Output: BackupsetContent=[%s]", logXML(backupSetContentXml).c_str());
    return 0;
}
