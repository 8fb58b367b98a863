// Stand-in for the event library's alert record and its sending. Sent alerts
// are kept in an in-memory outbox (a copy of each record with the send
// arguments) that hosts and tests read with sentAlerts().
#pragma once
#include "event/AlertEventMsg.h"

#include <cstdint>
#include <string>
#include <vector>
#include <utility>

struct EvSentAlert;

class EvAlertEx {
public:
    static constexpr int64_t kCommentMessageCode = 0x4a00003f;
    static constexpr int kTextCount = 30;
    // Slots of the name texts.
    enum TextSlot {
        kOrvaneName = 0,
        kClientGroupName = 1,
        kClientName = 2,
        kSubClientName = 3,
        kBackupsetName = 4,
        kAppTypeName = 5,
        kInstanceName = 6,
        kMediaAgentName = 7,
        kLibraryName = 8,
        kStorPolicyName = 9,
        kMediaLabel = 12,
        kDriveName = 19,
    };

    EvAlertEx() { Clear(); }
    virtual ~EvAlertEx() = default;
    EvAlertEx(const EvAlertEx&) = default;
    EvAlertEx& operator=(const EvAlertEx&) = default;

    // Every number and flag 0, every text and list empty.
    EvAlertEx& Clear();

    // Id and name setters: a null name stores the empty text.
    void setOrvaneId(long id, const char* name) { m_orvaneId = id; setText(kOrvaneName, name); }
    void setClientGroupId(long id, const char* name) { m_clientGroupId = id; setText(kClientGroupName, name); }
    void setClientId(long id, const char* name) { m_clientId = id; setText(kClientName, name); }
    void setSubClientId(long id, const char* name) { m_subClientId = id; setText(kSubClientName, name); }
    void setBackupsetId(long id, const char* name) { m_backupsetId = id; setText(kBackupsetName, name); }
    void setappTypeId(long id, const char* name) { m_appTypeId = id; setText(kAppTypeName, name); }
    void setInstanceId(long id, const char* name) { m_instanceId = id; setText(kInstanceName, name); }
    void setMediaAgentId(long id, const char* name) { m_mediaAgentId = id; setText(kMediaAgentName, name); }
    void setLibraryId(long id, const char* name) { m_libraryId = id; setText(kLibraryName, name); }
    void setStorPolicyId(long id, const char* name) { m_storPolicyId = id; setText(kStorPolicyName, name); }

    // Name setters: a null text stores the empty text.
    void setOrvaneName(const char* t) { setText(kOrvaneName, t); }
    void setClientGroupName(const char* t) { setText(kClientGroupName, t); }
    void setClientName(const char* t) { setText(kClientName, t); }
    void setSubClientName(const char* t) { setText(kSubClientName, t); }
    void setBackupsetName(const char* t) { setText(kBackupsetName, t); }
    void setAppTypeName(const char* t) { setText(kAppTypeName, t); }
    void setInstanceName(const char* t) { setText(kInstanceName, t); }
    void setMediaAgentName(const char* t) { setText(kMediaAgentName, t); }
    void setLibraryName(const char* t) { setText(kLibraryName, t); }
    void setStorPolicyName(const char* t) { setText(kStorPolicyName, t); }
    void setSourceRDN(const char* t) { m_sourceRDN = t ? t : ""; }
    void setMsgParameters(const char* t) { m_msgParameters = t ? t : ""; }
    // Replaces the comment text.
    void setComment(std::string t) { m_comment = std::move(t); }

    // The name is not used.
    void setAlert(long id, const char* /*name*/) { m_alertId = id; }
    void setWhomId(long id, const char* /*name*/) { m_whomId = id; }

    void setMediaLable(std::string t) { m_texts[kMediaLabel] = std::move(t); }
    void setDriveName(std::string t) { m_texts[kDriveName] = std::move(t); }

    void setCondition(long v) { m_condition = v; }
    void setMediaId(long v) { m_mediaId = v; }
    void setLastActivity(long v) { m_lastActivity = v; }
    void setJobId(long long v) { m_jobId = v; }
    void setSparePoolId(int v) { m_sparePoolId = v; }
    void setDriveId(int v) { m_driveId = v; }
    void setMountPathId(int v) { m_mountPathId = v; }
    void setAlertType(int v) { m_alertType = v; }
    void setAlertCriteria(int v) { m_alertCriteria = v; }
    void setAlertStatus(int v) { m_alertStatus = v; }
    void SetConditionCleared(bool v) { m_conditionCleared = v; }

    int64_t getClientGroupId() const { return m_clientGroupId; }
    int getAlertType() const { return m_alertType; }

    // Opens a comment message: the next text arguments belong to it.
    void SetComments(unsigned long messageId);
    // Appends a text argument (null reads as empty) to the current comment message.
    EvAlertEx& operator<<(const char* text);

    // Hands the record to the event library. Returns 0.
    int sendAlert(int a, int b, int c) const;

    // Read access for hosts and tests.
    int getAlertCriteria() const { return m_alertCriteria; }
    int getAlertStatus() const { return m_alertStatus; }
    int64_t getLibraryId() const { return m_libraryId; }
    int getSparePoolId() const { return m_sparePoolId; }
    int getDriveId() const { return m_driveId; }
    int64_t getMediaId() const { return m_mediaId; }
    int64_t getMediaAgentId() const { return m_mediaAgentId; }
    int getMountPathId() const { return m_mountPathId; }
    int64_t getOrvaneId() const { return m_orvaneId; }
    int64_t getClientId() const { return m_clientId; }
    int64_t getSubClientId() const { return m_subClientId; }
    int64_t getBackupsetId() const { return m_backupsetId; }
    int64_t getAppTypeId() const { return m_appTypeId; }
    int64_t getInstanceId() const { return m_instanceId; }
    int64_t getStorPolicyId() const { return m_storPolicyId; }
    int64_t getAlertId() const { return m_alertId; }
    int64_t getCondition() const { return m_condition; }
    int64_t getJobId() const { return m_jobId; }
    bool getConditionCleared() const { return m_conditionCleared; }
    int64_t getWhomId() const { return m_whomId; }
    int64_t getLastActivity() const { return m_lastActivity; }
    const std::string& getText(int slot) const { return m_texts[slot]; }
    const std::string& getSourceRDN() const { return m_sourceRDN; }
    const std::string& getMsgParameters() const { return m_msgParameters; }
    const std::string& getComment() const { return m_comment; }
    const std::vector<AlertEventMsg>& getMessageArguments() const { return m_msgArgs; }
    uint64_t getCommentMessageId() const { return m_commentMsgId; }
    int64_t getMessageCode() const { return m_msgCode; }
    int64_t getSequenceNumber() const { return m_seqNum; }

    // The outbox of sent alerts, oldest first.
    static std::vector<EvSentAlert> sentAlerts();
    static void clearSentAlerts();

private:
    void setText(int slot, const char* t) { m_texts[slot] = t ? t : ""; }

    int m_alertType;
    int m_alertCriteria;
    int m_alertStatus;
    int64_t m_libraryId;
    int m_sparePoolId;
    int m_driveId;
    int64_t m_mediaId;
    int64_t m_mediaAgentId;
    int m_mountPathId;
    int64_t m_orvaneId;
    int64_t m_clientGroupId;
    int64_t m_clientId;
    int64_t m_subClientId;
    int64_t m_backupsetId;
    int64_t m_appTypeId;
    int64_t m_instanceId;
    int64_t m_storPolicyId;
    int64_t m_alertId;
    int64_t m_condition;
    int64_t m_jobId;
    bool m_conditionCleared;
    std::string m_texts[kTextCount];
    int64_t m_whomId;
    int64_t m_lastActivity;
    std::vector<AlertEventMsg> m_msgArgs;
    uint64_t m_commentMsgId;
    int64_t m_msgCode;
    int64_t m_seqNum;
    std::string m_sourceRDN;
    std::string m_msgParameters;
    std::string m_comment;
    std::vector<InfoManagementPhaseDetails> m_phases;
};

// One entry of the outbox: a copy of the record and the send arguments.
struct EvSentAlert {
    EvAlertEx alert;
    int a, b, c;
};
