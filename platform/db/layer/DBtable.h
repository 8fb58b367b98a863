// Stand-in for the database-access library's table, cursor and procedure
// object: the base of every record binding. It runs the binding's statements
// on the embedded database and maps rows between SQLite and the binding's
// plain row, driven by the binding's declaration (krdb::ObjectDecl).
//
// Results: 0 success; 100 no (further) row, or an UPDATE/DELETE that changed
// nothing; 101/102 an insert refused by a key/unique constraint; 1004 from
// getOneRow when several rows matched (the first is delivered); other
// failures use the codes of DBcodes.h, with getErrorStr(code) giving the
// database's message (the last failure's message is kept per binding).
//
// Which connection a statement runs on:
//  - the binding's transaction when it is started;
//  - otherwise, for writes (insert/update/delete) and for procedures and
//    cursor batches (which may write), the innermost transaction the calling
//    thread has started, if any (SQLite has one writer: writing beside it on
//    another connection would wait on ourselves);
//  - otherwise, and for reads, the thread's own autocommit connection, which
//    sees committed data (with isolation type 4, read-uncommitted, a read
//    goes through the thread's open transaction and sees its work).
// A binding belongs to one thread at a time.
#pragma once
#include "db/layer/DBcodes.h"
#include "db/layer/DBdecl.h"
#include "db/layer/KRDBDataTypeBase.h"
#include "db/layer/StreamingResult.h"
#include "db/tsql/StatementCache.h"
#include "db/tsql/Tsql.h"
#include "util/Format.h"
#include "util/KrSync.h"

#include <cstdarg>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DBtran;
class KRDBRowBase;
namespace krdb {
class PooledConnection;
namespace engine {
class Statement;
}
struct StatementTexts;
}
namespace tsql {
struct ParameterizedFragment;
}

class DBtable {
public:
    DBtable(const char* name, int flags, DBtran* tran);
    virtual ~DBtable();

    // Update: with a set list, the rows matching the condition; with none
    // (null), the current row of the row buffer by its key.
    virtual int rowUpdate(const char* format = nullptr, ...) KR_PRINTF(2, 3);
    virtual int rowDelete();
    // Inserts the row buffer; the identity column is left to the database and
    // the new identity is written back into the row.
    virtual int rowInsert(bool flag = true);
    // Rows inserted together (a staging table's rows, whose identities
    // nobody reads back): stageRow keeps the row buffer's values as
    // rowInsert would insert them, the identity left to the database and
    // not written back into the row; insertStaged sends every row kept so
    // far and forgets them. Where the engine has a bulk way (a server's
    // copy) they go in one exchange as one write that stands or fails
    // whole, whatever their number; up to a size, inside a transaction, on
    // a table that can refuse no row (ObjectDecl::refusesNoRow), that write
    // goes in front of the connection's next exchange instead (the
    // statement that reads or merges them), and should it fail all the
    // same, that statement answers its failure and the COMMIT fails too
    // (Statement::stepWithNextOrFail); elsewhere by inserts of several rows
    // each, in-process, under a savepoint that undoes them all on a
    // failure. The database gives the identities in the order the rows were
    // kept. 0, or the failure's code.
    int stageRow();
    int insertStaged();
    virtual int openCursor();
    // Table reads of the same operation that need none of this read's rows
    // (nor each other's), sent along with this table's next open: their
    // SELECTs are prepared and bound as that open runs and go to a server
    // in its exchange; each one's own open then takes its rows from there,
    // while nothing else reached the server in between and its statement
    // and values are unchanged, else runs as any open does. Where the
    // engine has no exchanges each simply runs at its own open. Only table
    // reads on this one's connection go along; the others are left to
    // their own opens. The tables outlive this one's next open.
    void readAlong(std::initializer_list<DBtable*> tables);
    virtual int fetchCursor(bool flag = true);
    virtual int closeCursor();
    // The whole result as one text: the first column of every row joined.
    virtual int getXMLResult(std::string& out);
    // Rows matching the condition, or -1 with the code in *code.
    virtual int getRowsInTable(int* code, bool flag = true);
    virtual void setWhere(const char* format, ...) KR_PRINTF(2, 3);
    virtual void setTop(int n);

    // Appends " <connector> <condition>" to the present condition.
    void setCatWhere(const char* connector, const char* format, ...) KR_PRINTF(3, 4);
    void setOrderBy(const char* orderBy);
    // A read of a table selects only these declared columns, in this order
    // (names the declaration lacks are left out; none: every column again).
    // The row buffer's other fields are cleared (0, empty text) when the read
    // opens and no fetch writes them: for a reader that uses a few columns of
    // a wide row, never for one that writes its row back by its key.
    void setReadColumns(std::initializer_list<const char*> names);
    void setIsolationType(unsigned type) { m_isolation = type; }
    void setExtIndicatorArray(void* indicators) { m_indicators = indicators; }
    // The class name: the database name with its first letter upper-cased.
    const char* getTableName() const;
    // The identity text handed over by the binding (null for procedures and cursors).
    const char* getIdentityText() const { return m_identityText; }
    const char* getErrorStr(int code);
    const std::string& getWhere() const { return m_read ? m_read->where : emptyText(); }
    const std::string& getOrderBy() const { return m_read ? m_read->orderBy : emptyText(); }
    int getTop() const { return m_top; }
    DBtran* getTran() const { return m_tran; }

    // Procedure inputs (typed path) and the text paths of procedures and cursors.
    void ClearBoundInputs();
    void BindInput(KRDBDataTypeBase* value);  // takes ownership
    void valuesClauseCheck(size_t length);
    void querySizeCheck(size_t length, bool flag);
    void CallDBsprintfWrapper(const char* format, ...) KR_PRINTF(2, 3);
    // The values clause, emptied, for a binding that writes it itself.
    std::string& valuesClauseToWrite() {
        std::string& clause = rare().valuesClause;
        clause.clear();
        return clause;
    }
    const std::string& getValuesClause() const { return m_rare ? m_rare->valuesClause : emptyText(); }
    const std::string& getQuery() const { return m_query; }
    size_t boundInputCount() const { return (m_rare ? m_rare->inputs.size() : 0) + m_inputValues.size(); }
    // The typed path's inputs as values, emptied, for a binding that gives
    // them itself in order (instead of binding value objects one by one):
    // the procedure receives them as they are. Clears the bound inputs and
    // the values clause, and marks the inputs typed.
    std::vector<tsql::Value>& inputValuesToWrite() {
        ClearBoundInputs();
        m_typedInputs = true;
        return m_inputValues;
    }

    // A binding its thread keeps between uses (krdb::Binding::reuse): endUse
    // ends a use as destroying the binding would (streaming stopped, inputs
    // freed, the transaction's registration given up) and leaves the state of
    // a binding just built on no transaction, keeping only its buffers (the
    // result's cells, the inputs' room, its statement texts); beginUse puts
    // it on tran, unregistered, as the constructor does.
    void endUse();
    void beginUse(DBtran* tran) { m_tran = tran; }
    // Frees the buffers without handing them to the thread (whose own are
    // going away with it): for a kept binding destroyed as its thread ends.
    void dropBuffers();

    // Part of the out-of-line half of a binding.
    void dataBindClearFirstTime() {}
    void dataBindClear() {}

    // Reads of the row readers getOneRow/getNextRow.
    bool isOpen() const { return m_open; }
    // Whether the open result has a row not yet fetched (a table's result is
    // read from its statement one row ahead for this).
    bool hasMoreRows();

    static int b_newDBBase;
    static KrCriticalSection DBCriticalSection;

protected:
    // Set by the binding's constructor for the database layer to read.
    int m_kind = 1;
    const char* m_columnList = "";
    const char* m_identityText = nullptr;
    void* m_identityAddr = nullptr;
    const char* m_label = "";
    KRDBRowBase* m_columnMap = nullptr;
    const char* m_version = nullptr;
    void* m_tableSpare = nullptr;
    char m_versionCode[21] = {0};
    bool m_typedInputs = false;
    const krdb::ObjectDecl* m_decl = nullptr;
    void* m_row = nullptr;

private:
    using Params = std::vector<std::pair<std::string, tsql::Value>>;
    int fail(int code, const std::string& msg);
    int failEngine(krdb::PooledConnection* c, const std::string& sql);
    krdb::PooledConnection* connectionFor(bool write, int& code);
    const krdb::StatementTexts& texts();
    // A condition or ordering text with its constants lifted, as last
    // translated for this binding: opened again with the same text, the
    // binding reuses it instead of reading the text again.
    struct Translated {
        std::string text;
        // The SQL and its values, shared with the thread's latest translations (null: no text).
        std::shared_ptr<const tsql::ParameterizedFragment> done;
        bool present = false;  // the text holds more than blanks
        bool valid = false;
    };
    const Translated& translated(Translated& memo, const std::string& text, char role);
    // The read's statement text, built in TableRead::sql; its parameters are those of
    // the condition and the ordering (bindSelect).
    const std::string& selectSql(bool count);
    void bindSelect(krdb::engine::Statement* st, bool count);
    std::string whereClause(Params& params);
    // The condition of a DELETE or UPDATE: with a subquery, the rows are
    // decided before the statement changes any.
    std::string changedRowsClause(Params& params);
    // stream: a batch's last result may be read from its statement as it is
    // fetched (false where every row is wanted at once).
    int runQuery(krdb::PooledConnection* c, bool stream = true);
    // Prepares (from the connection's cache), binds the row's columns in
    // order and then the lifted constants, and steps one write; with
    // noRowIsNoData a statement that changed nothing gives 100; with
    // returned, the write gives back one row whose first column goes there.
    // The columns from bindColumns[comparedFrom] on only name the row (its
    // key): their texts are bound as compared texts (see bindRow).
    int runWrite(krdb::PooledConnection* c, const std::string& sql, const std::vector<int>& bindColumns,
                 const Params& params, bool noRowIsNoData, int64_t* returned = nullptr,
                 size_t comparedFrom = static_cast<size_t>(-1));
    // Binds the row's column col as parameter ++index. trimmed: a text goes
    // without its trailing blanks (a key compared on an engine whose
    // comparison counts them, where the layer's ignores them).
    int bindRow(krdb::engine::Statement* st, int& index, int col, bool trimmed = false);
    void storeValue(int col, const tsql::Value& v);
    // The row's column col as bindRow binds it, written over into.
    void rowValue(int col, tsql::Value& into) const;
    void storeColumn(int col, krdb::engine::Statement* st, int index);
    void clearInputs();
    // The result's cells: taken over from the last binding of the thread
    // that held a procedure's or batch's result, and given back at the end.
    void takeKeptCells();
    void giveBackCells();
    // The open table result read from its statement: stepping and giving it up.
    int stepStream();
    void stopStreaming();
    void readRestIntoMemory();
    // readAlong: this read's statement prepared and bound on c and held for
    // its own open (null where it cannot go along: another connection, a
    // condition that does not translate or prepare, which its open reports);
    // dropAhead gives a held one back.
    krdb::engine::Statement* prepareAlong(krdb::PooledConnection* c);
    void dropAhead();

    // The open result as seen by its connection (which may ask for the rest in memory).
    struct Stream : krdb::StreamingResult {
        DBtable* owner = nullptr;
        void readRest() override { owner->readRestIntoMemory(); }
    };

    // What most bindings never use, made on first need (rare()): the
    // failure texts, the class name, the bound value objects and values
    // clause of the older input paths, a deferred failure's text and the
    // SELECT of setReadColumns. A binding that runs and reads without a
    // failure builds and destroys none of it.
    struct Rare {
        std::string className;  // made when first asked (getTableName)
        std::vector<KRDBDataTypeBase*> inputs;
        std::string valuesClause;
        std::string deferredError;
        std::string readSelect;
        std::string lastError;
        std::string errorText;
        std::vector<tsql::Value> staged;  // stageRow's rows, their insert columns in order
    };
    Rare& rare() const {
        if (!m_rare) m_rare.reset(new Rare());
        return *m_rare;
    }
    // A table read's condition and ordering, their translations and the
    // statement text: made by a table binding's constructor (its default
    // ordering), and by a procedure or cursor binding only when it is given
    // a condition or an ordering.
    struct TableRead {
        std::string where;
        std::string orderBy;
        Translated whereDone;
        Translated orderDone;
        std::string sql;
        // readAlong: the reads sent with this one's next open, and this
        // one's statement as it went along with another's (its open uses it
        // when its text is the same).
        std::vector<DBtable*> along;
        tsql::CachedStatement ahead;
        std::string aheadSql;  // the text it was prepared from
        // While it holds one: its connection, which asks for it back (as of
        // a result read row by row) before it runs what would change its
        // rows or ends.
        struct AheadHolder : krdb::StreamingResult {
            DBtable* owner = nullptr;
            void readRest() override { owner->dropAhead(); }
        };
        AheadHolder aheadHolder;
        krdb::PooledConnection* aheadConn = nullptr;
    };
    TableRead& read() {
        if (!m_read) m_read.emplace();
        return *m_read;
    }
    static const std::string& emptyText();

    std::string m_dbName;
    // A procedure's name as its calls find it, worked out at its first call.
    tsql::ProcedureName m_procName;
    DBtran* m_tran;
    int m_top = 0;
    unsigned m_isolation = 0;
    void* m_indicators = nullptr;
    std::vector<tsql::Value> m_inputValues;  // see inputValuesToWrite
    std::string m_query;
    tsql::ResultSet m_result;
    size_t m_next = 0;
    bool m_open = false;
    // While a table's result is read row by row: its statement, its
    // connection, whether the statement holds a row not yet delivered, and a
    // failure met while reading the rest into memory (delivered after its rows).
    tsql::CachedStatement m_stmt;
    krdb::PooledConnection* m_streamConn = nullptr;
    bool m_rowAhead = false;
    int m_deferredCode = 0;  // its text: Rare::deferredError
    Stream m_stream;
    const krdb::StatementTexts* m_texts = nullptr;
    // setReadColumns: the declared column of each selected one (empty: all,
    // in declaration order); their SELECT is Rare::readSelect.
    std::vector<int> m_readColumns;
    int m_lastCode = 0;  // its text: Rare::lastError
    bool m_registered = false;  // counted by m_tran (DBtran::addObject)
    std::optional<TableRead> m_read;
    mutable std::unique_ptr<Rare> m_rare;
    friend class DBtran;
    friend int getNextRow(DBtable*, int*, int, int);
    friend int getOneRow(DBtable*, bool, int, int);
};

// Measures and formats a printf text (the database layer's formatting).
size_t DBsizeof(const char* format, va_list ap);
int DBsprintf(char* buffer, size_t size, const char* format, va_list ap);

// Runs the binding's query and reads the first row: 0 a row, 100 none,
// 1004 several (the first is in the row buffer), or a failure code.
int getOneRow(DBtable* table, bool flag, int a, int b);
// Reads the next row, running the query first when *rowCount is 0; counts
// the rows delivered. 0 a row, 100 after the last, or a failure code.
int getNextRow(DBtable* table, int* rowCount, int a, int b);

// Writes one failure line to the debug log with its source file and line.
void log_error(const char* file, int line, const char* format, ...) KR_PRINTF(3, 4);
