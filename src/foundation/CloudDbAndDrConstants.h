// Shared text constants, group 5: cloud database service names and the
// defaults of an IBM i client's disaster-recovery subclient.
// Internal linkage: each source file holds its own copy.
#pragma once
#include <string>

static const std::string RDS = "RDS";
static const std::string DYNAMODB = "DynamoDB";
static const std::string REDSHIFT = "Redshift";
static const std::string DOCUMENTDB = "DocumentDB";
static const std::string IBMI_DEFAULT_DR_SUBCLIENT_NAME = "DR Subclient";
static const std::string IBMI_DEFAULT_DR_SUBCLIENT_CONTENT = "/<DR Images>";
static const std::string IBMI_DEFAULT_DR_SUBCLIENT_DESCRIPTION = "System created DR Subclient";
static const std::string IBMI_DEFAULT_SR_ROOT_SERVER_DIR = "/var/halvern/DR_IMAGES";
