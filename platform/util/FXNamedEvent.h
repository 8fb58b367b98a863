// Stand-in for the platform's cross-process named event: a waiter in one
// process sleeps until another process sets the event. The event is a
// System V semaphore whose key comes from a file named after the event in the
// directory of named objects (platform::namedObjectDirectory); the file is
// never reached through a link and must be a regular file of the process's
// owner. Setting an event that is already set leaves it set once; a wait
// takes the setting. One object belongs to one thread.
#pragma once
#include <string>

class FXNamedEvent {
public:
    // Opens (creating when needed) the event `name`. `flags` is kept for the
    // platform's signature and not used. Throws std::runtime_error with the
    // reason when the event cannot be opened.
    FXNamedEvent(const std::string& name, int flags);
    ~FXNamedEvent();
    // Sets the event: one waiter wakes (now, or the next that waits). Throws
    // std::runtime_error when it cannot be set.
    void set();
    // Waits until the event is set, at most `milliseconds` (negative: without
    // limit); true when it was set and the wait took the setting.
    bool wait(long milliseconds);
    // Lets go of the event; the event itself stays for its other users.
    void close();
    // Removes the event `name` from the system (for its owner at the end).
    static void remove(const std::string& name);
    FXNamedEvent(const FXNamedEvent&) = delete;
    FXNamedEvent& operator=(const FXNamedEvent&) = delete;

private:
    std::string m_path;
    int m_sem = -1;
};
