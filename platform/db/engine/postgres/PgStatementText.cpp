// A statement's text and a command's tag, read as the server reads them; see
// PgStatementText.h.
#include "db/engine/postgres/PgStatementText.h"

#include "db/engine/postgres/PgText.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace krdb {
namespace engine {
namespace postgres {

// Whether the first statement of s writes nothing (see PgEngine.h).
bool readsOnly(const std::string& s) {
    // A call of a procedure's routine that writes.
    static const std::string writingRoutine = std::string("\"") + kWritingRoutinePrefix;
    if (s.find(writingRoutine) != std::string::npos) return false;
    bool first = true, reads = false;
    walkWords(s.data(), s.size(), [&](const std::string& w) {
        auto is = [&](const char* k) { return strcasecmp(w.c_str(), k) == 0; };
        if (first) {
            first = false;
            reads = is("select") || is("values") || is("show") || is("table") || is("with");
            return reads;
        }
        if (is("insert") || is("update") || is("delete") || is("merge") || is("into")) reads = false;
        return reads;
    });
    return reads;
}

// Whether the first statement of s begins, ends or marks a transaction
// (BEGIN, COMMIT, SAVEPOINT ...): one the engine never wraps in a savepoint.
bool controlsTransaction(const char* s, size_t n) {
    static const char* const kControl[] = {"begin",   "start",   "commit",  "end",    "rollback",
                                           "abort",   "savepoint", "release", "prepare"};
    bool is = false;
    walkWords(s, n, [&](const std::string& w) {
        for (const char* k : kControl) is = is || strcasecmp(w.c_str(), k) == 0;
        return false;
    });
    return is;
}

bool isBlank(const char* s, size_t n) {
    for (size_t i = 0; i < n;) {
        const size_t past = pastQuoteOrComment(s, n, i);
        if (past != i && (s[i] == '-' || s[i] == '/')) {
            i = past;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(s[i])) && s[i] != ';') return false;
        ++i;
    }
    return true;
}

// The layer's named parameters (":name", as the dialect writes a variable)
// numbered as the server reads parameters: each name becomes $n, the same
// name the same n, numbered after the highest $n the text writes itself.
// A ':' counts only before a name's first letter and after neither a name
// nor another ':' ("x::int" is a cast, "a[lo:hi]" a slice). names gets the
// name (with its ':') of each number, empty for a $n written as such.
std::string numberNamed(const std::string& text, std::vector<std::string>& names) {
    const char* s = text.data();
    const size_t n = text.size();
    // First pass: the highest $n written, and whether anything is named.
    int highest = 0;
    bool any = false;
    for (size_t i = 0; i < n;) {
        const size_t past = pastQuoteOrComment(s, n, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (s[i] == '$' && (i == 0 || !isWordChar(s[i - 1]))) {
            size_t j = i + 1;
            int v = 0;
            while (j < n && s[j] >= '0' && s[j] <= '9') v = v * 10 + (s[j++] - '0');
            if (v > highest) highest = v;
            i = j > i + 1 ? j : i + 1;
            continue;
        }
        if (variableAt(s, n, i)) any = true;
        ++i;
    }
    names.assign(static_cast<size_t>(highest), std::string());
    if (!any) return text;
    std::string out;
    out.reserve(n + 8);
    for (size_t i = 0; i < n;) {
        const size_t past = pastQuoteOrComment(s, n, i);
        if (past != i) {
            out.append(s + i, past - i);
            i = past;
            continue;
        }
        if (!variableAt(s, n, i)) {
            out += s[i++];
            continue;
        }
        size_t j = i + 1;
        while (j < n && isWordChar(s[j])) ++j;
        const std::string name(s + i, j - i);
        size_t k = 0;
        while (k < names.size() && strcasecmp(names[k].c_str(), name.c_str()) != 0) ++k;
        if (k == names.size()) names.push_back(name);
        out += "$" + std::to_string(k + 1);
        i = j;
    }
    return out;
}

bool changesData(const char* s, size_t n) {
    std::string first;
    walkWords(s, n, [&](const std::string& w) {
        first = w;
        return false;
    });
    auto is = [&](const char* k) { return strcasecmp(first.c_str(), k) == 0; };
    if (is("select") || is("with") || is("values") || is("table")) return !readsOnly(std::string(s, n));
    static const char* const kWrites[] = {"insert", "update", "delete",   "merge", "create", "drop",  "alter",
                                          "truncate", "lock",  "copy",    "do",    "grant",  "revoke", "comment",
                                          "reindex",  "cluster", "refresh", "vacuum", "analyze", "call"};
    for (const char* k : kWrites)
        if (is(k)) return true;
    return false;
}

bool writesPrivateTable(const char* s, size_t n) {
    // The first words and quoted names, up to the target's place.
    std::string words[7];
    size_t count = 0;
    for (size_t i = 0; i < n && count < 7;) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (c == '"') {
            const size_t past = pastQuoteOrComment(s, n, i);
            std::string name;
            for (size_t j = i + 1; j + 1 < past; ++j) {
                name += s[j];
                if (s[j] == '"') ++j;  // a doubled quote is one
            }
            words[count++] = "\"" + name;  // marked as a name, never a key word
            i = past;
        } else if (isWordChar(c) || c == '#' || c == '@') {
            size_t j = i + 1;
            while (j < n && (isWordChar(s[j]) || s[j] == '#' || s[j] == '@' || s[j] == '$')) ++j;
            words[count++] = std::string(s + i, j - i);
            i = j;
        } else {
            const size_t past = pastQuoteOrComment(s, n, i);
            if (past == i) break;  // any other sign: the target is not in the first words
            i = past;
        }
    }
    size_t at = 0;
    auto is = [&](const char* k) { return at < count && strcasecmp(words[at].c_str(), k) == 0 && ++at; };
    if (is("create")) {
        if (!is("temp") && !is("temporary")) return false;
        if (!is("table")) return false;
        if (is("if") && !(is("not") && is("exists"))) return false;
    } else if (is("insert") || is("merge")) {
        if (!is("into")) return false;
    } else if (is("update")) {
        is("only");
    } else if (is("delete")) {
        if (!is("from")) return false;
        is("only");
    } else if (is("truncate")) {
        is("table");
        is("only");
    } else if (is("drop") || is("alter")) {
        if (!is("table")) return false;
        if (is("if") && !is("exists")) return false;
    } else {
        return false;
    }
    if (at >= count) return false;
    const std::string& name = words[at];
    const size_t first = name[0] == '"' ? 1 : 0;
    return first < name.size() && (name[first] == '#' || name[first] == '@');
}

// Command tags that write nothing (for exec, which has no statement object).
bool tagReadsOnly(const char* tag) {
    static const char* const kReads[] = {"SELECT", "SHOW", "BEGIN", "START", "SAVEPOINT", "RELEASE", "ROLLBACK",
                                         "COMMIT", "SET", "RESET", "DEALLOCATE", "PREPARE", "FETCH", "DECLARE",
                                         "CLOSE", "EXPLAIN", "LISTEN", "UNLISTEN", "DISCARD"};
    for (const char* r : kReads) {
        const size_t k = std::strlen(r);
        if (std::strncmp(tag, r, k) == 0 && (tag[k] == ' ' || tag[k] == 0)) return true;
    }
    return false;
}

// Command tags of statements that change a schema (a DO block may).
bool tagChangesSchema(const char* tag) {
    for (const char* w : {"CREATE", "DROP", "ALTER", "DO"}) {
        const size_t k = std::strlen(w);
        if (std::strncmp(tag, w, k) == 0 && (tag[k] == ' ' || tag[k] == 0)) return true;
    }
    return false;
}

bool tagCountsChanges(const char* tag) {
    return std::strncmp(tag, "INSERT ", 7) == 0 || std::strncmp(tag, "UPDATE ", 7) == 0 ||
           std::strncmp(tag, "DELETE ", 7) == 0 || std::strncmp(tag, "MERGE ", 6) == 0;
}

Control controlOf(const char* s, size_t n) {
    std::string first, second;
    walkWords(s, n, [&](const std::string& w) {
        if (first.empty()) {
            first = w;
            return true;
        }
        second = w;
        return false;
    });
    auto is = [](const std::string& w, const char* k) { return strcasecmp(w.c_str(), k) == 0; };
    if (is(first, "begin") || (is(first, "start") && is(second, "transaction"))) return Control::Begin;
    const bool whole = !is(second, "to") && !is(second, "prepared");
    if ((is(first, "commit") || is(first, "end")) && whole) return Control::Commit;
    if ((is(first, "rollback") || is(first, "abort")) && whole) return Control::Rollback;
    return Control::Other;
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
