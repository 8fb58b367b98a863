// Stand-in for the event library's notification detector: alerts stored for
// notification go to an in-memory store (a copy of each record with the
// detector's locale) that hosts and tests read with stored(). Tests can make
// the n-th store from now fail. Thread-safe.
#pragma once
#include "event/EvAlertEx.h"

#include <vector>

struct EvStoredNotification;

class EvNDetector {
public:
    EvNDetector() = default;
    virtual ~EvNDetector() = default;

    void setLocaleId(unsigned int localeId) { m_localeId = localeId; }
    unsigned int getLocaleId() const { return m_localeId; }
    // Stores a copy of the alert; false when the store fails.
    bool StoreNotiData(EvAlertEx& alert);

    // The store, oldest first.
    static std::vector<EvStoredNotification> stored();
    static void clearStored();
    // The n-th store from now (1 = the next) fails; 0 cancels.
    static void failNthStore(int n);

private:
    unsigned int m_localeId = 0;
};

struct EvStoredNotification {
    EvAlertEx alert;
    unsigned int localeId;
};
