// One Oracle RAC instance as stored in APP_OracleRacInstance. A copy takes
// each text only up to its first zero byte, as the stored columns are
// zero-terminated texts.
#pragma once
#include <cstdint>
#include <string>

struct OracleRacInstanceInfo {
    OracleRacInstanceInfo()
        : id(0), instaceId(0), clientId(0), threadId(0), flag(0), status(0), instanceNumber(0) {}
    OracleRacInstanceInfo(const OracleRacInstanceInfo& other)
        : id(other.id), instaceId(other.instaceId), clientId(other.clientId), threadId(other.threadId),
          flag(other.flag), status(other.status), instanceNumber(other.instanceNumber),
          name(other.name.c_str()), oracleHome(other.oracleHome.c_str()),
          oracleUser(other.oracleUser.c_str()), parellelInstance(other.parellelInstance.c_str()),
          InstanceOraUser(other.InstanceOraUser.c_str()), InstanceOraPasswd(other.InstanceOraPasswd.c_str()),
          InstanceOraService(other.InstanceOraService.c_str()), tnsAdmin(other.tnsAdmin.c_str()),
          sbtLibName(other.sbtLibName.c_str()), ntPassword(other.ntPassword.c_str()) {}
    OracleRacInstanceInfo& operator=(const OracleRacInstanceInfo&) = default;

    // The table's integer columns are 32-bit; readers widen them with their sign.
    int64_t id;
    int64_t instaceId;
    int64_t clientId;
    int64_t threadId;
    int64_t flag;
    int64_t status;
    int64_t instanceNumber;
    std::string name;
    std::string oracleHome;
    std::string oracleUser;
    std::string parellelInstance;
    std::string InstanceOraUser;
    std::string InstanceOraPasswd;
    std::string InstanceOraService;
    std::string tnsAdmin;
    std::string sbtLibName;
    std::string ntPassword;
};
