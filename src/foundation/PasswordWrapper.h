// One password text and a result buffer for a single transformation through
// the platform's password class: encryption for storage, decryption for use,
// or re-encoding of an already encrypted text.
#pragma once
#include "foundation/Export.h"
#include <string>

class APPMGR_EXPORT PasswordWrapper {
public:
    static constexpr unsigned long kBufferSize = 2049;

    explicit PasswordWrapper(const std::string& password);
    explicit PasswordWrapper(const char* password);
    // Wipes the text and the result buffer.
    ~PasswordWrapper();
    PasswordWrapper(const PasswordWrapper&) = delete;
    PasswordWrapper& operator=(const PasswordWrapper&) = delete;

    void init(const std::string& password);

    // Each returns the result buffer holding the zero-terminated result, or
    // null on failure. The pointer stays valid until the next operation on
    // this object or its destruction.
    char* encrypt();
    char* strongEncrypt();
    char* decrypt();
    // The held (already encrypted) text re-encoded in the form the selector names.
    char* getEncPassword(unsigned long selector);

private:
    void wipeBuffer();

    std::string m_text;
    char m_buffer[kBufferSize];
};
