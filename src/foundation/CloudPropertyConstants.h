// Shared text constants, group 3: property names under which the client
// property read delivers cloud credentials, the stored credentials message
// and the cloud type that tells how to read it; the names of the Amazon
// center keys that the instance property read derives (cloud type 22). Names compare exactly.
// Internal linkage: each source file holds its own copy.
#pragma once
#include <string>

static const std::string KR_CLOUD_USER_ID = "Cloud User ID";
static const std::string KR_CLOUD_USER_PASSWORD = "Cloud User Password";
static const std::string KR_CLOUD_AZURE_SUBSCRIPTION_ID = "Azure Subscription Id";
static const std::string KR_CLOUD_AZURE_TENANT_ID = "Azure Tenant Id";
static const std::string KR_PROP_CLOUD_VS_AMAZON_ACCESS_KEY = "Amazon Center Access Key";
static const std::string KR_PROP_CLOUD_VS_AMAZON_SECRET_KEY = "Amazon Center Secret Key";
static const std::string KR_PROP_CLOUD_APPS_CREDENTIALS = "Cloud Apps Credentials";
static const std::string KR_CLOUD_HYPERVISOR_TYPE = "Cloud Hypervisor Type";
static const std::string KR_VIRTSERV_AMAZON_ACCESS_KEY = "Amazon Center Access Key";
static const std::string KR_VIRTSERV_AMAZON_SECRET_KEY = "Amazon Center Secret Key";
