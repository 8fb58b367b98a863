// Stand-in for the platform's XML message library: a pull reader of XML text.
// It walks the text in place and hands out one item at a time (a start tag
// with its attributes, an end tag, character data, a CDATA section), holding
// only the names of the open elements, so that reading a message builds no
// tree of the whole text. It never recurses, whatever the nesting.
//
// What it accepts is what the message layer has always accepted: exactly one
// root element; the predefined entities and character references are
// replaced, any other '&' is kept as it stands; comments, processing
// instructions, document type declarations and anything outside the root
// element are skipped; line ends and white space are kept as they are; no
// namespace processing (a prefixed name is a name like any other). Refused:
// anything that is not well formed, a NUL byte, and a character reference to
// something that is no character (0, a surrogate, above U+10FFFF).
//
// A start tag's attributes are checked when the tag is read but handed out
// one at a time, read again from the text: a tag with millions of
// attributes costs time in proportion to its length and no memory beyond
// one value.
//
// The text must outlive the reader (names are views into it). Not
// thread-safe: one reader belongs to one thread.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace xmlmsg {

class XmlReader {
public:
    enum Item {
        kStart,  // a start tag (an empty-element tag gives kStart, then kEnd)
        kEnd,    // the end of the element last started and not ended
        kText,   // character data inside an element, references replaced
        kCData,  // the content of a CDATA section inside an element
        kDone,   // the end of a well-formed text
        kError,  // not well formed; every later call gives kError again
    };

    XmlReader(const char* data, size_t size);

    Item next();

    // kStart, kEnd: the element's name.
    std::string_view name() const { return m_name; }
    // kStart: how many attributes the element has, and the length of its
    // start tag in bytes.
    size_t attributeCount() const { return m_attrCount; }
    size_t tagLength() const { return m_tagLength; }
    // kStart: moves to the element's next attribute (the first at the first
    // call), in the order they stand; false after the last one. Each
    // attribute is handed out once per start tag.
    bool nextAttribute();
    // The attribute nextAttribute moved to: its name, and its value with
    // references replaced. The value may be moved from: it is not needed
    // again.
    std::string_view attributeName() const { return m_attrName; }
    std::string& attributeValue() { return m_attrValue; }
    // kText, kCData: the content (may be moved from).
    std::string& text() { return m_text; }
    // kStart: whether it was an empty-element tag ("<a/>"; its kEnd is next).
    bool emptyElement() const { return m_closePending; }
    // Where the reader stands in the text and how much of it is left (for a
    // look ahead that builds nothing).
    const char* position() const { return m_p; }
    size_t remaining() const { return static_cast<size_t>(m_end - m_p); }
    // Elements open now: after kStart it counts the new element, after kEnd
    // no longer the ended one.
    size_t depth() const { return m_open.size(); }
    // kError: what is wrong and the offset into the text where it was found.
    const char* error() const { return m_error; }
    size_t errorOffset() const { return m_errorAt; }

private:
    Item fail(const char* what, const char* at);
    Item startTag();
    Item endTag();
    Item markup();  // <! and <? constructs
    bool skipDoctype();

    const char* const m_begin;
    const char* const m_end;
    const char* m_p;
    std::vector<std::string_view> m_open;
    bool m_rootSeen = false;
    bool m_closePending = false;  // an empty-element tag still owes its kEnd
    bool m_failed = false;
    std::string_view m_name;
    size_t m_attrCount = 0;
    size_t m_tagLength = 0;
    // Where the next attribute of the current start tag begins, and how
    // many are still to be handed out.
    const char* m_attrNext = nullptr;
    size_t m_attrLeft = 0;
    std::string_view m_attrName;
    std::string m_attrValue;
    std::string m_text;
    const char* m_error = "";
    size_t m_errorAt = 0;
};

}  // namespace xmlmsg
