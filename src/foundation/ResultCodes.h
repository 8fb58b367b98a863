// The library's own result codes, each defined once here with what it means
// and, where the code always comes with the same error text, that text. The
// database layer's codes (0, 100, 1004, ...) are in db/layer/DBcodes.h; these are
// the codes above and beside them that the operations answer themselves.
// Most are area * 65536 + n (area 3 clients, 5 instances, 6 backup sets,
// 7 subclients, 8 look-ups, 9 alerts, 0xA the main facade, 0xB the XML
// message layer, 0xC calendars); a few are the platform's numbers the
// callers know (50209, 20134, 1000, 0x23xxxxxx).
#pragma once

// ---- any operation

// The operation failed (-1): a request it cannot use, a look-up or
// procedure that failed, a name taken, a value it cannot resolve. Callers
// that need the reason find it in the error text or the log.
constexpr unsigned int kOperationFailed = 0xFFFFFFFF;
// A general failure of one step: some items of a list failed, a client's
// file-system node call failed, a subclient name too long for its row.
constexpr unsigned int kGeneralError = 1000;
// A volume write refused for what it lacks to identify it (the error text
// says what).
constexpr unsigned int kIdentificationMissing = 1001;
// A replication pair id that names no pair.
constexpr unsigned int kInvalidPairId = 1016;
// A row with that name or key exists already; nothing was written.
constexpr unsigned int kAlreadyExists = 50209;
constexpr const char* kAlreadyExistsText = "Data already exists";
// A removed backup set's index clean-up refused: data aging is disabled.
constexpr unsigned int kDataAgingDisabled = 20134;
// A procedure an operation relies on failed or answered no row.
constexpr unsigned int kProcedureCallFailed = 0x230006EC;
// The index clean-up of a removed backup set failed.
constexpr unsigned int kIndexCleanupFailed = 0x23000BB7;
// A subclient policy of that name exists already.
constexpr unsigned int kPolicyNameExists = 0x23000e4b;

// ---- entities

// Application-id arguments out of the stored range, or naming no entity.
constexpr unsigned int kBadArguments = 0x10002;
// The application id names no instance (or one the call may not create).
constexpr unsigned int kInstanceNotFound = 0x50001;
constexpr const char* kInstanceNotFoundText = "Instance not found.";
// An instance name that is empty or too long for its row.
constexpr unsigned int kInstanceNameRefused = 0x50002;
// The application id names no backup set (or one the call may not create).
constexpr unsigned int kBackupSetNotFound = 0x60001;
constexpr const char* kBackupSetNotFoundText = "Backupset not found.";
// A backup-set name that is empty or too long for its row.
constexpr unsigned int kBackupSetNameRefused = 0x60002;
// A subclient whose client cannot be resolved.
constexpr unsigned int kSubclientUnresolved = 0x30001;
// A client update refused: it would make the stored host name empty.
constexpr unsigned int kHbHostErased = 0x30003;
// Removal refused: the instance, backup set or subclient is still in use.
constexpr unsigned int kInstanceInUse = 0x50004;
constexpr unsigned int kDefaultBackupSetInUse = 0x60003;
constexpr unsigned int kBackupSetInUse = 0x60004;
constexpr unsigned int kDefaultSubclientInUse = 0x70004;
// A sibling (same parent) of that name exists already.
constexpr unsigned int kSiblingInstanceExists = 0x50005;
constexpr unsigned int kSiblingBackupSetExists = 0x60005;
constexpr unsigned int kSiblingSubclientExists = 0x70005;
// A replication set refused because the client already has one.
constexpr unsigned int kRepsetAlreadyExists = 0x60006;

// ---- look-ups

// The item asked for does not exist (a component property, a global
// parameter, an SRM action subclient, a replication pair's subclient).
constexpr unsigned int kNotFound = 0x80001;
// A stored value that should be a whole number is not one.
constexpr unsigned int kNotANumber = 0x80002;

// ---- alerts

// No alert has the id asked for.
constexpr unsigned int kContentNotFound = 0x90001;
constexpr const char* kContentNotFoundText = "Content not found.";

// ---- the main facade

// A stored password could not be encrypted or decrypted.
constexpr unsigned int kPasswordError = 0xa0002;
// A property table id outside the known tables.
constexpr unsigned int kBadTableId = 0xA000A;
// An operation that is declared but not implemented; nothing is changed.
constexpr unsigned int kApiNotImplemented = 0xa0010;
constexpr const char* kApiNotImplementedText = "Api not implemented.";
// 0xa0011 is not used (it was a second code for a text too long for its
// column, now kRecordTextTooLong).
// setWorkFlowOperation with operation lists of unequal lengths; nothing is
// deleted or written.
constexpr unsigned int kWorkflowListsUnequal = 0xa0012;
// A record write (GUID list, workflow, RAC instance, platform record) whose
// text does not fit its column, checked by recordTextsFit (the error text,
// where the operation has one, names the field); nothing of the call is
// written.
constexpr unsigned int kRecordTextTooLong = 0xa0013;
// setComponentProp asked to match by value with a data type that has no
// value column; nothing is read or written.
constexpr unsigned int kComponentPropNoValueColumn = 0xa0014;
// setMiscOption for a completion subscription (item type 29): the job is no
// longer active; the job has no state row in that Orvane.
constexpr unsigned int kMiscOptionJobNotActive = 0xA00016;
constexpr unsigned int kMiscOptionJobNotFound = 0xA00017;

// ---- the XML message layer

// The message layer (or a decoder) could not be initialised; where a
// request cannot be serialised the same code comes with a text saying so.
constexpr unsigned int kXmlInitFailed = 0xB0001;
constexpr const char* kXmlInitFailedText = "XML Message initilization failed";
// A request or reply does not parse into its message (or a reply cannot be
// serialised).
constexpr unsigned int kXmlUnserializeFailed = 0xB0002;
constexpr const char* kXmlUnserializeFailedText = "XML Message unserilization failed";
// Entity names that cannot be found for an alert's detail.
constexpr unsigned int kUnknownError = 0xB0006;
constexpr const char* kUnknownErrorText = "Unknown error";
// A detected alert that could not be stored.
constexpr unsigned int kStoreFailed = 0xB0007;
constexpr const char* kStoreFailedText = "Failed to store the detected data";
// A request that cannot be serialised for sending.
constexpr unsigned int kRequestNotSerialisable = 0xB0008;

// ---- calendars

// A schedule pattern, or a storage-policy copy, names a calendar to remove.
constexpr unsigned int kCalendarUsedBySchedule = 0xC0001;
constexpr unsigned int kCalendarUsedByCopy = 0xC0002;
// getStartDayTime found no start for the moment in the calendar.
constexpr unsigned int kNoCalendarStart = 0xC0003;
