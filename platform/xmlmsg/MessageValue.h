// Stand-in for the platform's XML message library: the inside of a message's
// field store, shared by the accessors and the codec. Not for callers.
#pragma once
#include "xmlmsg/CNMessageBase.h"

// One field's value; only the member of the field's kind is used. Object
// fields keep their one message in `objects`.
struct CNMessageBase::Value {
    bool set = false;
    int64_t number = 0;
    double real = 0;
    std::string text;
    pstring password;
    std::vector<int> ints;
    std::vector<unsigned long> ulongs;
    std::vector<std::string> texts;
    std::vector<CNMessageBase> objects;
};

// Where an access that does not fit any declared field lands, so that the
// references the accessors hand out are always valid.
struct CNMessageBase::Scratch {
    int64_t number = 0;
    std::vector<int> ints;
    std::vector<unsigned long> ulongs;
    std::vector<std::string> texts;
    std::vector<CNMessageBase> objects;
    CNMessageBase object;
};

