// Records exchanged by the main facade's operations: the GUID registry's
// entries, a time-zone record, the component-property kinds, a SQL Server
// instance found on a client, a replication destination volume, a NAS
// subclient of a proxy client, and (declared elsewhere) content entries.
// The empty records appear only in signatures of operations that are
// declared but not implemented; no operation reads or writes them.
#pragma once
#include "catalog/SubclientContentInfo.h"

#include <ctime>
#include <string>

// One entry of the GUID registry (APP_GUID). A copy takes each text up to
// its first zero character, as the stored columns are zero-terminated.
struct GUIDNameInfo {
    GUIDNameInfo() : status(0) {}
    GUIDNameInfo(long s, const std::string& g, const std::string& n) : status(s), GUID(g), name(n) {}
    GUIDNameInfo(const GUIDNameInfo& other)
        : status(other.status), GUID(other.GUID.c_str()), name(other.name.c_str()) {}
    GUIDNameInfo& operator=(const GUIDNameInfo&) = default;

    long status;       // the 32-bit status column, widened with its sign
    std::string GUID;  // at most 1536 characters
    std::string name;  // at most 2048 characters
};

// A time zone of the scheduler (SchedTimeZone), looked up by TimeZoneStdName.
// Each long is the 32-bit column of the same name, widened with its sign.
struct TimeZoneInfo {
    long TimeZoneID = 0;
    long DSTFlag = 0;
    long Bias = 0;
    long STDBias = 0;
    long STDMonth = 0;
    long STDDayOfWeek = 0;
    long STDDay = 0;
    long STDSeconds = 0;
    long DSTBias = 0;
    long DSTMonth = 0;
    long DSTDayOfWeek = 0;
    long DSTDay = 0;
    long DSTSeconds = 0;
    std::string TimeZoneName;
    std::string TimeZoneStdName;
};

// The kind of component a row of the component-property store
// (APP_ComponentProp) describes; componentId names the one of that kind.
enum ComponentTypeEnum {
    COMPONENT_ORVANE = 1,
    COMPONENT_SEARCH_CLOUD = 2,
    COMPONENT_CLOUD_NODE = 3,
    COMPONENT_MAILBOX_PROPERTY = 7,   // a mailbox-type subclient property (its row id)
    COMPONENT_CLIENT_GROUP = 8,
    COMPONENT_DOCUMENT_PROPERTY = 9,  // a document-type subclient property (its row id)
};

// The data type of a component property, which decides the value column:
// 1 stringVal, 2 to 10 longVal (32-bit), 14 and 15 longlongVal (64-bit).
enum PROPERTY_ENUM {
    PROPERTY_STRING = 1,
    PROPERTY_LONG_FIRST = 2,
    PROPERTY_LONG_LAST = 10,
    PROPERTY_LONGLONG_FIRST = 14,
    PROPERTY_LONGLONG_LAST = 15,
};

// A SQL Server instance found on a client (setMSSQLInstanceList).
struct MSSQLInstanceInfo90 {
    std::string instanceName;  // the instance name as found on the client
    std::string sqlVersion;    // the SQL Server version text
    std::string serverType;    // "Analysis Services" for such an instance; empty when unknown
};

struct EntityInfo {};
struct EntityMemberInfo {};
struct AssocLevel {};
struct CostCategoryInfo {};
struct krsDatabuf_v2 {};

// The level at which an operation-window rule forbade an operation.
enum OpwindowRuleLevel : int {
    OPWINDOW_LEVEL_AGENT_TYPE_1000 = 0,  // agent type 1000 of the client (its one query)
    OPWINDOW_LEVEL_CLIENT_GROUP = 1,
    OPWINDOW_LEVEL_CLIENT = 2,
    OPWINDOW_LEVEL_AGENT_TYPE = 3,
    OPWINDOW_LEVEL_INSTANCE = 4,
    OPWINDOW_LEVEL_BACKUP_SET = 5,
    OPWINDOW_LEVEL_SUBCLIENT = 6,
    OPWINDOW_LEVEL_SCHEDULE_POLICY = 7,
};

// One operation-window rule with the names of its entities, as the rule
// listing delivers it. Numbers are the 32-bit columns widened with their
// sign; a name is empty where no entity of that kind owns the rule.
struct OperationWindowsRulesListItem {
    unsigned long id;
    unsigned long opType;
    unsigned long daysOfWeek;
    unsigned long startDate;
    unsigned long endDate;
    unsigned long startTime;
    unsigned long endTime;
    unsigned long utilization;
    unsigned long weekOfTheMonth;
    unsigned long doNotSubmitJob;
    int level;
    bool enable;
    std::string description;
    std::string orvaneName;
    unsigned long clientGroupId;
    std::string clientGroupName;
    unsigned long clientId;
    std::string clientName;
    unsigned long appTypeId;
    std::string wlaName;
    unsigned long instanceId;
    std::string instanceName;
    unsigned long backupsetId;
    std::string backupsetName;
    unsigned long subclientId;
    std::string subclientName;
    unsigned long schedulePolicyId;
    std::string schedulePolicyName;
    unsigned long companyId;
    std::string companyName;
};

// An archive-file link of a virtual-server backup: a child archive file, the
// index archive file of its parent, the copy of the link and the copy
// through which the parent is reached (written by the lookup only).
struct VSAAFLinkInfo {
    int parentIndexAFId;
    int childAFId;
    int copyId;
    int parentCopyId;
    int orvaneId;
    int flags;
    std::string VMGUID;  // the virtual machine's GUID; at most 1,024 bytes are kept
};

// A job link of a virtual-server backup. Job ids lie in the signed 32-bit
// range (the table's columns).
struct VSAJobLinkInfo {
    long long parentJobId = 0;
    long long childJobId = 0;
    int orvaneId = 2;
    int parentAppId = 0;
    int childAppId = 0;
    int flags = 0;
};

// One custom (fiscal) calendar. id 0: not stored yet (saving inserts it and
// writes the new id here). calType above 2: the months are stored rows.
struct CustomCalendarInfo {
    long id = 0;
    long beginYear = 0;
    long beginMonth = 0;  // 1 to 12; also the first month of every fiscal year
    long beginDate = 0;
    long noOfyears = 0;
    long isDefault = 0;   // non-zero: the default calendar (only one is)
    long calType = 0;
    std::string name;     // at most 2048 bytes
};

// One fiscal month of a custom calendar. startDate and endDate are Unix
// times of the first and last day (local midnight as read back); offset is
// the whole days from day 1 of the standard month (year, month) to the first
// day, computed when the month is saved.
struct CustomCalendarMonthInfo {
    long calendarId = 0;
    long year = 0;
    long month = 0;
    long offset = 0;
    long startDate = 0;
    long daysCount = 0;
    long endDate = 0;
};

// One destination volume of continuous replication: the path and the
// volume's GUID on the destination client (empty texts when not stored).
struct DestVolumesInfo {
    std::string destPath;
    std::string destGUID;
};

// One NAS subclient a proxy client backs up, with its filer and the
// credentials to reach it. The numbers are left unset by construction; the
// reader sets every field. userPassword is an encrypted text (the strong
// form once converted), never the clear password.
struct nasSubClientConf {
    long long subClientId;
    int filerType;
    long long filerId;
    std::string filerName;
    std::string userName;
    std::string userPassword;
};

// A web search server assigned to a client group (component property 1029
// of the group): both ids are the stored 32-bit values widened with their sign.
struct WebServerData {
    long clientGroupId = 0;
    long webServerId = 0;
};

// One preview cloud of a source search cloud. The times are seconds since
// 1970 of the stored date and time read as local time; a modification time
// stored with the year 1900 (never modified) reads as 0.
struct PreviewCloudInfo {
    long long previewCloudId = 0;
    time_t creationTime = 0;
    time_t modifiedTime = 0;
    int enabled = 0;
    int basePort = 0;
    int coreRoles = 0;
    std::string hostName;
    std::string url;
};
