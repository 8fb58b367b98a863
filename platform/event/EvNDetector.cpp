// The in-memory store of the notification detector stand-in.
#include "event/EvNDetector.h"

#include <mutex>

namespace {
std::mutex g_lock;
std::vector<EvStoredNotification> g_stored;
int g_failCountdown = 0;
}  // namespace

bool EvNDetector::StoreNotiData(EvAlertEx& alert) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_failCountdown > 0 && --g_failCountdown == 0) return false;
    g_stored.push_back(EvStoredNotification{alert, m_localeId});
    return true;
}

std::vector<EvStoredNotification> EvNDetector::stored() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_stored;
}

void EvNDetector::clearStored() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_stored.clear();
    g_failCountdown = 0;
}

void EvNDetector::failNthStore(int n) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_failCountdown = n > 0 ? n : 0;
}
