// The facade's in-place conversion of a stored password text from the
// version-5 form to the strong form. No database access; the clear text
// lives only in a local buffer that is wiped before the call returns.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"

#include "util/KRPassword.h"

#include <openssl/crypto.h>

namespace {

constexpr size_t kMinVersion5Length = 32;
constexpr unsigned long kClearCapacity = 4104;
constexpr unsigned long kStrongCapacity = 400;

// Wipes a buffer of clear text when it goes out of scope.
struct WipedOnExit {
    char* bytes;
    size_t size;
    ~WipedOnExit() { OPENSSL_cleanse(bytes, size); }
};

}  // namespace

unsigned int AdaptersInterfaceDB::getV3Password(std::string& password, void* tran) {
    std::string unused;
    OperationFrame f("getV3Password", tran, unused, FrameOptions().noGuard().success(nullptr));
    if (password.size() < kMinVersion5Length || password[0] != '5') {
        f.traceAt(10, "Password is not version 5.  Nothing to do");
        return 0;
    }
    KRPassword pw;
    char clear[kClearCapacity + 1] = {};
    WipedOnExit wipe{clear, sizeof clear};
    unsigned long size = kClearCapacity;
    if (pw.decrypt(password.c_str(), clear, &size) != 1) {
        f.error("Error in decrypting password. Error code[%lu].", pw.getLastErrorCode());
        return static_cast<unsigned int>(pw.getLastErrorCode());
    }
    char strong[kStrongCapacity] = {};
    size = kStrongCapacity;
    if (pw.encryptStrong(clear, strong, &size) != 1) {
        f.error("Error in encrypting password. Error code [%lu].", pw.getLastErrorCode());
        return static_cast<unsigned int>(pw.getLastErrorCode());
    }
    password = strong;
    return 0;
}
