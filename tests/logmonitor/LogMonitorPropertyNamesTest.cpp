// The names under which a log-monitoring policy's settings are stored and
// asked for: a name that differs in one character is another setting, so
// the texts are held to exactly, the unusual ones above all.
#include "logmonitor/LogMonitorPropertyNames.h"

#include <gtest/gtest.h>

#include <string>

TEST(LogMonitorPropertyNames, notable_names_are_spelt_as_stored) {
    const struct {
        const std::string& constant;
        const char* text;
    } cases[] = {
        {LM_MONITORING_ORVANE_HBGUID, " Orvane GUID"},  // the leading blank sets it apart from a stored setting
        {LM_MONITORING_POLICY_NUMBER_OF_LINES_AFTER_MATCH, "Number of line after match"},
        {LM_MONITORING_POLICY_NUMBER_OF_LINES_BEFORE_MATCH, "Number of lines before match"},
        {LM_MONITORING_POLICY_CREATER, "Creater User Id"},
        {LM_MONITORING_POLICY_CAPTURE_ENTIRE_FOLDER, "Capture Entire folder"},
        {LM_MONITORING_POLICY_CAPTURE_ENTIRE_FILE, "Capture entire file"},
        {LM_MONITORING_POLICY_NAME, "MonitorPolicyName"},
        {LM_MONITORING_POLICY_IS_CHUNKQUEUE_FULL, "isChunkQueueFull"},
        {LM_MONITORING_POLICY_LENGTH_OF_HEADER, "Length of header"},
        {LM_MONITORING_TYPE, "Monitoring Type"},
        {LM_MONITORING_POLICY_CONTINUOUS_MONITORING, "Continuous monitoring"},
        {LM_MONITORING_TASKID, "lm task id"},
        {LM_MONITORING_ENABLE_CI_AGE, "enable ci data ageing"},
        {LM_MONITORING_REMOTE_MONITOR_USER_PASSWORD, "Remote Monitor User Password"},
        {LM_GLOBAL_MONITORING_POLICY_PASSWORD, "Global Monitoring Password"},
        {LM_MONITORING_POLICY_PASSWORD_FOR_UNC_PATH, "access unc"},
        {LM_MONITORING_POLICY_OSTYPE, "OSType"},
        {LM_MONITORING_ARGS_POLICY_LENGTH_OF_HEADER, "nchl"},
        {LM_MONITORING_ARGS_USER_ID, "u"},
        {LM_MONITORING_ARGS_DATA_CAPTURING_TYPE, "dct"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.constant);
}
