// Bodies of PasswordWrapper over the platform password class.
#include "foundation/PasswordWrapper.h"

#include "util/KRPassword.h"

#include <openssl/crypto.h>

PasswordWrapper::PasswordWrapper(const std::string& password) {
    m_buffer[0] = '\0';
    init(password);
}

PasswordWrapper::PasswordWrapper(const char* password) {
    m_buffer[0] = '\0';
    init(password ? std::string(password) : std::string());
}

PasswordWrapper::~PasswordWrapper() {
    // The buffer may hold a clear password and the text a clear one to encrypt.
    wipeBuffer();
    if (!m_text.empty()) OPENSSL_cleanse(&m_text[0], m_text.size());
}

void PasswordWrapper::wipeBuffer() {
    OPENSSL_cleanse(m_buffer, sizeof m_buffer);
}

void PasswordWrapper::init(const std::string& password) {
    if (!m_text.empty()) OPENSSL_cleanse(&m_text[0], m_text.size());
    m_text = password;
    m_buffer[kBufferSize - 1] = '\0';
}

char* PasswordWrapper::encrypt() {
    KRPassword password;
    unsigned long size = kBufferSize;
    return password.encrypt(m_text.c_str(), m_buffer, &size) ? m_buffer : nullptr;
}

char* PasswordWrapper::strongEncrypt() {
    return encrypt();
}

char* PasswordWrapper::decrypt() {
    KRPassword password;
    unsigned long size = kBufferSize - 1;
    if (password.decrypt(m_text.c_str(), m_buffer, &size)) return m_buffer;
    wipeBuffer();
    return nullptr;
}

char* PasswordWrapper::getEncPassword(unsigned long selector) {
    KRPassword password;
    if (!password.putEncPwd(m_text.c_str())) return nullptr;
    unsigned long size = kBufferSize;
    return password.getEncPwd(m_buffer, &size, selector) ? m_buffer : nullptr;
}
