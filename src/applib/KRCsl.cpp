// The product-identity stand-in: two settings.
#include "applib/KRCsl.h"

#include "util/SettingsCatalog.h"

bool KRCsl::getOEMID(int& id) {
    int64_t value = 0;
    if (!platform::Settings::getNumber(platform::settings::kOemId.section, platform::settings::kOemId.name, value))
        return false;
    // The setting is read as a 64-bit number and kept as an int.
    id = static_cast<int>(value);
    return true;
}

int KRCsl::getOemName(int, std::string& name, int, DBtran*) {
    std::string value;
    // The sense is the reverse of getOEMID: here 0 is success and 1 a missing setting.
    if (!platform::Settings::getString(platform::settings::kOemName, value)) return 1;
    name = value;
    return 0;
}
