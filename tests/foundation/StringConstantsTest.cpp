// Tests of the shared text constants: exact values, compared exactly (a name
// that differs in case or blanks, or a list written without its blanks, is
// another text and fails here).
#include "foundation/StringConstants.h"

#include <gtest/gtest.h>

TEST(StringConstants, values_are_exact) {
    const std::pair<const std::string*, const char*> table[] = {
        {&vmFatalError, "**FatalError**"},
        {&JMBackupOptypeListForBLR, "4, 14, 18, 30, 43, 59, 60, 65"},
        {&KR_CLOUD_USER_ID, "Cloud User ID"},
        {&KR_CLOUD_USER_PASSWORD, "Cloud User Password"},
        {&KR_CLOUD_AZURE_SUBSCRIPTION_ID, "Azure Subscription Id"},
        {&KR_CLOUD_AZURE_TENANT_ID, "Azure Tenant Id"},
        {&KR_PROP_CLOUD_VS_AMAZON_ACCESS_KEY, "Amazon Center Access Key"},
        {&KR_PROP_CLOUD_VS_AMAZON_SECRET_KEY, "Amazon Center Secret Key"},
        {&KR_PROP_CLOUD_APPS_CREDENTIALS, "Cloud Apps Credentials"},
        {&KR_CLOUD_HYPERVISOR_TYPE, "Cloud Hypervisor Type"},
        {&KR_SKIFF_DRIVE_USER_ID, "Skiff Drive User Id"},
        {&KR_SKIFF_DRIVE_USER_GUID, "Skiff Drive User GUID"},
        {&KR_PROP_UNC_CREDENTIAL_REF_ID, "UNCPath Credential Assoc Id"},
        {&KR_PROP_PREPOST_CREDENTIAL_REF_ID, "prepost Credential Assoc Id"},
        {&KR_PROP_USE_CREDENTIAL_USER, "Use Credential Record"},
        {&KR_DB_DUMP_CONFIG_XML, "DB Dump Config"},
        {&KR_ORACLE_DB_ARCHIVE_CONFIG_OPTIONS_XML, "Oracle DB Archive Config Options XML"},
        {&RDS, "RDS"},
        {&DYNAMODB, "DynamoDB"},
        {&REDSHIFT, "Redshift"},
        {&DOCUMENTDB, "DocumentDB"},
        {&IBMI_DEFAULT_DR_SUBCLIENT_NAME, "DR Subclient"},
        {&IBMI_DEFAULT_DR_SUBCLIENT_CONTENT, "/<DR Images>"},
        {&IBMI_DEFAULT_DR_SUBCLIENT_DESCRIPTION, "System created DR Subclient"},
        {&IBMI_DEFAULT_SR_ROOT_SERVER_DIR, "/var/halvern/DR_IMAGES"},
    };
    for (const auto& row : table) EXPECT_EQ(row.second, *row.first);
}
