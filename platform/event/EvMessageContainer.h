// Stand-in for the event library's message container: a message id, a
// second number, the list of its text arguments and the four entity numbers
// an event message carries.
#pragma once
#include "event/EvEvent.h"

// The entities an event message names: four numbers, all 0 when made or cleared.
struct EvMessageEntities {
    EvMessageEntities() { Clear(); }
    void Clear() { m_first = m_second = m_third = m_fourth = 0; }
    int m_first, m_second, m_third, m_fourth;
};

class EvMessageContainer {
public:
    EvMessageContainer() : m_messageId(0), m_second(0) {}
    virtual ~EvMessageContainer() = default;
    // Copying first clears the target, then copies the id, the second
    // number, the arguments and the entities.
    EvMessageContainer(const EvMessageContainer& other) : EvMessageContainer() { copyFrom(other); }
    EvMessageContainer& operator=(const EvMessageContainer& other) {
        if (this != &other) {
            Clear();
            copyFrom(other);
        }
        return *this;
    }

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
    const EvMessageEntities& entities() const { return m_entities; }
    EvMessageEntities& entities() { return m_entities; }
    int getSecond() const { return m_second; }
    void setSecond(int v) { m_second = v; }
    // Every number 0, no argument.
    void Clear() {
        m_messageId = 0;
        m_second = 0;
        m_args.Clear();
        m_entities.Clear();
    }

private:
    void copyFrom(const EvMessageContainer& other) {
        m_messageId = other.m_messageId;
        m_second = other.m_second;
        m_args = other.m_args;
        m_entities = other.m_entities;
    }

    ArgumentInfo m_args;
    int m_messageId;
    int m_second;
    EvMessageEntities m_entities;
};
