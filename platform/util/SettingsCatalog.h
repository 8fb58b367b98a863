// Every setting the library reads, in one list: its readers take the section,
// the name and the default from here, and the README's settings table shows
// the same list (a test compares the two), so neither can drift alone.
// Adding a setting: an entry here, in kAllSettings, and a row in the README.
#pragma once
#include "util/Settings.h"

namespace platform::settings {

// [Database]
inline constexpr Setting kConfigDbPath{"Database", "sConfigDbPath", "appmgr-config.db",
                                       "`appmgr-config.db` in the working directory"};
inline constexpr Setting kBusyTimeoutMs{"Database", "dBusyTimeoutMs", "5000", "5000"};
// How many times an operation whose own transaction lost a conflict with
// another writer runs again before the failure goes back.
inline constexpr Setting kConflictRetries{"Database", "dConflictRetries", "3", "3"};
// 1: on a server, every transaction that writes from its start waits for
// one lock taken at its BEGIN (the embedded engine's one-writer model).
inline constexpr Setting kOneWriter{"Database", "dOneWriter", "0", "0 (off)"};
inline constexpr Setting kDatabaseEngine{"Database", "sEngine", "sqlite", "sqlite"};
inline constexpr Setting kPgConnInfo{"Database", "sPgConnInfo", nullptr, "not set"};
inline constexpr Setting kCacheCheckMs{"Database", "dCacheCheckMs", "5000", "5000"};
inline constexpr Setting kSimpleConnectionSource{"Database", "sConnection", nullptr, "the configuration database"};
inline constexpr Setting kSimpleConnectionAccess{"Database", "pACCESS", nullptr, "read-write"};
// [Logging]
inline constexpr Setting kDebugLogFile{"Logging", "sDebugLogFile", nullptr, "standard error"};
inline constexpr Setting kDebugLevel{"Logging", "dDebugLevel", "1", "1"};
// [Security]
inline constexpr Setting kPasswordKeyFile{"Security", "sPasswordKeyFile", nullptr, "not set"};
// [Base]
inline constexpr Setting kTempDirectory{"Base", "dTESSARTEMPDIR", nullptr, "the system temporary directory"};
inline constexpr Setting kInstanceFocus{"Base", "sInstanceFocus", "Instance001", "Instance001"};
inline constexpr Setting kLibraryDir{"Base", "sLibraryDir", nullptr,
                                     "the directory `libAppMgrDB.so` was loaded from"};
inline constexpr Setting kCentralHostName{"Base", "sVeverozrHostName", nullptr, "this machine's host name"};
inline constexpr Setting kCentralClientName{"Base", "sVeverozrClientName", nullptr, "the central server's host name"};
inline constexpr Setting kInstallDirectory{"Base", "sTessarDirectory", nullptr, "not set: empty"};
inline constexpr Setting kConsoleAlias{"Tessar Orvane Console", "sTESSARALIAS", nullptr, "not set: no alias"};
inline constexpr Setting kSkipEntityNameFix{"EventManager", "SKIPENTITYNAMEFIX", "0", "0"};
inline constexpr Setting kLogFilesDirectory{"Base", "sLogFilesDirectory", nullptr,
                                            "not set: no directory is reported"};
inline constexpr Setting kOptimizedOpWindowsCheck{"Veveroz", "JMUseOptimizedOpWindowsCheck", "1", "1"};
inline constexpr Setting kCloudLaptopClient{"Base", "nCloudLaptopClient", "0", "0"};
inline constexpr Setting kDisableCloudCaching{"Wardlet", "sDisableCloudCaching", "1", "1 (off)"};
inline constexpr Setting kOemId{"Base", "nOEMId", nullptr, "not set: no id (-1)"};
inline constexpr Setting kOemName{"Base", "sOEMName", nullptr, "not set: empty"};
// [HttpClient]
inline constexpr Setting kUncheckedTlsHosts{"HttpClient", "sUncheckedTlsHosts", nullptr,
                                            "not set: every host is checked"};
inline constexpr Setting kHttpTimeoutMs{"HttpClient", "dTimeoutMs", "120000", "120000"};
// [LogMonitoring]
inline constexpr Setting kWebRelayUser{"LogMonitoring", "sWebRelayUser", "admin", "admin"};
inline constexpr Setting kCloudPolicyServiceUrl{"LogMonitoring", "sCloudPolicyServiceUrl", nullptr,
                                                "not set: cloud-wide policies are not fetched over HTTP"};
inline constexpr Setting kProxyRelayPort{"LogMonitoring", "dProxyRelayPort", "8408", "8408"};
inline constexpr Setting kAlertOwnerInPolicyLists{"EventManager", "LMAddAlertOwnerIDInGetList", "0", "0"};
// [XmlMessage]
inline constexpr Setting kXmlMaxBytes{"XmlMessage", "dMaxBytes", "67108864", "67108864 (64 MiB)"};
inline constexpr Setting kXmlMaxDepth{"XmlMessage", "dMaxDepth", "64", "64"};
inline constexpr Setting kXmlMaxElements{"XmlMessage", "dMaxElements", "1000000", "1000000"};
inline constexpr Setting kXmlMaxAttributes{"XmlMessage", "dMaxAttributes", "4000000", "4000000"};
// [DatabaseAgents]
inline constexpr Setting kAgentReadableKeys{"DatabaseAgents", "sReadableKeys", nullptr, "not set: no key is served"};

// Every entry above, in the README's order.
inline constexpr const Setting* kAllSettings[] = {
    &kConfigDbPath,    &kBusyTimeoutMs,      &kConflictRetries,   &kOneWriter, &kDatabaseEngine,         &kPgConnInfo,  &kCacheCheckMs, &kSimpleConnectionSource, &kSimpleConnectionAccess,
    &kDebugLogFile,    &kDebugLevel,         &kPasswordKeyFile,        &kTempDirectory,
    &kInstanceFocus,   &kLibraryDir,         &kCentralHostName,        &kCentralClientName,
    &kInstallDirectory,
    &kConsoleAlias,    &kSkipEntityNameFix,  &kLogFilesDirectory,      &kOptimizedOpWindowsCheck,
    &kCloudLaptopClient, &kDisableCloudCaching, &kOemId,         &kOemName,
    &kUncheckedTlsHosts, &kHttpTimeoutMs,
    &kWebRelayUser,    &kCloudPolicyServiceUrl, &kProxyRelayPort, &kAlertOwnerInPolicyLists,
    &kXmlMaxBytes,     &kXmlMaxDepth,        &kXmlMaxElements,         &kXmlMaxAttributes,
    &kAgentReadableKeys,
};

}  // namespace platform::settings
