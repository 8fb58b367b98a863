// Stand-in for the application library's shared constants: the ids of the
// default instance and storage policy, and the names and delimiters that
// every writer and reader of application-id texts, agent-type setting names,
// agent-type lists and list-valued properties must share. Each value is
// defined here once; nothing else spells them.
#pragma once
#include <string>

// Id of an agent's default instance (the seeded instance row 1).
constexpr unsigned long KR_DEFAULT_INSTANCE_ID = 1;
// Id of the default storage policy (archive group) of a new subclient.
constexpr unsigned long KR_DEFAULT_ARCHIVE_GROUP = 1;
// Which archive group of an application id is asked for: its data's or its
// logs' (ApplicationId::getArchiveGroup).
constexpr int KR_DATA_ARCHIVE_GROUP = 1;
constexpr int KR_INDEX_ARCHIVE_GROUP = 2;

// Separates the parts of an application-id text: "<orvane><delim><appId>"
// and the fields of an application-id record's log form.
inline const std::string KR_STRING_APPLICATIONID_DELIMITER = ":";

// Agent-type setting names are "<prefix><delim><name><delim><agent type>".
// Both parts end up inside a LIKE pattern (with the wildcard as the name), so
// neither holds a LIKE pattern character ('%', '_', '[').
inline const std::string KR_PROP_APPTYPE_PREFIX = "AppTypeProp";
constexpr char KR_APPTYPE_PROP_DELIM = ':';

// Separates the agent-type numbers of a list placed inside a SQL IN list.
constexpr char KR_FS_APPTYPE_STRING_DELIM = ',';

// Subclient property holding the reference time of the last full backup.
inline const std::string KR_PROP_FULL_BACKUP_REFTIME = "Full Backup Reference Time";

// Separates the entries of a list-valued property (entries are escaped with
// the blank as the hidden character and '+' as the escape, so neither may
// serve as the delimiter).
constexpr char prop_delimiter = '|';
// The hidden character and the escape of those entries, as
// transform_string_encode/transform_string_decode take them.
constexpr char prop_no_char = ' ';
constexpr char prop_yes_char = '+';
// An entry that stands for "no value" in a list-valued property.
inline const std::string no_value_prop = "<novalue>";

// Entries of a mailbox property (subclient property type 111) and of a
// document property (type 101); the subclient writer maps entries 0, 2, 3
// and 6 of the first and 2, 6 and 7 of the second to component properties.
constexpr int KR_MAX_EXCH_MBOX_PROP_COMPONENTS = 7;
constexpr int KR_MAX_LNDOC_PROP_COMPONENTS = 8;

// Separates the daylight-saving flag, the offset and the standard name of an
// encoded time zone ("1|-5|Eastern Standard Time").
inline const std::string tz_delimiter = "|";

// Subclient property whose non-zero number says that a file-system subclient
// backs up its OCS data.
inline const std::string KR_PROP_OCS_ENABLED = "Backup OCS";

// A compound content path of a replication subclient: "<volume><delim><path>",
// the volume number in decimal.
constexpr char KR_APPMAN_COMPOUND_CONTENT_DELIM = '*';

// Name of the subclient that holds an agent's content-indexing settings.
inline const std::string IndexingSubclientName = "Indexing Subclient";

// Global parameters of the console's web start page: whether the alternate
// address is in force ("1"), the alternate address itself, and the web
// server's name (named in the message when neither is configured).
inline const std::string ENABLE_IIS_SERVER_ALTERNATE_URL = "bEnableIISServerAlternateURL";
inline const std::string IIS_SERVER_ALTERNATE_URL = "sIISServerAlternateURL";
inline const std::string IIS_SERVER_NAME = "sIISServerName";

// Subclient properties of the pre/post-command and UNC-path accounts, and
// the derived shadow-copy flag of a subclient under a subclient policy.
inline const std::string KR_PROP_UNC_CONTENT_USER_NAME = "UNC Content User Name";
inline const std::string KR_PROP_UNC_CONTENT_PASSWORD = "UNC Content Password";
inline const std::string KR_PROP_PREPOST_USER = "PrePost User Name";
inline const std::string KR_PROP_PREPOST_PASSWORD = "PrePost Password";
inline const std::string KR_USE_SHADOW_COPY = "Use Shadow Copy";

// Instance properties of a cloud-storage instance: the association id of its
// credential and its cloud type (decimal); then the names under which an
// instance property read delivers that credential's user name and password,
// by cloud type.
inline const std::string KR_CLOUD_CRED_ID = "Cloud Credential Assoc Id";
inline const std::string KR_CLOUDAPPS_INSTANCE_TYPE = "Cloud Apps Instance Type";
inline const std::string KR_AMAZON_S3_ACCESS_KEY_ID = "Amazon S3 Access Key Id";
inline const std::string KR_AMAZON_S3_SECRET_ACCESS_KEY = "Amazon S3 Secret Access Key";
inline const std::string KR_AZURE_ACCOUNT_NAME = "Azure Account Name";
inline const std::string KR_AZURE_ACCESS_KEY = "Azure Access Key";
inline const std::string KR_ORACLOUD_USERNAME = "Oracle Cloud User Name";
inline const std::string KR_ORACLOUD_PASSWORD = "Oracle Cloud Password";
inline const std::string KR_OPENSTACK_USERNAME = "OpenStack User Name";
inline const std::string KR_OPENSTACK_PASSWORD = "OpenStack Password";
inline const std::string KR_GOOGLE_CLOUD_USERNAME = "Google Cloud User Name";
inline const std::string KR_GOOGLE_CLOUD_PASSWORD = "Google Cloud Password";
inline const std::string KR_AZURE_DL_USERNAME = "Azure Data Lake User Name";
inline const std::string KR_AZURE_DL_PASSWORD = "Azure Data Lake Password";
inline const std::string KR_IBMCOS_USERNAME = "IBM COS User Name";
inline const std::string KR_IBMCOS_PASSWORD = "IBM COS Password";
inline const std::string KR_ALIOSS_USERNAME = "Alibaba OSS User Name";
inline const std::string KR_ALIOSS_PASSWORD = "Alibaba OSS Password";

// SQL Server: the instance property of the VDI time-out, and the two
// instance properties whose values describe an availability group (an
// App::SQLAvailabilityGroup) and its replicas (an App::SQLAvailabilityReplicas).
inline const std::string KR_PROP_VDI_TIMEOUT = "MSSQL VDI Timeout";
inline const std::string KR_MSSQL_AG_AVAILABILITY_REPLICAS = "Availability Replicas";
inline const std::string KR_MSSQL_AG_AVAILABILITY_GROUP = "Availability Group";

// Current property (flag '1') of a subclient, backup set, instance, agent or
// client that ignores the Orvane's operation-window rules: the rules of the
// levels above it do not count for it.
inline const std::string KR_PROP_IGNORE_ORVANE_OP_RULES = "Ignore Orvane Operation Rules";

// Client properties a search-server (cloud node) client carries while it
// belongs to a search cloud: the cloud's id and type, the free space and
// index size its search engine reports, and the engine's query address.
// They go when the client leaves its clouds.
inline const std::string KR_PROP_CLOUD_ID = "Search Cloud Id";
inline const std::string KR_PROP_CLOUD_TYPE = "Search Cloud Type";
inline const std::string KR_PROP_FAST_FREE_SPACE = "Search Engine Free Space";
inline const std::string KR_PROP_FAST_INDEX_SIZE = "Search Engine Index Size";
inline const std::string KR_PROP_FAST_QPS_URL = "Search Engine Query URL";
