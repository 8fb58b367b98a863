// Bodies of the trimming and escaping routines declared in StringTransform.h.
#include "foundation/StringTransform.h"

#include <cctype>

namespace {
bool isAsciiSpace(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x80 && std::isspace(u);
}
}  // namespace

void trimWhiteSpace(std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && isAsciiSpace(text[b])) ++b;
    while (e > b && isAsciiSpace(text[e - 1])) --e;
    text = text.substr(b, e - b);
}

std::string& transform_string_encode(std::string& text, char escaped, char escape) {
    if (text.empty()) {
        text = "`";
        return text;
    }
    std::string out;
    out.reserve(text.size() + text.size() / 4 + 2);
    size_t i = 0;
    if (text[0] == '`') {
        // The doubled backquote is scanned like any character; the first is not.
        out += '`';
        text.insert(text.begin() + 1, '`');
        i = 1;
    }
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == escaped) {
            out += escape;
            out += '1';
        } else if (c == escape) {
            out += escape;
            out += '2';
        } else {
            out += c;
        }
    }
    text.swap(out);
    return text;
}

std::string& transform_string_decode(std::string& text, char escaped, char escape) {
    if (text.empty()) return text;
    size_t i = text[0] == '`' ? 1 : 0;
    std::string out;
    out.reserve(text.size());
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == escape && i + 1 < text.size()) {
            out += text[i + 1] == '1' ? escaped : escape;
            ++i;
        } else {
            out += c;
        }
    }
    text.swap(out);
    return text;
}

std::string StringToWString(std::string text) {
    return text;
}

std::string xmlAttributeText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}
