// The process focus of the platform-information stand-in.
#include "app/KRPI_Focus.h"

#include "util/Settings.h"

std::string KRPI_Focus::getFocus() {
    return platform::Settings::text("Base", "sInstanceFocus", "Instance001");
}
