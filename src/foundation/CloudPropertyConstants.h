// Shared text constants, group 3: property names under which the client
// property read delivers cloud credentials. Names compare exactly.
// Internal linkage: each source file holds its own copy.
#pragma once
#include <string>

static const std::string KR_CLOUD_USER_ID = "Cloud User ID";
static const std::string KR_CLOUD_USER_PASSWORD = "Cloud User Password";
static const std::string KR_CLOUD_AZURE_SUBSCRIPTION_ID = "Azure Subscription Id";
static const std::string KR_CLOUD_AZURE_TENANT_ID = "Azure Tenant Id";
static const std::string KR_PROP_CLOUD_VS_AMAZON_ACCESS_KEY = "Amazon Center Access Key";
static const std::string KR_PROP_CLOUD_VS_AMAZON_SECRET_KEY = "Amazon Center Secret Key";
