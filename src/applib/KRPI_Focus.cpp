// The process focus of the platform-information stand-in.
#include "applib/KRPI_Focus.h"

#include "util/SettingsCatalog.h"

std::string KRPI_Focus::getFocus() {
    return platform::Settings::text(platform::settings::kInstanceFocus);
}

int KRPI_Focus::setFocus(const std::string& focus) {
    return focus.empty() ? 0 : 1;
}
