// The process focus of the platform-information stand-in.
#include "app/KRPI_Focus.h"

#include "util/SettingsCatalog.h"

std::string KRPI_Focus::getFocus() {
    return platform::Settings::text(platform::settings::kInstanceFocus);
}
