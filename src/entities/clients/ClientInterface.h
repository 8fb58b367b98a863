// Abstract interface of clients and their properties: what a host sees of the
// object that getLibraryInterface(4) returns; the host deletes it through
// this base. The order of the virtual operations is the object's virtual
// table and is fixed. Every operation returns 0 or a result code, writes its
// error text only on failure, and takes the caller's transaction (a DBtran*,
// null: one of its own) as its last pointer parameter, declared void*.
#pragma once
#include "foundation/Export.h"
#include <list>
#include <string>

class ApplProperty;
class PropCallBack;

// One client record as the operations exchange it (APP_Client). Texts that
// create and modify store are bounded by their columns: names, host names,
// the job results directory, the display name and the encrypted password at
// most 510 bytes, the GUID at most 64.
struct _AppClientInfo {
    unsigned long clientId = 0;   // 0: none given; create writes the new id
    unsigned long orvaneId = 0;   // lookup always sets 2
    unsigned long reserved1 = 0;  // not read or written by this library
    unsigned long reserved2 = 0;  // not read or written by this library
    long operatingSystemId = 0;   // simOperatingSystemId
    long krdPort = 0;
    long evtmgrPort = 0;
    long clientSkewTime = 0;      // seconds; above 1000000 an absolute time (create and modify subtract now)
    long status = 0;              // -1 given to modify leaves the stored status; create stores 0 for it
    long releaseId = 0;
    std::string clientName;
    std::string clientNetHostName;
    std::string hbHostname;       // the central server's host name as the client knows it
    std::string clientPassword;   // in clear; stored encrypted
    std::string clientDescription;
    std::string jobResultDir;
    long spaceCheckFlags = 0;
    int origOVId = 0;             // the Orvane the client came from
    std::string GUID;
    int simSystemOSId = 0;        // lookup: from SimGetSystemOSID
    long specialClientFlags = 0;
    std::string displayName;
};

// One platform installed on a client (APP_Platform). Operations take an
// array of exactly three; the caller sets the three types before the call.
struct ClientPlatformInfo {
    long platformType = 0;
    std::string installDir;  // at most 510 bytes
};

class APPMGR_EXPORT ClientInterface {
public:
    virtual ~ClientInterface() {}

    // ---- client records
    // Finds one client by the first key present (clientId, clientNetHostName
    // with krdPort when non-zero, clientName, displayName, GUID; none: the
    // client with the lowest id) and fills the record and, unless its status
    // has bit 0x10000, the install directories of the entries whose type has
    // a platform row. 100 when no client matches; 0xa0002 when the stored
    // password cannot be decrypted; 0xFFFFFFFF for a platform row of a type
    // none of the three entries has.
    virtual unsigned int lookup(_AppClientInfo& info, ClientPlatformInfo* platforms, std::string& err,
                                void* tran) = 0;
    // Inserts the client (password encrypted; defaults: release 16, status 0
    // for -1, origOVId 2, the name as display name) and a platform row per
    // entry with an install directory; writes the new id into clientId.
    // 0xa0002 "Error encrypting password" with nothing written when the
    // password cannot be encrypted.
    virtual unsigned int create(_AppClientInfo& info, ClientPlatformInfo* platforms, std::string& err,
                                void* tran) = 0;
    // Rewrites client clientId when a stored column differs (nothing written
    // otherwise), then brings its three platform rows in line with the
    // entries. 100 when no such client; 0x30003 when the record would blank a
    // stored central-server host name; 0xa0002 when the password cannot be
    // encrypted.
    virtual unsigned int modify(_AppClientInfo& info, ClientPlatformInfo* platforms, std::string& err,
                                void* tran) = 0;
    // Deletes the client with its extended properties, operation-window
    // rules, group memberships, search strings, properties, platform rows and
    // network information; its application ids stay. 100 when no such client.
    virtual unsigned int remove(unsigned long clientId, std::string& err, void* tran) = 0;

    // ---- client properties
    virtual unsigned int getProperties(unsigned long clientId, long refTime, std::string& err, PropCallBack* callback,
                                       void* tran) = 0;
    virtual unsigned int setProperties(unsigned long clientId, const std::list<const ApplProperty*>& props,
                                       bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;
    virtual unsigned int removeProperties(unsigned long clientId, const std::list<const ApplProperty*>& props,
                                          bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;
    virtual unsigned int removeProperties(unsigned long clientId, const std::list<std::string>& names,
                                          bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;

    // ---- client queries (lists are appended to, never cleared)
    // Subclients of the replication pairs whose destination volume has the GUID.
    virtual unsigned int getFLRpairListForDestinationVolumeGUID(std::string& volumeGUID,
                                                                std::list<unsigned long>& subclientIds,
                                                                std::string& err, long flag, void* tran) = 0;
    // Client, backup-set and subclient ids of the replication sets whose
    // destination is the client, one entry per set in each list.
    virtual unsigned int GetFRsetsWithDestClientId(unsigned long clientId, std::list<unsigned long>& clientIds,
                                                   std::list<unsigned long>& backupSetIds,
                                                   std::list<unsigned long>& subclientIds, std::string& err,
                                                   void* tran) = 0;
    // Clients with a property row of the name (and, when value is not empty,
    // of that value), current or logically deleted: id, name, host names.
    virtual unsigned int getClientInfoWithProperty(std::list<_AppClientInfo>& clients, std::string propName,
                                                   std::string propValue, std::string& err, void* tran) = 0;
    // The client's instances of the agent type whose name begins with '+' or
    // that have a current "Oracle ASM Instance" property.
    virtual unsigned int GetASMInstanceList(unsigned long clientId, unsigned long appTypeId,
                                            std::list<unsigned long>& instanceIds, std::string& err,
                                            void* tran) = 0;
    // The client's agentless SRM agent type (600 or 605), 0 with 100 when it
    // has neither, the lowest agent row's type with 1004 when it has both.
    virtual unsigned int getSRMAgentlessWlaType(unsigned long clientId, unsigned long& appType, std::string& err,
                                                void* tran) = 0;
    // Runs the post-install actions of the client; the procedure's own
    // failure comes back as its errorCode and errorString.
    virtual unsigned int setClientPostInstallProperties(unsigned long clientId, unsigned long userId,
                                                        std::string xmlInput, std::string& err, void* tran) = 0;
    // The client's owner assignment value; runs on the caller's transaction
    // as passed and commits nothing.
    virtual unsigned int getClientOwnerAssignmentValue(unsigned long clientId, std::string& value, std::string& err,
                                                       void* tran) = 0;
    // Records file-system node activity of the client; 1000 when the
    // procedure cannot run, else its errorCode. Runs on the caller's
    // transaction as passed and commits nothing.
    virtual unsigned int setClientFSNodeData(unsigned int clientId, std::string activity, int number, bool flag,
                                             std::string& err, void* tran) = 0;
};
