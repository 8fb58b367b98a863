// Stand-in for the platform's XML message library: the text wrappers of
// password-typed fields. bstring holds one text; pstring is the value of a
// password field: the clear text in memory and the form it is written in.
#pragma once
#include <string>

class bstring {
public:
    bstring() = default;
    bstring(const std::string& text) : m_text(text) {}  // NOLINT: converts like a text
    bstring(const char* text) : m_text(text ? text : "") {}  // NOLINT
    bstring(const bstring& other) = default;
    bstring& operator=(const bstring& other);
    // Wipes the held text: these wrappers carry passwords.
    virtual ~bstring();

    const char* c_str() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }
    bool empty() const { return m_text.empty(); }
    size_t length() const { return m_text.size(); }
    bool operator==(const bstring& other) const { return m_text == other.m_text; }

protected:
    void wipe();
    std::string m_text;
};

namespace Annotation {
// The form a password field is written in: 1 the strong form, 5 the legacy one.
enum PasswordEncryptType { PASSWORD_ENCRYPT_STRONG = 1, PASSWORD_ENCRYPT_LEGACY5 = 5 };
}  // namespace Annotation

// A password field's value. The clear text lives only in memory; the codec
// encrypts it (in the form of encryptionType) whenever the message is written.
class pstring : public bstring {
public:
    pstring() = default;
    pstring(const bstring& clear, int encryptionType)
        : bstring(clear), m_encType(normalisedType(encryptionType)) {}
    bstring getPlainPassword() const { return bstring(m_text); }
    int getEncryptionType() const { return m_encType; }
    void setEncryptionType(int type) { m_encType = normalisedType(type); }
    // Only the strong and legacy forms exist; anything else is written strong.
    static int normalisedType(int type) {
        return type == Annotation::PASSWORD_ENCRYPT_LEGACY5 ? Annotation::PASSWORD_ENCRYPT_LEGACY5
                                                            : Annotation::PASSWORD_ENCRYPT_STRONG;
    }

private:
    int m_encType = Annotation::PASSWORD_ENCRYPT_STRONG;
};
