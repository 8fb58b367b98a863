#include "util/ConflictPause.h"

#include "util/SettingsCatalog.h"

#include <algorithm>
#include <random>

namespace platform {

int conflictRetries() { return static_cast<int>(Settings::number(settings::kConflictRetries)); }

int conflictPauseMs(int runsLost) {
    thread_local std::minstd_rand random(static_cast<unsigned>(std::random_device()()));
    const int most = 8 << std::min(std::max(runsLost, 1) - 1, 5);
    return 1 + static_cast<int>(random() % static_cast<unsigned>(most));
}

}  // namespace platform
