// Stand-in for the platform's thread class: only the id of the calling thread,
// which names per-thread resources (unique among the live threads of the system).
#pragma once

class KrThread {
public:
    static unsigned int getCurrentThreadID();
};
