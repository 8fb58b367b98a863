// Names of the settings of a log-monitoring policy (attrName of
// APP_MonitoringPolicyProp), the names the setting reader answers itself,
// those of a policy's global monitoring policy, names kept for other
// components, and the short argument names. Texts compare exactly: " Orvane
// GUID" begins with a blank, "Number of line after match" and "Creater
// User Id" are spelt as they are stored.
// Internal linkage: each log-monitoring source file builds its own copy,
// after the shared constant groups.
#pragma once
#include "foundation/StringConstants.h"

#include <string>

// Settings stored in the table and read by the operations.
static const std::string LM_MONITORING_POLICY_CONTENT = "Content";
// LogMonitorSchema.cpp joins some of these strings into procedure bodies while its own
// namespace-scope constants are being initialised. That works because the header gives that source
// file its own copies, defined above those constants and so built first. A single extern
// definition in another source file would have no guaranteed order, and a body could then be built
// from a string not yet constructed.
static const std::string LM_MONITORING_POLICY_SEARCH_IN_SUBFOLDERS = "Search in subfolders";
static const std::string LM_MONITORING_POLICY_FILTER_EXCEPT = "Except these";
static const std::string LM_MONITORING_POLICY_FILTER_EXCLUDE = "Exclude these";
static const std::string LM_MONITORING_CAPTURE_LINES_BEFORE_MATCH = "Capture lines before match";
static const std::string LM_MONITORING_POLICY_NUMBER_OF_LINES_BEFORE_MATCH = "Number of lines before match";
static const std::string LM_MONITORING_CAPTURE_LINES_AFTER_MATCH = "Capture lines after match";
static const std::string LM_MONITORING_POLICY_NUMBER_OF_LINES_AFTER_MATCH = "Number of line after match";
static const std::string LM_MONITORING_POLICY_CAPTURE_ENTIRE_FILE = "Capture entire file";
// The capital E differs from "Capture entire file" above, so neither text can be derived from the
// other by swapping the last word.
static const std::string LM_MONITORING_POLICY_CAPTURE_ENTIRE_FOLDER = "Capture Entire folder";
static const std::string LM_MONITORING_POLICY_CAPTURE_LOGFILE_HEADER = "Capture log file header";
static const std::string LM_MONITORING_POLICY_STORE_CAPTURED_DATA = "Store captured data";
// A missing type is not the same as type 0 everywhere. The basic property list reads it through
// readIntSetting and reports 0, while the continuous list starts from -1 and leaves the policy
// out. With a non-zero flag, a stored "0" is therefore listed and an absent row is not. The text
// is placed between N' and ' without escaping, so it must not contain a quote.
static const std::string LM_MONITORING_TYPE = "Monitoring Type";
static const std::string LM_MONITORING_POLICY_DONOT_MONITOR_OLDDATA = "Do not monitor old data";
// Stored as text and counted as a number: "1" turns it on, while "true" or the ten-digit
// "1234567890" reads as 0, which is off. If several rows carry the name, the one with the lowest
// id decides. In the continuous list, "Monitoring Type" 6 overrides this setting and makes the
// policy continuous even when it is 0 or absent.
static const std::string LM_MONITORING_POLICY_CONTINUOUS_MONITORING = "Continuous monitoring";
static const std::string LM_MONITORING_POLICY_DONOT_MONITOR_ENTRIES_OLDER_THAN_DAYS =
    "Do not monitor entries older than days";
// Kept apart from the day count above: the two are separate rows with similar texts, so take care
// not to swap them.
static const std::string LM_MONITORING_POLICY_DONOT_MONITOR_ENTRIES_OLDER_THAN_ENABLER =
    "Do not monitor older entries enabler";
static const std::string LM_MONITORING_POLICY_CAPTURE_AS_ATTACHMENT = "capture as attachment";
static const std::string LM_MONITORING_POLICY_CAPTURE_AS_FTP = "capture as ftp";
static const std::string LM_MONITORING_POLICY_USER_NAME_FOR_UNC_PATH = "user name for unc path";
static const std::string LM_MONITORING_POLICY_CLIENT_FOR_UNC_PATH = "client for unc path";
// The basic property list returns this as taskId, with 0 when the row is absent or not numeric.
static const std::string LM_MONITORING_TASKID = "lm task id";
// Fills the "enabled" column of the basic property list. That column is independent of the
// policy's status, which is returned beside it.
static const std::string LM_MONITORING_ENABLE_CI = "Enable CI";
// The value is a cloud id, not a switch. It is read in two ways: the basic property list converts
// it to a number, while the cloud lists compare it as text with the id cast to text. A stored
// "007" is thus cloud 7 in the first but matches no cloud in the others, so store it without
// leading zeros.
static const std::string LM_MONITORING_ENABLE_CLOUD_ID = "Cloud Id";
static const std::string LM_MONITORING_POLICY_INDEX_ALL_LINES = "index all lines";
// GetMIFIDMonitoringPolicyProp compares this as text, so "012" does not match subclient 12,
// although the basic property list reads it as 12. That list looks up a subclient name for ids
// above 0 and otherwise leaves the name null.
static const std::string LM_MONITORING_SUBCLIENT_ID = "SubClient Id";
static const std::string LM_MONITORING_ENABLE_ARCHIVE = "Enable Archive";
static const std::string LM_MONITORING_ENABLE_CI_AGE = "enable ci data ageing";
static const std::string LM_MONITORING_AGE_CI_AFTER_DAYS = "age ci data after days";
static const std::string LM_MONITORING_FACTOR = "Factor";
static const std::string LM_MONITORING_POLICY_UNCCONTENT_ISNETAPP = "is NetApp Filler Content";
static const std::string LM_MONITORING_POLICY_EXTRACTION_OPTIONS = "extraction options";
static const std::string LM_MONITORING_POLICY_OSTYPE = "OSType";
static const std::string LM_MONITORING_DISCOVER_EVENT = "Discover Event";
static const std::string LM_MONITORING_POLICY_ENABLE_GEO_LOC_DETECTION = "enable geo loc detection";
// A different row from "Cloud Id"; the cloud lookups in the schema do not consult it.
static const std::string LM_MONITORING_CLOUD_POLICY = "Cloud Policy Id";
static const std::string LM_MONITORING_POLICY_EXPIRY_TIME = "Policy Expiry Time";
static const std::string LM_MONITORING_IS_REMOTE_MONITORING_SELECTED = "Is Remote Monitoring Selected";
static const std::string LM_MONITORING_REMOTE_MONITOR_PROXY_CLIENT = "Remote Monitor Proxy Client";
static const std::string LM_MONITORING_REMOTE_MONITOR_USER = "Remote Monitor User";
static const std::string LM_MONITORING_REMOTE_MONITOR_USER_PASSWORD = "Remote Monitor User Password";
static const std::string LM_MONITORING_REMOTE_MONITOR_HOSTS = "Remote Monitor Hosts";
static const std::string LM_MONITORING_DATA_CAPTURING_TYPE = "Data capturing type";
static const std::string LM_MONITORING_EVENT_RAISER_ALERTID = "EventRaiser alert id";

// Names the setting reader answers without the table.
static const std::string LM_MONITORING_POLICY_NAME = "MonitorPolicyName";
static const std::string LM_MONITORING_POLICY_IS_CHUNKQUEUE_FULL = "isChunkQueueFull";
static const std::string LM_MONITORING_POLICY_LENGTH_OF_HEADER = "Length of header";
static const std::string LM_MONITORING_ORVANE_HBGUID = " Orvane GUID";

// Settings of a policy's global monitoring policy.
static const std::string LM_GLOBAL_MONITORING_POLICY_ID = "Global Policy Id";
static const std::string LM_GLOBAL_MONITORING_POLICY_NAME = "Global Policy Name";
// From here the group's texts start with "Global Monitoring" instead of "Global Policy", so a
// search on one prefix misses part of the group.
static const std::string LM_GLOBAL_MONITORING_POLICY_WEBSERVICE_URL = "Global Monitoring Web Service URL";
static const std::string LM_GLOBAL_MONITORING_POLICY_USER_NAME = "Global Monitoring User Name";
static const std::string LM_GLOBAL_MONITORING_POLICY_PASSWORD = "Global Monitoring Password";
static const std::string LM_GLOBAL_MONITORING_POLICY_USER_ID = "Global Monitoring User Id";
static const std::string LM_GLOBAL_MONITORING_POLICY_PROXY_CLIENT_ID = "Global Monitoring Proxy Client Id";
static const std::string LM_GLOBAL_MONITORING_POLICY_INTERNET_GATEWAY = "Global Monitoring Internet Gateway";

// Names other components store; this library reads none of them.
static const std::string LM_MONITORING_POLICY_TIME_INTERVAL_FOR_CONTINUOUS_MODE = "Time interval for continuous mode";
static const std::string LM_MONITORING_POLICY_PASSWORD_FOR_UNC_PATH = "access unc";
// Changing this row does not rename a cloud in the procedures' answers, which take the name from
// APP_ComponentProp or else from the cloud's first core.
static const std::string LM_MONITORING_ENABLE_CLOUD_NAME = "Cloud Name";
// Not matched by the cloud lists, which compare the full name "Cloud Id". A policy with "Cloud Id"
// 9 and this setting at 4 is listed under cloud 9, not under 4.
static const std::string LM_MONITORING_POLICY_OLD_CLOUD_ID = "old cloud id to prune data";
static const std::string LM_MONITORING_POLICY_CREATER = "Creater User Id";
static const std::string LM_MONITORING_DELETE_FILE = "Delete File";
static const std::string LM_MONITORING_SUBTYPE = "Monitoring SubType";
static const std::string LM_MONITORING_SEND_TO_SYSLOG = "send to syslog";

// Short argument names, matching the settings above by identifier.
static const std::string LM_MONITORING_ARGS_ENABLE_CI = "eci";
static const std::string LM_MONITORING_ARGS_ENABLE_CLOUD_ID = "clid";
static const std::string LM_MONITORING_ARGS_POLICY_INDEX_ALL_LINES = "ial";
static const std::string LM_MONITORING_ARGS_POLICY_CAPTURE_ENTIRE_FILE = "cef";
static const std::string LM_MONITORING_ARGS_TYPE = "mtype";
static const std::string LM_MONITORING_ARGS_POLICY_CAPTURE_LOGFILE_HEADER = "chl";
static const std::string LM_MONITORING_ARGS_POLICY_DONOT_MONITOR_ENTRIES_OLDER_THAN_ENABLER = "dnmdot";
static const std::string LM_MONITORING_ARGS_POLICY_NUMBER_OF_LINES_BEFORE_MATCH = "nclb";
static const std::string LM_MONITORING_ARGS_POLICY_NUMBER_OF_LINES_AFTER_MATCH = "ncla";
// The leading n marks the number that goes with a switch: "dnmdot" is the enabler, "ndnmdot" the
// days. "chl" and "nchl" pair the same way for the header and its length.
static const std::string LM_MONITORING_ARGS_POLICY_DONOT_MONITOR_ENTRIES_OLDER_THAN_DAYS = "ndnmdot";
static const std::string LM_MONITORING_ARGS_POLICY_LENGTH_OF_HEADER = "nchl";
static const std::string LM_MONITORING_ARGS_AGE_CI_AFTER_DAYS = "aciad";
static const std::string LM_MONITORING_ARGS_DISCOVER_EVENT = "de";
static const std::string LM_MONITORING_ARGS_POLICY_NAME = "mname";
// Easily mistaken for "dnmdot", which belongs to the older-entries enabler.
static const std::string LM_MONITORING_ARGS_POLICY_DONOT_MONITOR_OLDDATA = "dnmod";
static const std::string LM_MONITORING_ARGS_POLICY_SEARCH_IN_SUBFOLDERS = "sis";
static const std::string LM_MONITORING_ARGS_SUBCLIENT_ID = "sc";
// This one has no setting of the same identifier above, and neither do the user id, job id, client
// instance name, client name and "mp" arguments below.
static const std::string LM_MONITORING_ARGS_DUMP_LOCATION = "dl";
static const std::string LM_MONITORING_ARGS_USER_ID = "u";
static const std::string LM_MONITORING_ARGS_FACTOR = "fac";
static const std::string LM_MONITORING_ARGS_JOB_ID = "j";
static const std::string LM_MONITORING_ARGS_CLIENT_INSTANCE_NAME = "vm";
static const std::string LM_MONITORING_ARGS_CLIENT_NAME = "cn";
static const std::string LM_MONITORING_ARGS_ID = "mp";
static const std::string LM_MONITORING_ARGS_POLICY_ENABLE_GEO_LOC_DETECTION = "locdet";
static const std::string LM_MONITORING_ARGS_DATA_CAPTURING_TYPE = "dct";
