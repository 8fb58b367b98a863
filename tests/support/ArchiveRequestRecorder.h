// Records the archive-configuration requests the library sends while it
// lives, in the service's place: a test declares one and reads what was asked.
// One at a time per process (it installs itself as the only observer).
#pragma once
#include "applib/ArchiveManagerHB.h"

#include <mutex>
#include <vector>

class ArchiveRequestRecorder : public ArchiveRequestObserver {
public:
    ArchiveRequestRecorder() { ArchiveManagerHB::setRequestObserver(this); }
    ~ArchiveRequestRecorder() override { ArchiveManagerHB::setRequestObserver(nullptr); }
    ArchiveRequestRecorder(const ArchiveRequestRecorder&) = delete;
    ArchiveRequestRecorder& operator=(const ArchiveRequestRecorder&) = delete;

    void onCreateArchConfig(const CreateArchConfigArgs_t& args) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_requests.push_back(args);
    }
    // The requests heard so far, oldest first.
    std::vector<CreateArchConfigArgs_t> requests() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_requests;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_requests.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<CreateArchConfigArgs_t> m_requests;
};
