// Stand-in for the platform's XML message library: the inside of a message's
// field store, shared by the accessors and the codec. Not for callers.
#pragma once
#include "xmlmsg/CNMessageBase.h"

#include <string>

namespace xmlmsg {
// Undeclared child elements of a message read from a text, as the XML text
// they are written back as (attribute values in double quotes, references
// in a single form, comments and processing instructions left out).
struct UnknownElements {
    std::string xml;
    size_t count = 0;
};
}  // namespace xmlmsg

// One field's value; only the member of the field's kind is used. Numbers
// and texts are held in place; a password and the lists live in a part made
// only for fields of those kinds, so the record of a number or text field
// stays small. Object fields keep their one message in `objects`.
struct CNMessageBase::Value {
    struct More {
        pstring password;
        std::vector<int> ints;
        std::vector<unsigned long> ulongs;
        std::vector<std::string> texts;
        std::vector<CNMessageBase> objects;
    };
    bool set = false;
    int64_t number = 0;
    double real = 0;
    std::string text;
    std::unique_ptr<More> more;

    Value() = default;
    Value(const Value& o) : set(o.set), number(o.number), real(o.real), text(o.text) {
        if (o.more) more.reset(new More(*o.more));
    }
    Value& operator=(const Value& o) {
        if (this != &o) {
            Value copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;

    // The password and list part, made on first use.
    More& m() {
        if (!more) more.reset(new More());
        return *more;
    }
    // The same for reading: an empty part when none was made.
    const More& m() const {
        static const More none;
        return more ? *more : none;
    }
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

