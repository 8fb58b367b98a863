// Stand-in for the platform's local configuration reader: texts and numbers
// under a section and a name, read from platform::Settings, under a focus.
// Every read returns non-zero when the value was found and writes its output
// only then.
#pragma once
#include <string>

class KRPlatformInfo {
public:
    KRPlatformInfo() = default;
    virtual ~KRPlatformInfo() = default;

    // Selects the instance focus; non-zero unless the focus is empty.
    int setFocus(const std::string& focus);
    const std::string& getFocus() const { return m_focus; }

    int getString(const char* section, const char* key, std::string* value);
    // Zero-terminated into a buffer of `size` bytes; a longer value is cut to fit.
    int getString(const char* section, const char* key, char* buffer, unsigned long size);
    // The platform's 64-bit read; a negative setting reads as its two's complement.
    int getNumber(const char* section, const char* key, unsigned long* value);
    // Narrowing read: the low 32 bits of the 64-bit value, written only when found.
    int getNumber(const char* section, const char* key, unsigned int* value);

    // The central server's client name ([Base] sVeverozrClientName, else its
    // host name) and host name ([Base] sVeverozrHostName, else this
    // machine's), zero-terminated into a buffer of `size` bytes, a longer
    // name cut to fit. Non-zero when a name was written.
    int getVeverozrClientName(char* buffer, unsigned long size);
    int getCommClientHBHostName(char* buffer, unsigned long size);

    // Non-zero when this machine is a cloud laptop client ([Base] nCloudLaptopClient non-zero).
    int IsCloudLaptopClient();

private:
    std::string m_focus;
};
