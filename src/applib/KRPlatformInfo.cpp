// Settings-backed bodies of the platform-information stand-in.
#include "applib/KRPlatformInfo.h"

#include "applib/KRPI_PlatformBase.h"
#include "util/SettingsCatalog.h"

#include <cstdint>
#include <cstring>

int KRPlatformInfo::setFocus(const std::string& focus) {
    // An empty focus is refused before the assignment, so the earlier focus stays in place.
    if (focus.empty()) return 0;
    m_focus = focus;
    return 1;
}

int KRPlatformInfo::getString(const char* section, const char* key, std::string* value) {
    if (!section || !key || !value) return 0;
    // Reading into a local first keeps the caller's string unchanged when the setting is not
    // found.
    std::string text;
    if (!platform::Settings::getString(section, key, text)) return 0;
    *value = text;
    return 1;
}

int KRPlatformInfo::getString(const char* section, const char* key, char* buffer, unsigned long size) {
    if (!buffer || size == 0) return 0;
    std::string text;
    if (!getString(section, key, &text)) return 0;
    // One byte is kept for the terminator: with size 4, "abcdef" gives n = 3 and the buffer holds
    // "abc". Size 0 was refused above, because size - 1 would wrap to a huge unsigned value.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return 1;
}

int KRPlatformInfo::getNumber(const char* section, const char* key, unsigned long* value) {
    if (!section || !key || !value) return 0;
    int64_t n = 0;
    if (!platform::Settings::getNumber(section, key, n)) return 0;
    *value = static_cast<unsigned long>(n);
    return 1;
}

int KRPlatformInfo::getNumber(const char* section, const char* key, unsigned int* value) {
    unsigned long wide = 0;
    int rc = getNumber(section, key, &wide);
    // The 64-bit overload checks section and key but sees the address of wide, so value needs its
    // own null check; with a null value a found setting still returns 1 and nothing is written.
    if (rc != 0 && value) *value = static_cast<unsigned int>(wide);
    return rc;
}

int KRPlatformInfo::IsCloudLaptopClient() {
    unsigned long flag = platform::settings::kCloudLaptopClient.defaultNumber();
    // The number is looked at only after a successful read; any non-zero number, negative ones
    // included, answers 1.
    return getNumber(platform::settings::kCloudLaptopClient.section, platform::settings::kCloudLaptopClient.name, &flag) && flag != 0 ? 1 : 0;
}

namespace {

int copyName(const std::string& name, char* buffer, unsigned long size) {
    // An empty name counts as none: 0 is returned and the buffer is not touched, not even
    // terminated.
    if (!buffer || size == 0 || name.empty()) return 0;
    size_t n = name.size() < size - 1 ? name.size() : size - 1;
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return 1;
}

}  // namespace

int KRPlatformInfo::getCommClientHBHostName(char* buffer, unsigned long size) {
    KRPI_PlatformBase base;
    // The host name's text belongs to base, which lives until copyName has copied it.
    return copyName(base.getVeverozrHostName(), buffer, size);
}

int KRPlatformInfo::getVeverozrClientName(char* buffer, unsigned long size) {
    std::string name;
    if (!platform::Settings::getString(platform::settings::kCentralClientName, name) || name.empty()) {
        KRPI_PlatformBase base;
        // The assignment copies the text into name before base is destroyed at the end of this
        // block.
        name = base.getVeverozrHostName();
    }
    return copyName(name, buffer, size);
}
