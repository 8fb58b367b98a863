// Stand-in for the platform's password class: authenticated encryption of
// passwords for storage (AES-256-GCM via OpenSSL) under a key read from the
// key file named by setting [Security] sPasswordKeyFile. No key is built in.
//
// Stored forms (all printable text):
//   "3"                   the empty password
//   "5" + base64(...)     the legacy "version 5" form (type 5), still decrypted
//   "S" + base64(...)     the strong form (type 1 / encryptStrong), the default
// Every result buffer is zero-terminated; sizes are in/out byte counts.
// Decrypted intermediate buffers are wiped after use.
#pragma once
#include <string>

class KRPassword {
public:
    enum EncType { ENC_STRONG = 1, ENC_LEGACY5 = 5 };
    // Codes of the last failure (getLastErrorCode); 0 after a success.
    enum ErrorCode : unsigned long {
        E_INPUT = 0x1001,   // no text, not a stored password, unknown form, nothing held
        E_KEY = 0x1002,     // the key file is not configured, unreadable or malformed
        E_CRYPTO = 0x1003,  // encryption failed, or the stored text is malformed or altered
        E_BUFFER = 0x1004,  // no result buffer, or it is too small
    };

    KRPassword();
    ~KRPassword();

    // Non-zero on success: the stored form of `clear` in `out` (size = capacity).
    int encrypt(const char* clear, char* out, unsigned long* size);
    int encryptStrong(const char* clear, char* out, unsigned long* size);
    // Encrypt in a chosen form (1 strong, 5 legacy).
    int encryptAs(int type, const char* clear, char* out, unsigned long* size);
    // Non-zero on success: the clear text of a stored form.
    int decrypt(const char* stored, char* out, unsigned long* size);
    // Holds an already encrypted password for getEncPwd.
    int putEncPwd(const char* stored);
    // Non-zero on success: the held password re-encoded in the form `selector` names (1 or 5).
    int getEncPwd(char* out, unsigned long* size, unsigned long selector);
    // Text of the last failure.
    const std::string& getLastError() const { return m_lastError; }
    // Code of the last failure (ErrorCode), 0 when the last call succeeded.
    unsigned long getLastErrorCode() const { return m_lastCode; }

    // Which form a stored text is in: 3 empty, 5 legacy, 1 strong, 0 not a stored password.
    static int storedType(const char* stored);
    // Base64 text (standard alphabet, padded) of `len` bytes: the one encoder
    // of the library.
    static std::string base64(const unsigned char* data, size_t len);

private:
    int fail(unsigned long code);  // records the code, returns 0

    std::string m_held;
    std::string m_lastError;
    unsigned long m_lastCode = 0;
};
