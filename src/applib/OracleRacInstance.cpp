// Node records of a RAC instance for the Oracle RAC instance stand-in.
#include "applib/OracleRacInstance.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/PasswordWrapper.h"

#include <openssl/crypto.h>

namespace {

// The stored text replaced by its clear text (empty when it cannot be read);
// the stored text is wiped.
void decryptInPlace(std::string& password) {
    if (password.empty()) return;
    PasswordWrapper wrapper(password);
    const char* clear = wrapper.decrypt();
    std::string result = clear ? clear : "";
    OPENSSL_cleanse(&password[0], password.size());
    password.swap(result);
}

}  // namespace

int OracleRacInstance::getRacInstanceList(unsigned long instanceId, std::list<OracleRacInstanceInfo>& records,
                                          void* tran) {
    std::list<OracleRacInstanceInfo> read;
    std::string err;
    AdaptersInterfaceDB facade;
    int rc = static_cast<int>(facade.getRacInstanceList(instanceId, read, err, tran));
    for (OracleRacInstanceInfo& r : read) {
        decryptInPlace(r.InstanceOraPasswd);
        decryptInPlace(r.ntPassword);
        records.push_back(r);
    }
    return rc;
}
