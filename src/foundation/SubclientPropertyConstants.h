// Shared text constants, group 4: subclient property names (credential
// references, user ids, the database dump and archive configuration documents, and
// the store and wildcard associations).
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
// The list-valued associations of a subclient: entries escaped with the
// blank hidden behind '+' and joined at prop_delimiter.
static const std::string KR_PROP_ASSOCIATED_STORES = "Associated Stores";
static const std::string KR_PROP_ASSOCIATED_WILDCARD_EXPRESSION = "Associated Wildcard Expression";
