// Stand-in for the event library's message container: a message id and the
// list of its text arguments, as event messages carry them.
#pragma once
#include "event/EvEvent.h"

class EvMessageContainer {
public:
    EvMessageContainer() : m_messageId(0) {}
    virtual ~EvMessageContainer() = default;

    // Stores the id; with `clear` the arguments gathered so far are dropped.
    void SetMessageID(int messageId, bool clear) {
        m_messageId = messageId;
        if (clear) m_args.Clear();
    }
    int GetMessageID() const { return m_messageId; }
    EvMessageContainer& operator<<(const char* text) {
        m_args << text;
        return *this;
    }
    const ArgumentInfo& arguments() const { return m_args; }

private:
    ArgumentInfo m_args;
    int m_messageId;
};
