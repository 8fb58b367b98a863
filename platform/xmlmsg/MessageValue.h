// Stand-in for the platform's XML message library: the inside of a message's
// field store, shared by the accessors and the codec. Not for callers.
#pragma once
#include "xmlmsg/CNMessageBase.h"

#include <cstdint>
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

// One field's value, 16 bytes in the message's list of the fields it has
// (kept in declaration order). A number is held in place; a text, a
// password and the lists live in a part made for fields of those kinds
// only. A number whose reference was handed out (getint64ByRef) moves to a
// place of its own, so that the reference outlives changes of the list.
struct CNMessageBase::Value {
    struct More {
        pstring password;
        std::vector<int> ints;
        std::vector<unsigned long> ulongs;
        std::vector<std::string> texts;
        std::vector<CNMessageBase> objects;
    };

    uint16_t index = 0;  // of the field in its class declaration
    xmlmsg::FieldKind kind = xmlmsg::FieldKind::Int;
    bool set = false;

    Value(uint16_t fieldIndex, xmlmsg::FieldKind fieldKind) : index(fieldIndex), kind(fieldKind) {
        if (kind == xmlmsg::FieldKind::String) u.text = new std::string();
        else if (!holdsNumber()) u.more = new More();
    }
    Value(const Value& o) : index(o.index), kind(o.kind), set(o.set), boxed(false) {
        if (kind == xmlmsg::FieldKind::String) u.text = new std::string(*o.u.text);
        else if (!holdsNumber()) u.more = new More(*o.u.more);
        else if (o.boxed) u.number = *o.u.box;
        else u = o.u;
    }
    Value(Value&& o) noexcept : index(o.index), kind(o.kind), set(o.set), boxed(o.boxed), u(o.u) {
        o.kind = xmlmsg::FieldKind::Int;  // owns nothing any more
        o.boxed = false;
    }
    Value& operator=(const Value& o) {
        if (this != &o) *this = Value(o);
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            release();
            index = o.index;
            kind = o.kind;
            set = o.set;
            boxed = o.boxed;
            u = o.u;
            o.kind = xmlmsg::FieldKind::Int;
            o.boxed = false;
        }
        return *this;
    }
    ~Value() { release(); }

    int64_t& number() { return boxed ? *u.box : u.number; }
    int64_t number() const { return boxed ? *u.box : u.number; }
    // The number in a place of its own, for a reference that must stay valid.
    int64_t& stableNumber() {
        if (!boxed) {
            u.box = new int64_t(u.number);
            boxed = true;
        }
        return *u.box;
    }
    double& real() { return u.real; }
    double real() const { return u.real; }
    std::string& text() { return *u.text; }
    const std::string& text() const { return *u.text; }
    More& m() { return *u.more; }
    const More& m() const { return *u.more; }

private:
    bool holdsNumber() const {
        return kind == xmlmsg::FieldKind::Int || kind == xmlmsg::FieldKind::Float;
    }
    void release() {
        if (kind == xmlmsg::FieldKind::String) delete u.text;
        else if (!holdsNumber()) delete u.more;
        else if (boxed) delete u.box;
        kind = xmlmsg::FieldKind::Int;
        boxed = false;
    }

    bool boxed = false;
    union Payload {
        int64_t number;
        double real;
        int64_t* box;
        std::string* text;
        More* more;
    } u{0};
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

// What few messages have: undeclared content kept from a read, and the
// scratch target of accesses that do not fit.
struct CNMessageBase::Extra {
    // Undeclared attributes as they are written back (' name="value"' each,
    // escaped), and how many: one text, not one record per attribute.
    std::string unknownAttrXml;
    size_t unknownAttrCount = 0;
    std::shared_ptr<const xmlmsg::UnknownElements> unknownElems;
    std::unique_ptr<Scratch> scratch;
};
