// A procedure's body run by the engine as a routine (Dialect::procedureRoutine):
// one statement whose rows are (result, JSON text) pairs, the last one the
// body's end. Read here back into the values the layer's own run gives.
#include "db/tsql/TsqlRunner.h"
#include "util/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tsql {
namespace batch {

namespace {

// A JSON text as the engine writes a row: objects, arrays, texts, numbers,
// true, false, null. A value comes out as the engine's own column would
// read: a whole number that fits as Integer (a number whose fraction is
// all zeros too, as a numeric column reads), another number as Real, a
// truth as 1 or 0.
class Json {
public:
    Json(const char* p, size_t n) : p_(p), e_(p + n) {}

    // An object: its keys and values in order.
    void object(std::vector<std::string>* names, std::vector<Value>& values) {
        expect('{');
        if (peek() == '}') {
            ++p_;
            return;
        }
        for (;;) {
            std::string key = text();
            if (names) names->push_back(std::move(key));
            expect(':');
            values.push_back(value());
            if (peek() == ',') {
                ++p_;
                continue;
            }
            expect('}');
            return;
        }
    }
    void array(std::vector<Value>& values) {
        expect('[');
        if (peek() == ']') {
            ++p_;
            return;
        }
        for (;;) {
            values.push_back(value());
            if (peek() == ',') {
                ++p_;
                continue;
            }
            expect(']');
            return;
        }
    }

private:
    [[noreturn]] static void malformed() { runtimeError("A procedure's routine answered a row the layer cannot read."); }
    char peek() {
        while (p_ < e_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
        if (p_ == e_) malformed();
        return *p_;
    }
    void expect(char c) {
        if (peek() != c) malformed();
        ++p_;
    }
    uint32_t hex4() {
        if (e_ - p_ < 4) malformed();
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
            else malformed();
        }
        return v;
    }
    std::string text() {
        expect('"');
        std::string out;
        for (;;) {
            const char* q = p_;
            while (q < e_ && *q != '"' && *q != '\\') ++q;
            out.append(p_, q);
            p_ = q;
            if (p_ == e_) malformed();
            if (*p_++ == '"') return out;
            if (p_ == e_) malformed();
            const char c = *p_++;
            switch (c) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t cp = hex4();
                    if (cp >= 0xD800 && cp < 0xDC00 && e_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                        p_ += 2;
                        const uint32_t low = hex4();
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    platform::appendUtf8(out, cp);
                    break;
                }
                default: malformed();
            }
        }
    }
    bool word(const char* w) {
        const size_t n = std::strlen(w);
        if (static_cast<size_t>(e_ - p_) < n || std::memcmp(p_, w, n) != 0) return false;
        p_ += n;
        return true;
    }
    Value value() {
        const char c = peek();
        if (c == '"') return Value::text(text());
        if (word("null")) return Value();
        if (word("true")) return Value::integer(1);
        if (word("false")) return Value::integer(0);
        const char* b = p_;
        while (p_ < e_ && (std::strchr("+-.eE", *p_) || (*p_ >= '0' && *p_ <= '9'))) ++p_;
        if (p_ == b) malformed();
        const std::string number(b, p_);
        const size_t dot = number.find('.');
        const bool exponent = number.find_first_of("eE") != std::string::npos;
        if (!exponent && (dot == std::string::npos || number.find_first_not_of('0', dot + 1) == std::string::npos)) {
            const std::string whole = number.substr(0, dot);
            errno = 0;
            char* end = nullptr;
            const long long v = std::strtoll(whole.c_str(), &end, 10);
            if (errno == 0 && end && *end == '\0') return Value::integer(v);
        }
        return Value::real(std::strtod(number.c_str(), nullptr));
    }

    const char* p_;
    const char* e_;
};

// Texts as one JSON array.
std::string jsonTexts(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const std::string& t : texts) {
        if (out.size() > 1) out += ',';
        out += '"';
        detail::appendJsonText(t, out);
        out += '"';
    }
    return out + "]";
}

}  // namespace

void Runner::callRoutine(const RoutineCall& call, const std::vector<std::string>& claims,
                         const std::optional<std::string>& verdict) {
    StmtHandle h;
    prepare(call.sql, h);
    Statement* st = h.get();
    st->bindText(1, call.digest.data(), call.digest.size());
    const std::string claimed = jsonTexts(claims);
    st->bindText(2, claimed.data(), claimed.size());
    for (size_t i = 0; i < call.slots.size(); ++i) {
        Var* v = slotVar(call.slots[i], call.keys[i]);
        if (v) bindValue(st, static_cast<int>(i + 4), v->v);
        else st->bindNull(static_cast<int>(i + 4));
    }
    if (!verdict) st->bindNull(3);
    else st->bindText(3, verdict->data(), verdict->size());
    int rc = !verdict ? stepFresh(*st) : st->stepThenCommit();
    if (rc == krdb::engine::code::kRefusedToCommit) {
        // Its answer says the work fails: called again without the COMMIT,
        // for the answer the caller decides its end on.
        st->reset();
        st->bindNull(3);
        rc = stepFresh(*st);
    }
    // The rows of each result in order; the last row, the body's end.
    std::vector<std::string> names;
    std::vector<std::string>* wantNames = out_.withColumns && out_.columns.empty() && out_.rowCount() == 0 ? &names : nullptr;
    std::vector<Value> row, end;
    int64_t firstSet = -1;  // the result whose names the result set takes
    bool ended = false;
    RowsUndo undo{out_, out_.rowCount()};
    for (; rc == krdb::engine::code::kRow; rc = st->step()) {
        const int64_t set = st->columnInt64(0);
        size_t n = 0;
        const char* text = st->columnText(1, n);
        Json json(text ? text : "", text ? n : 0);
        if (set == -1) {
            json.array(end);
            ended = true;
            continue;
        }
        // A result's first row (or, for one without rows, its names alone)
        // gives the names where it is the call's first result.
        const int64_t result = set >= 0 ? set : -2 - set;
        const bool takeNames = wantNames && firstSet < 0;
        if (takeNames) firstSet = result;
        row.clear();
        json.object(takeNames ? wantNames : nullptr, row);
        if (takeNames && wantNames == &names) out_.columns = names;
        if (set >= 0) out_.addRow(std::move(row));
    }
    if (rc != krdb::engine::code::kDone) engineFailure(true);
    if (!ended || end.size() != 3 + call.outputs.size())
        runtimeError("A procedure's routine ended without its return code.");
    // A call that wrote nothing (nor anything before it in the transaction)
    // leaves a transaction whose end need not be waited for, as a body that
    // only read does.
    if (end.back().type == Value::Type::Integer && end.back().i == 0) db_->transactionWroteNothing();
    undo.done = true;
    releaseHeldRead();
    returnValue_ = end[0];
    rowcount_ = end[1].type == Value::Type::Integer ? end[1].i : 0;
    for (size_t o = 0; o < call.outputs.size(); ++o) {
        const size_t i = call.outputs[o];
        if (Var* v = slotVar(call.slots[i], call.keys[i])) assign(v, call.keys[i], end[2 + o]);
    }
}

}  // namespace batch
}  // namespace tsql
