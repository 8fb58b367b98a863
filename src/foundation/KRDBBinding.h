// The one pattern of every generated record binding. A binding header is a
// few lines of data (see include/Db/Tbl/APP_Platform.h); the macros here turn
// that declaration into the three classes of the object X:
//   X_t   the plain row: one field per column, typed by its schema code;
//   X_t2  the column map (KRDBRowBase): a typed value per column plus the
//         class-wide schema statics, set up once per process;
//   X     the binding (DBtable), built on a DBtran* that may be null.
// plus the declaration the database layer maps rows and derives DDL from,
// and its registration in the schema registry.
//
// Schema codes: i 32-bit integer, b 64-bit integer, x 64-bit time, t date
// and time, sN/uN text in a buffer of N bytes, s/u text on the heap.
// A column that holds a secret (a password, a key) carries the flag
// `secret` after its code, COL(client_password, s511, secret): the database
// receives its values whole, and every trace or failure line of the access
// templates shows them masked (foundation/SecretMask.h).
#pragma once
#include "db/layer/DBdecl.h"
#include "db/layer/DBnames.h"
#include "db/layer/DBtable.h"
#include "db/layer/DBtran.h"
#include "foundation/KRDBDataType.h"
#include "foundation/KRDBRowBase.h"

#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace krdb {

// ---- schema codes, parsed at compile time -------------------------------

constexpr char codeLetter(const char* code) { return code[0]; }
constexpr int codeSize(const char* code) {
    int n = 0;
    for (const char* p = code + 1; *p; ++p) n = n * 10 + (*p - '0');
    return n;
}
constexpr bool codeValid(const char* code) {
    char l = code[0];
    if (l != 'i' && l != 'b' && l != 'x' && l != 't' && l != 's' && l != 'u') return false;
    for (const char* p = code + 1; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        if (l != 's' && l != 'u') return false;  // only texts carry a size
    }
    return true;
}

template <char L, int N>
struct FieldType;
template <> struct FieldType<'i', 0> { using type = int; };
template <> struct FieldType<'b', 0> { using type = long long; };
template <> struct FieldType<'x', 0> { using type = long long; };
template <> struct FieldType<'t', 0> { using type = DB_DATETIME; };
template <> struct FieldType<'s', 0> { using type = char*; };
template <> struct FieldType<'u', 0> { using type = char*; };
template <int N> struct FieldType<'s', N> { using type = char[N]; };
template <int N> struct FieldType<'u', N> { using type = char[N]; };
template <char L, int N>
using Field = typename FieldType<L, N>::type;

// True for the column flags a declaration may give after the schema code:
// none, or "secret".
constexpr bool columnFlagValid(const char* flag) {
    const char* want = "secret";
    if (!flag[0]) return true;
    int i = 0;
    for (; want[i]; ++i)
        if (flag[i] != want[i]) return false;
    return flag[i] == 0;
}

// Whether a row of these columns (ending with a column without a name)
// holds a text on the heap, which its destructor frees: a row without one
// has nothing to free.
constexpr bool hasHeapText(const ColumnDecl* columns) {
    for (const ColumnDecl* c = columns; c->name; ++c)
        if (c->isHeapText()) return true;
    return false;
}

// ---- parameter and placeholder checks -----------------------------------

constexpr int length(const char* s) {
    int n = 0;
    while (s[n]) ++n;
    return n;
}

// True when the printf placeholders of a cursor's query match its parameter
// letters, in order: i an integer conversion; s a %s that stands inside a
// quoted literal ('%s', N'%s', '%%%s%%'): a text value, whose quotes the
// binding doubles; f a %s outside quotes: a fragment of T-SQL that the
// caller builds (numbers, lists, conditions made safe by the caller) and
// that is placed as it stands.
constexpr bool placeholdersMatch(const char* query, const char* params) {
    int p = 0;
    bool quoted = false;
    for (int i = 0; query[i]; ++i) {
        if (query[i] == '\'') {
            quoted = !quoted;  // a doubled quote inside a literal toggles twice
            continue;
        }
        if (query[i] != '%') continue;
        ++i;
        if (query[i] == '%') continue;
        while (query[i] == 'l' || query[i] == 'h' || query[i] == '-' || (query[i] >= '0' && query[i] <= '9')) ++i;
        char c = query[i];
        char want = params[p];
        if (!want) return false;
        if (want == 'i' && !(c == 'd' || c == 'i' || c == 'u')) return false;
        if (want == 's' && (c != 's' || !quoted)) return false;
        if (want == 'f' && (c != 's' || quoted)) return false;
        if (want != 'i' && want != 's' && want != 'f') return false;
        ++p;
    }
    return params[p] == 0;
}

template <char P>
struct ParamType;
template <> struct ParamType<'i'> { using type = int; };
template <> struct ParamType<'b'> { using type = long long; };
template <> struct ParamType<'q'> { using type = const char*; };
template <> struct ParamType<'N'> { using type = const char*; };
template <> struct ParamType<'s'> { using type = const char*; };
template <> struct ParamType<'f'> { using type = const char*; };

// ---- column map ----------------------------------------------------------

template <class Self, const ObjectDecl* D>
class ColumnMap : public KRDBRowBase {
public:
    ColumnMap() {
        m_rowBase = true;
        for (int i = 0; i < D->columnCount; ++i) {
            KRDBDataTypeBase* v = makeValue(D->columns[i].letter);
            m_columnMap[D->columns[i].name] = v;
            m_values.push_back(v);
        }
        if (!s_isInitialized.load(std::memory_order_acquire)) {
            lock();
            if (!s_isInitialized.load(std::memory_order_relaxed)) {
                try {
                    setTableName(D->className);
                    m_type = D->headerType;
                    structSchema = fillForTime(D->schemaText().c_str());
                    std::map<std::string, std::string> pairs;
                    for (int f = 0; f < D->foreignKeyCount; ++f) {
                        splitPairs(D->foreignKeys[f], pairs);
                        m_foreignKeyMap[D->foreignKeys[f].refTable] = pairs;
                        pairs.clear();
                    }
                    for (int i = 0; i < D->columnCount; ++i) pushColumnName(D->columns[i].name);
                    s_isInitialized.store(true, std::memory_order_release);
                } catch (...) {
                    // A later construction starts the set-up again from scratch.
                    m_foreignKeyMap.clear();
                    m_staticColumnVec.clear();
                    unLock();
                    throw;
                }
            }
            unLock();
        }
        for (int k = 0; k < D->keyCount; ++k) m_keyNames.push_back(D->keys[k]);
        if (D->identity && *D->identity) m_identityName = D->identity;
    }
    ~ColumnMap() override = default;

    const char* getColumnName_t2(const int& index) const override { return m_staticColumnVec[static_cast<size_t>(index)].c_str(); }
    void pushColumnName(const char* name) override { m_staticColumnVec.push_back(name); }
    virtual std::map<std::string, std::map<std::string, std::string>> getForeignKeyMap() { return m_foreignKeyMap; }
    std::string getTableName() override { return m_name; }
    void setTableName(std::string name) override { m_name = name; }
    std::string getStructDef() override { return structSchema; }
    int getHeaderType() override { return m_type; }

    int getSerialColNum() override {
        int n = 0;
        for (auto it = m_staticColumnVec.begin();; ++it, ++n) {
            if (it == m_staticColumnVec.end()) return -1;
            if (*it == m_identityName) return n;
        }
    }

    // "a = ?AND b = ?": no blank before AND, as the database layer expects.
    std::string getPrimaryWhere() override {
        std::string s;
        for (size_t k = 0; k < m_keyNames.size(); ++k) {
            s += m_keyNames[k];
            s += " = ?";
            if (k + 1 < m_keyNames.size()) s += "AND ";
        }
        return s;
    }

    std::vector<KRDBDataTypeBase*> getPrimaryData() override {
        std::vector<KRDBDataTypeBase*> v;
        for (auto& k : m_keyNames) v.push_back(m_columnMap[k]);
        return v;
    }

    static inline std::atomic<bool> s_isInitialized{false};
    static inline int m_type = 0;
    static inline std::string m_name;
    static inline std::string structSchema;
    static inline std::map<std::string, std::map<std::string, std::string>> m_foreignKeyMap;
    static inline std::vector<std::string> m_staticColumnVec;

private:
    static KRDBDataTypeBase* makeValue(char letter) {
        switch (letter) {
            case 'i': return new KRDB_int();
            case 'b':
            case 'x': return new KRDB_int64();
            case 't': return new KRDB_datetime();
            default: return new KRDB_string();
        }
    }
    static void splitPairs(const ForeignKeyDecl& fk, std::map<std::string, std::string>& out) {
        std::string cols = fk.column, refs = fk.refColumn;
        size_t a = 0, b = 0;
        while (a <= cols.size() && b <= refs.size()) {
            size_t ca = cols.find(',', a), cb = refs.find(',', b);
            if (ca == std::string::npos) ca = cols.size();
            if (cb == std::string::npos) cb = refs.size();
            out[trimBlanks(cols.substr(a, ca - a))] = trimBlanks(refs.substr(b, cb - b));
            a = ca + 1;
            b = cb + 1;
        }
    }
};

// ---- binding -------------------------------------------------------------

template <class Row, class Map, const ObjectDecl* D>
class Binding : public DBtable {
public:
    explicit Binding(DBtran* tran, const char* headerFile = __FILE__, int headerLine = __LINE__)
        : DBtable(D->dbName, 0, tran), m_headerFile(headerFile), m_headerLine(headerLine) {
        static const std::string columnList = D->columnList();
        static const std::string label = D->label();
        m_decl = D;
        m_row = &m_data;
        m_kind = static_cast<int>(D->kind);
        m_columnList = columnList.c_str();
        m_label = label.c_str();
        if (D->kind == ObjectKind::Table) {
            m_identityText = D->identityText;
            m_identityAddr = nullptr;
            if (D->identity && *D->identity) {
                int col = D->columnIndex(D->identity);
                if (col >= 0) m_identityAddr = reinterpret_cast<char*>(&m_data) + D->columns[col].offset;
            }
            m_version = D->version;
            m_tableSpare = nullptr;
            setOrderBy(D->ordering);
        } else {
            m_identityText = nullptr;
            m_identityAddr = nullptr;
        }
        dataBindClearFirstTime();
        if (D->columnCount > 0) setExtIndicatorArray(m_indicators);
        m_columnMapWanted = DBtable::b_newDBBase == 1;  // built on first use: most callers never ask
        if (D->kind == ObjectKind::Procedure) {
            // At most the buffer less its terminator, a character at a time:
            // the string functions draw the compiler's bound warnings on a
            // code that fills the buffer exactly.
            const char* code = D->version ? D->version : "";
            std::size_t n = 0;
            for (; n + 1 < sizeof m_versionCode && code[n] != '\0'; ++n) m_versionCode[n] = code[n];
            m_versionCode[n] = '\0';
        }
        enroll(tran);
    }

    // A binding its thread kept after a use (DBtable::endUse), made ready
    // for a new use on tran as the constructor makes a new one: a cleared
    // row and indicators, no column map, registered with tran.
    void reuse(DBtran* tran) {
        m_data.~Row();
        new (&m_data) Row();
        std::memset(m_indicators, 0, sizeof m_indicators);
        setExtIndicatorArray(D->columnCount > 0 ? m_indicators : nullptr);
        delete m_columnMap;
        m_columnMap = nullptr;
        m_columnMapWanted = DBtable::b_newDBBase == 1;
        beginUse(tran);
        enroll(tran);
    }
    static constexpr ObjectKind kKind = D->kind;

    ~Binding() override {
        if (D->kind == ObjectKind::Table) dataBindClear();
        delete m_columnMap;
        m_columnMap = nullptr;
    }

    Row* getDataPtr() { return &m_data; }
    // The typed path's column map (null when the binding was made for the
    // values-clause path).
    KRDBRowBase* getColumnMap() {
        if (!m_columnMap && m_columnMapWanted) m_columnMap = new Map();
        return m_columnMap;
    }
    static const ObjectDecl& declaration() { return *D; }

    // Procedure inputs, or the values of a cursor's placeholders, in order.
    // A text may be given as a std::string: it is then read whole, and one
    // holding the character NUL refuses the binding's next statement
    // (krdb::noteCallersText) where its C string would end at the NUL.
    template <class... A>
    void setValues(A... args) {
        static_assert(D->kind != ObjectKind::Table, "tables take no parameters");
        static_assert(sizeof...(A) == static_cast<size_t>(D->paramCount), "wrong number of parameters");
        setValuesImpl(std::make_index_sequence<sizeof...(A)>(), textInput(args)...);
    }

    // The typed path's binding of ready-made values.
    template <class... V>
    void setKRDBValues(V*... values) {
        ClearBoundInputs();
        (BindInput(values), ...);
    }

private:
    template <class T>
    static const T& textInput(const T& v) { return v; }
    static const char* textInput(const std::string& s) {
        krdb::noteCallersText(s);
        return s.c_str();
    }

    void enroll(DBtran* tran) {
        // No process-wide lock: a transaction is used by one thread at a
        // time, so its set of bindings is only ever touched by that thread.
        if (!tran) return;
        try {
            tran->addObject(this);
        } catch (...) {
            log_error(m_headerFile, m_headerLine, "%s Constructor [0x%08x], caught an exception", D->className,
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
        }
    }

    template <size_t I>
    using P = typename ParamType<(I < static_cast<size_t>(D->paramCount) ? D->paramTypes[I] : 'i')>::type;

    template <size_t... I, class... A>
    void setValuesImpl(std::index_sequence<I...>, A... args) {
        static_assert((std::is_convertible<A, P<I>>::value && ...), "parameter type does not match the declaration");
        if constexpr (D->kind == ObjectKind::Procedure) {
            if (DBtable::b_newDBBase) {
                std::vector<tsql::Value>& in = inputValuesToWrite();
                if (in.capacity() < sizeof...(A)) in.reserve(sizeof...(A));  // a kept buffer has room
                (in.push_back(inputValue<P<I>>(static_cast<P<I>>(args))), ...);
                return;
            }
            // Text arguments land inside quoted literals of the values clause:
            // their quotes are doubled so each stays one literal.
            std::string hold[sizeof...(A) > 0 ? sizeof...(A) : 1];
            size_t len = 0;
            ((len += inputLength<P<I>>(quoted<P<I>>(static_cast<P<I>>(args), hold[I]), D->paramTypes[I])), ...);
            if (sizeof...(A) > 1) len += sizeof...(A) - 1;
            if (len == 0) return;
            valuesClauseCheck(len);
            // Written as D->paramFormat() ("%d,%lld,'%s',N'%s'") formats
            // them, without a formatting pass per call.
            std::string& clause = valuesClauseToWrite();
            (writeValue<P<I>>(clause, I == 0, static_cast<P<I>>(args), hold[I], D->paramTypes[I]), ...);
        } else {
            // A text value inside a quoted literal of the query has its
            // quotes doubled, so it stays one literal whatever it holds.
            std::string hold[sizeof...(A) > 0 ? sizeof...(A) : 1];
            size_t len = static_cast<size_t>(length(D->query));
            ((len += cursorLength<P<I>>(cursorArg<P<I>>(static_cast<P<I>>(args), hold[I], D->paramTypes[I]))), ...);
            querySizeCheck(2 * len, false);
            callFormat(D->query, cursorHeld<P<I>>(static_cast<P<I>>(args), hold[I], D->paramTypes[I])...);
        }
    }

    template <class... A>
    void callFormat(const char* format, A... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
        CallDBsprintfWrapper(format, args...);
#pragma GCC diagnostic pop
    }

    template <class T>
    static T quoted(T v, std::string& hold) {
        if constexpr (std::is_same<T, const char*>::value) {
            hold.clear();
            for (const char* c = v; *c; ++c) {
                hold += *c;
                if (*c == '\'') hold += '\'';
            }
            return hold.c_str();
        } else {
            return v;
        }
    }
    template <class T>
    static T cursorArg(T v, std::string& hold, char type) {
        if constexpr (std::is_same<T, const char*>::value) {
            if (type == 's') return quoted<T>(v, hold);
        }
        return v;
    }
    template <class T>
    static T cursorHeld(T v, const std::string& hold, char type) {
        if constexpr (std::is_same<T, const char*>::value) {
            if (type == 's') return hold.c_str();
        }
        return v;
    }
    template <class T>
    static void writeValue(std::string& out, bool first, T v, const std::string& hold, char type) {
        if (!first) out += ',';
        if constexpr (std::is_same<T, const char*>::value) {
            out += type == 'q' ? "'" : "N'";
            out += hold;
            out += '\'';
        } else {
            char digits[24];
            out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
        }
    }
    // A typed input as the procedure receives it: a number as a number, a
    // text as its text (a null pointer as an empty one).
    template <class T>
    static tsql::Value inputValue(T v) {
        if constexpr (std::is_same<T, const char*>::value) return tsql::Value::text(v ? v : "");
        else return tsql::Value::integer(static_cast<int64_t>(v));
    }
    template <class T>
    static size_t inputLength(T v, char type) {
        if constexpr (std::is_same<T, int>::value) return 14;
        else if constexpr (std::is_same<T, long long>::value) return 26;
        else return std::strlen(v) + (type == 'N' ? 5 : 4);
    }
    template <class T>
    static size_t cursorLength(T v) {
        if constexpr (std::is_same<T, const char*>::value) return std::strlen(v);
        else return 12;
    }

    Row m_data;
    long long m_indicators[D->columnCount > 0 ? D->columnCount : 1] = {};
    bool m_columnMapWanted = false;
    const char* m_headerFile;  // where the class is declared, for the failure line of enroll
    int m_headerLine;
};

}  // namespace krdb

// ---- declaration macros ------------------------------------------------------

#define KRDB_ROW_FIELD_(name, code, ...) ::krdb::Field<::krdb::codeLetter(#code), ::krdb::codeSize(#code)> name;
#define KRDB_CODE_CHECK_(name, code, ...)                                                        \
    static_assert(::krdb::codeValid(#code), "bad schema code " #code " of " #name);             \
    static_assert(::krdb::columnFlagValid(#__VA_ARGS__), "bad column flag " #__VA_ARGS__ " of " #name);
#define KRDB_COLUMN_ENTRY_(name, code, ...) \
    {#name, #code, ::krdb::codeLetter(#code), ::krdb::codeSize(#code), offsetof(Row, name), sizeof(#__VA_ARGS__) > 1},
#define KRDB_KEY_ITEM_(k) k,
#define KRDB_FK_ITEM_(table, cols, refCols) {table, cols, refCols},

// Common part: the plain row, the declaration, the three classes and the registration.
#define KRDB_DECLARE_(X, DBNAME, KIND, HEADERTYPE, VERSION, KEYS, ORDER, IDENT, IDTEXT, FKEYS, PARAMS, QUERY, OPTS)   \
    struct X##_t {                                                                                          \
        X##_COLUMNS(KRDB_ROW_FIELD_)                                                                        \
        X##_t();                                                                                            \
        ~X##_t();                                                                                           \
        X##_t(const X##_t& o);                                                                              \
        X##_t& operator=(const X##_t& o);                                                                   \
    };                                                                                                      \
    X##_COLUMNS(KRDB_CODE_CHECK_)                                                                           \
    static_assert(std::is_standard_layout<X##_t>::value, "field offsets of " #X "_t need a standard layout"); \
    struct X##_meta_ {                                                                                      \
        using Row = X##_t;                                                                                  \
        static constexpr ::krdb::ColumnDecl columns[] = {X##_COLUMNS(KRDB_COLUMN_ENTRY_){nullptr, nullptr, 0, 0, 0, false}}; \
        static constexpr const char* keys[] = {KEYS nullptr};                                               \
        static constexpr ::krdb::ForeignKeyDecl fkeys[] = {FKEYS{nullptr, nullptr, nullptr}};               \
    };                                                                                                      \
    inline constexpr ::krdb::ObjectDecl X##_decl = {                                                        \
        DBNAME, #X, KIND, HEADERTYPE, VERSION,                                                              \
        X##_meta_::columns, static_cast<int>(sizeof(X##_meta_::columns) / sizeof(::krdb::ColumnDecl)) - 1,  \
        X##_meta_::keys, static_cast<int>(sizeof(X##_meta_::keys) / sizeof(const char*)) - 1,               \
        ORDER, IDENT, IDTEXT,                                                                               \
        X##_meta_::fkeys, static_cast<int>(sizeof(X##_meta_::fkeys) / sizeof(::krdb::ForeignKeyDecl)) - 1,  \
        PARAMS, ::krdb::length(PARAMS), QUERY, OPTS, sizeof(X##_t)};                                        \
    inline X##_t::X##_t() { ::krdb::initRow(this, X##_decl); }                                              \
    inline X##_t::~X##_t() {                                                                                \
        if constexpr (::krdb::hasHeapText(X##_meta_::columns)) ::krdb::destroyRow(this, X##_decl);          \
    }                                                                                                       \
    inline X##_t::X##_t(const X##_t& o) {                                                                   \
        ::krdb::initRow(this, X##_decl);                                                                    \
        ::krdb::copyRow(this, &o, X##_decl);                                                                \
    }                                                                                                       \
    inline X##_t& X##_t::operator=(const X##_t& o) {                                                        \
        ::krdb::copyRow(this, &o, X##_decl);                                                                \
        return *this;                                                                                       \
    }                                                                                                       \
    class X##_t2 : public ::krdb::ColumnMap<X##_t2, &X##_decl> {};                                          \
    class X : public ::krdb::Binding<X##_t, X##_t2, &X##_decl> {                                            \
    public:                                                                                                 \
        explicit X(DBtran* tran) : ::krdb::Binding<X##_t, X##_t2, &X##_decl>(tran, __FILE__, __LINE__) {}   \
    };                                                                                                      \
    inline const bool X##_registered_ = (::krdb::registerDecl(&X##_decl), true);

// A table. X is the class name (first letter upper-cased), DBNAME the name as
// the database spells it, ORDER the default ordering text, IDENT the identity
// column ("" when none). The header also defines X_COLUMNS(COL) with one
// COL(name, code) per column (COL(name, code, secret) for a secret one), X_KEYS(K) with one K("name") per key column
// (exactly as given), and X_FKEYS(F) with one F("table", "cols", "refCols")
// per foreign key, in registration order.
#define KRDB_TABLE(X, DBNAME, VERSION, ORDER, IDENT)                                                       \
    KRDB_DECLARE_(X, DBNAME, ::krdb::ObjectKind::Table, 1, VERSION, X##_KEYS(KRDB_KEY_ITEM_), ORDER, IDENT, \
                  IDENT, X##_FKEYS(KRDB_FK_ITEM_), "", nullptr, ::krdb::TableOptions{})

// A table without an identity column whose binding still hands the database
// layer an identity text (the text alone; no column is generated by the database).
#define KRDB_TABLE_IDTEXT(X, DBNAME, VERSION, ORDER, IDTEXT)                                                \
    KRDB_DECLARE_(X, DBNAME, ::krdb::ObjectKind::Table, 1, VERSION, X##_KEYS(KRDB_KEY_ITEM_), ORDER, "",    \
                  IDTEXT, X##_FKEYS(KRDB_FK_ITEM_), "", nullptr, ::krdb::TableOptions{})

// A table with DDL options (::krdb::TableOptions{keyIsUnique, "unique cols", "extra DDL"}).
#define KRDB_TABLE_EX(X, DBNAME, VERSION, ORDER, IDENT, OPTIONS)                                           \
    KRDB_DECLARE_(X, DBNAME, ::krdb::ObjectKind::Table, 1, VERSION, X##_KEYS(KRDB_KEY_ITEM_), ORDER, IDENT, \
                  IDENT, X##_FKEYS(KRDB_FK_ITEM_), "", nullptr, OPTIONS)

// A view: a table binding of header type 4 (its definition is registered as a schema step).
#define KRDB_VIEW(X, DBNAME, VERSION, ORDER, IDENT)                                                        \
    KRDB_DECLARE_(X, DBNAME, ::krdb::ObjectKind::Table, 4, VERSION, X##_KEYS(KRDB_KEY_ITEM_), ORDER, IDENT, \
                  IDENT, X##_FKEYS(KRDB_FK_ITEM_), "", nullptr, ::krdb::TableOptions{})

// A stored procedure: X_COLUMNS lists its result columns; PARAMS one letter
// per input: i int, b long long, q text written '%s', N text written N'%s'.
#define KRDB_PROCEDURE(X, DBNAME, VERSIONCODE, PARAMS)                                                     \
    KRDB_DECLARE_(X, DBNAME, ::krdb::ObjectKind::Procedure, 2, VERSIONCODE, , "", nullptr, nullptr, , PARAMS, \
                  nullptr, ::krdb::TableOptions{})

// A cursor: T-SQL with printf placeholders; PARAMS one letter per
// placeholder, checked against the query at compile time: i integer; s a
// text value inside a quoted literal (its quotes are doubled by setValues);
// f a %s outside quotes, a T-SQL fragment the caller builds and answers for.
#define KRDB_CURSOR(X, DBNAME, PARAMS, QUERY)                                                              \
    KRDB_DECLARE_(X, DBNAME, ::krdb::ObjectKind::Cursor, 3, nullptr, , "", nullptr, nullptr, , PARAMS, QUERY, \
                  ::krdb::TableOptions{})                                                                  \
    static_assert(::krdb::placeholdersMatch(QUERY, PARAMS), "placeholders of " #X " do not match its parameters");
