// Abstract interface of instances and their properties: what a host sees of the
// object that getLibraryInterface(6) returns; the host
// deletes it through this base.
//
// The ORDER of the virtual operations below is the object's virtual table and
// is fixed. Operations not written yet are marked by a "// @ops:" line at the
// exact place where they go; whoever adds them replaces that line by their
// declarations (here and, in the same order, in InstInterfaceDB.h).
//
// Every operation returns 0 or a result code (100: not found) and writes a
// failure's text into err unless its comment says otherwise; tran is the
// caller's transaction (DBtran*) or null, in which case the operation runs in
// a transaction of its own and commits it on success. A caller's transaction
// is never committed or rolled back. changeFlags may be null; when given it is
// set to 0 at the start and to the writer's change value once something changed
// (0x3000 properties, 0x4000 content).
#pragma once
#include "foundation/Export.h"
#include <list>
#include <string>

class ApplProperty;
class ContentCallBack;
class PropCallBack;

class APPMGR_EXPORT InstInterface {
public:
    virtual ~InstInterface() {}

    // ---- the identity row (APP_InstanceName)

    // The row of the instance; 100 (with its text in err) when there is none,
    // the outputs then unchanged.
    virtual unsigned int lookup(unsigned long instanceId, std::string& name, long& status, unsigned long& ccpId,
                                unsigned long& ccpTime, unsigned long& origOVId, std::string& GUID,
                                std::string& err, void* tran) = 0;
    // Renames the instance and sets its status (and with withCcp ccpId and
    // ccpTime) and its modification time. 0x50005 when another instance of the
    // same client and agent type has the name (nothing written). 100 when no
    // row has the id. A status with bit 4 set also needs an application id of
    // the instance (100 without one); nothing is committed on a failure.
    virtual unsigned int update(unsigned long instanceId, const std::string& instanceName, long& status,
                                bool withCcp, unsigned long ccpId, unsigned long ccpTime, std::string& err,
                                void* tran) = 0;
    // Marks the instance and everything below it deleted with one time stamp,
    // and reinstates it: the main facade's cascade at the instance level.
    virtual unsigned int deleteAll(unsigned long instanceId, std::string& err, void* tran) = 0;
    virtual unsigned int undeleteAll(unsigned long instanceId, std::string& err, void* tran) = 0;

    // Hands each property of the instance (current, or valid at refTime) to
    // the sink, passwords in the version-3 form (also inside the two
    // Cassandra configuration messages). A remote caller the access check
    // does not grant gets no sensitive property.
    virtual unsigned int getProperties(unsigned long instanceId, long refTime, std::string& err,
                                       PropCallBack* callback, void* tran) = 0;

    // ---- versioned properties (APP_InstanceProp)

    // Stores each property (AppInsertInstanceProp); the first failing one ends
    // the call with its code and text, nothing committed.
    virtual unsigned int setProperties(unsigned long instanceId, const std::list<const ApplProperty*>& properties,
                                       bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;
    // Removes the current rows of the names (of the objects, or given): with
    // preservePIT they are retired (modified = the time of the change), so a
    // read as of an earlier time still sees them; without, deleted. A name
    // without a current row counts as removed.
    virtual unsigned int removeProperties(unsigned long instanceId, const std::list<const ApplProperty*>& properties,
                                          bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;
    virtual unsigned int removeProperties(unsigned long instanceId, const std::list<std::string>& names,
                                          bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;

    // ---- content entries (APP_InstFilterFile)

    // Hands each entry (type, text; a null text as "") to the sink: the
    // current ones (refTime 0) or those valid at refTime.
    virtual unsigned int initContent(unsigned long instanceId, long refTime, std::string& err,
                                     ContentCallBack* callback, void* tran) = 0;
    // Of one content type: removes the texts of deleteList (retired with
    // preservePIT, else deleted), then adds the texts of addList that are not
    // current entries already (an empty text is stored as null).
    // uniqueContent and smartUpdate change nothing.
    virtual unsigned int updateContent(unsigned long instanceId, int contentType,
                                       const std::list<std::string*>& addList,
                                       const std::list<std::string*>& deleteList, bool uniqueContent,
                                       bool preservePIT, bool smartUpdate, std::string& err, void* tran,
                                       int* changeFlags) = 0;

    // Stores the properties as setProperties does (through the object's own
    // virtual setProperties), after filling in the client of every replica
    // of "Availability Replicas" and of the group of "Availability Group":
    // by the endpoint URL's host, by the clients' network host names, or by
    // the instance names of the server's SQL client list. Unresolved
    // replicas are left out; an unresolved group gives -1 and stores
    // nothing; an undecodable list or value gives 0xB0002 and stores nothing.
    virtual unsigned int setMSSQLAGProperties(unsigned long instanceId, const std::list<const ApplProperty*>& properties,
                                              bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;
};
