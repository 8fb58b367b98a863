// Small questions about agent types, client versions and the local platform:
// file-system families, subclient-policy categories, backup-set name case,
// service-pack version texts, ODBC dates, the process name, cloud caching and
// the default number of backup streams of a new subclient. The bodies of the
// questions put to the application-library stand-ins (a client's release,
// cloud caching, default streams) are in src/entities/ClientAndPlatformFacts.cpp.
#pragma once
#include "foundation/Export.h"
#include <ctime>
#include <string>

struct TIMESTAMP_STRUCT;

// True for the Unix-family file-system agent types.
APPMGR_EXPORT bool IsUnixTypeFS(unsigned long appType);
// The subclient-policy category of an agent type: 1 to 4, or 0 for none.
APPMGR_EXPORT int GetSCPwLAType(unsigned long appType);
// True for the agent types whose backup-set names compare case-sensitively.
APPMGR_EXPORT bool IsBackupSetCaseSensitive(unsigned long appType);

// Reads the service pack and the minor level from a version text such as
// "SP12a", "SP20 HPK3" or "11.80.25"; both 0 when the text holds none.
APPMGR_EXPORT void ParseSPVersionInfo(std::string version, int& servicePack, int& minor);

// A client's release (the first two characters of its version text) and
// service pack (ParseSPVersionInfo), read on `tran` (a DBtran*, may be null).
// False, with both 0, when the version cannot be read.
APPMGR_EXPORT bool readClientRelease(unsigned long clientId, void* tran, int& release, int& servicePack);

// Local midnight of the structure's date (its time of day is ignored);
// mktime's -1 for a date it cannot represent.
APPMGR_EXPORT time_t AppTimeStampTotime_t(const TIMESTAMP_STRUCT* date);

// Writes "AppMgrNet" and a zero byte (10 bytes) into `out`.
APPMGR_EXPORT void GetProcessNameAndID(char* out);

// True only on a cloud laptop client whose [Wardlet] sDisableCloudCaching is 0.
APPMGR_EXPORT bool isCloudLaptopPlatform();

// The default number of backup streams of a new subclient of the agent type,
// or -1 for no default. Reads the client's version and kind, or the
// instance's cluster or cloud-application type, on `tran` (a DBtran*, may be null).
APPMGR_EXPORT int getDefaultNumberofBackupStreams(int appType, int clientId, int instanceId, void* tran);
