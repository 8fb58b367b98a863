// The stored form of a password an operation writes, made through
// PasswordWrapper; the one failure text and line every writer of a password
// answers with when no stored form can be made (no key).
#pragma once
#include "foundation/OperationFrame.h"
#include "foundation/PasswordWrapper.h"

#include <string>

// `encryption` names the stored form (PasswordWrapper::encrypt or
// ::strongEncrypt). True with `stored` set; false with the frame's err set
// to "Error encrypting password" and its failure line written, `stored`
// untouched.
inline bool encryptForStorage(OperationFrame& f, const std::string& clear, char* (PasswordWrapper::*encryption)(),
                              std::string& stored) {
    PasswordWrapper pw(clear);
    const char* enc = (pw.*encryption)();
    if (enc == nullptr) {
        f.err() = "Error encrypting password";
        f.error("ErrorString - %s", f.err().c_str());
        return false;
    }
    stored = enc;
    return true;
}
