// Shared text constants, group 4: subclient property names (credential
// references, user ids and the database dump and archive configuration documents).
// Internal linkage: each source file holds its own copy.
#pragma once
#include <string>

static const std::string KR_SKIFF_DRIVE_USER_ID = "Skiff Drive User Id";
static const std::string KR_SKIFF_DRIVE_USER_GUID = "Skiff Drive User GUID";
static const std::string KR_PROP_UNC_CREDENTIAL_REF_ID = "UNCPath Credential Assoc Id";
static const std::string KR_PROP_PREPOST_CREDENTIAL_REF_ID = "prepost Credential Assoc Id";
static const std::string KR_PROP_USE_CREDENTIAL_USER = "Use Credential Record";
static const std::string KR_DB_DUMP_CONFIG_XML = "DB Dump Config";
static const std::string KR_ORACLE_DB_ARCHIVE_CONFIG_OPTIONS_XML = "Oracle DB Archive Config Options XML";
