// dump: a file's database as an SQL text that load (and the embedded
// engine) reads back: every table's definition and rows, then its indexes,
// views and triggers, the identity counters, all in one transaction; read
// on one snapshot (a host may go on writing the file). What load pairs
// with: the plain shell cannot read the file (its tables name the layer's
// collations).
#include "Tool.h"

#include "db/engine/Engine.h"
#include "db/engine/Values.h"
#include "db/layer/DBdecl.h"
#include "db/tsql/dialect/Dialect.h"

#include <cmath>
#include <map>
#include <cstdio>
#include <stdexcept>

namespace tool {

namespace {

// The file's own objects, in the order a load makes them again: tables
// first (their rows follow each), then what stands on them.
const char kObjects[] =
    "SELECT type, name, sql FROM main.sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
    " ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 WHEN 'view' THEN 2 ELSE 3 END, rowid";

// Gives the SQL text that reads back as the same value and the same storage type; the type matters
// because a column may hold values of several types.
std::string literal(const tsql::Value& v) {
    switch (v.type) {
        case tsql::Value::Type::Null: return "NULL";
        case tsql::Value::Type::Integer: return std::to_string(v.i);
        case tsql::Value::Type::Real: {
            // SQL has no word for infinity, but 9e999 is beyond a double's range and is read as
            // one. A NaN fails both comparisons and becomes NULL.
            if (!std::isfinite(v.r)) return v.r > 0 ? "9e999" : v.r < 0 ? "-9e999" : "NULL";
            char b[40];
            // 17 significant digits are enough for each double to come back exactly: 0.1 is
            // written as 0.10000000000000001. 3.0 comes out as "3" and gets its ".0" below, while
            // 1e+20 has its "e" already.
            std::snprintf(b, sizeof b, "%.17g", v.r);
            std::string s = b;
            if (s.find_first_of(".eE") == std::string::npos) s += ".0";  // stays a real when read back
            return s;
        }
        case tsql::Value::Type::Text: {
            std::string out = "'";
            // A quote inside the text is doubled: it's becomes 'it''s'. Other bytes, line breaks
            // included, go through as they are.
            for (char c : v.s) out += c == '\'' ? std::string("''") : std::string(1, c);
            return out + "'";
        }
        case tsql::Value::Type::Blob: {
            static const char hex[] = "0123456789abcdef";
            std::string out = "X'";
            // unsigned char keeps bytes from 0x80 up from turning into negative indexes; the high
            // half goes first, so 0x2f gives "2f".
            for (unsigned char c : v.s) {
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            return out + "'";
        }
    }
    return "NULL";
}

void write(std::FILE* out, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) throw std::runtime_error("writing the dump failed");
}

}  // namespace

// Without a second argument the dump goes to stdout. What was written there cannot be taken back
// after a failure, but a text broken off among the rows lacks its COMMIT, and load refuses a dump
// that leaves a transaction open.
int dump(const Invocation& inv) {
    const std::string& file = inv.args[0];
    const std::string outName = inv.args.size() > 1 ? inv.args[1] : "";
    if (!isFile(file)) {
        say(file + " does not exist: nothing to dump");
        return kFailed;
    }
    if (!outName.empty() && isFile(outName)) {
        say(outName + " exists: dump writes a new file (move it away or name another)");
        return kFailed;
    }
    // The "x" makes fopen fail if the file has appeared since the test above, so an existing file
    // is not overwritten.
    std::FILE* out = outName.empty() ? stdout : std::fopen(outName.c_str(), "wx");
    if (!out) {
        say("cannot write " + outName);
        return kFailed;
    }
    std::string err;
    try {
        std::unique_ptr<krdb::DbConnection> db = krdb::engine::embedded().openReadOnly(file);
        // All reads below belong to this one transaction; without it each SELECT could see a
        // different state of a file in use.
        if (db->exec("BEGIN") != krdb::engine::code::kOk) throw std::runtime_error(db->lastError());
        struct Object {
            std::string type, name, sql;
        };
        std::vector<Object> objects;
        bool sequences = false;
        {
            std::unique_ptr<krdb::engine::Statement> st;
            if (db->prepare(kObjects, st) != krdb::engine::code::kOk || !st) throw std::runtime_error(db->lastError());
            while (st->step() == krdb::engine::code::kRow) {
                tsql::Value t, n, s;
                st->column(0, t);
                st->column(1, n);
                st->column(2, s);
                objects.push_back({t.s, n.s, s.s});
                // sqlite_sequence exists only where a table was declared AUTOINCREMENT. Naming it
                // in the dump of a file without one would make the load fail.
                sequences = sequences || s.s.find("AUTOINCREMENT") != std::string::npos;
            }
        }
        // Each table's columns but the computed ones (the engine computes
        // them again from the row), in their order.
        std::map<std::string, std::string> columns;
        {
            std::unique_ptr<krdb::engine::Statement> st;
            if (db->prepare(db->dialect().everyColumnQuery(), st) != krdb::engine::code::kOk || !st)
                throw std::runtime_error(db->lastError());
            while (st->step() == krdb::engine::code::kRow) {
                tsql::Value t, c, fill;
                st->column(0, t);
                st->column(1, c);
                st->column(2, fill);
                // The engine refuses an INSERT that gives a value to a computed column.
                if (fill.s == "computed") continue;
                std::string& list = columns[t.s];
                list += (list.empty() ? "" : ", ") + krdb::quoteIdentifier(c.s);
            }
        }
        write(out, "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n");
        for (const Object& o : objects) {
            if (interrupted()) throw std::runtime_error("stopped by an interrupt");
            write(out, o.sql + ";\n");
            // Indexes, views and triggers are done with their definition. A table without listed
            // columns is skipped too, as its SELECT would have nothing to name.
            if (o.type != "table" || !columns.count(o.name)) continue;
            const std::string& list = columns[o.name];
            std::unique_ptr<krdb::engine::Statement> st;
            // The same column list serves the SELECT and the INSERT, so the values match their
            // names even with computed columns left out between them.
            if (db->prepare("SELECT " + list + " FROM " + krdb::quoteIdentifier(o.name), st) != krdb::engine::code::kOk ||
                !st)
                throw std::runtime_error(o.name + ": " + db->lastError());
            std::vector<tsql::Value> row(static_cast<size_t>(st->columnCount()));
            int rc;
            while ((rc = st->step()) == krdb::engine::code::kRow) {
                st->readRow(row.data(), row.size());
                std::string line = "INSERT INTO " + krdb::quoteIdentifier(o.name) + " (" + list + ") VALUES(";
                // A row of 1, null and it's ends as VALUES(1,NULL,'it''s');
                for (size_t c = 0; c < row.size(); ++c) line += (c ? "," : "") + literal(row[c]);
                write(out, line + ");\n");
            }
            // A read that broke off must not pass for a complete table.
            if (rc != krdb::engine::code::kDone) throw std::runtime_error(o.name + ": " + db->lastError());
        }
        if (sequences) {
            // The identity counters of AUTOINCREMENT tables: what the next id continues after.
            std::unique_ptr<krdb::engine::Statement> st;
            if (db->prepare("SELECT name, seq FROM main.sqlite_sequence", st) == krdb::engine::code::kOk && st) {
                // Inserting the rows has already made counters on the load, taken from the highest
                // id present. They are cleared and replaced: if ids ran to 9 and the rows 8 and 9
                // were deleted, the inserts give 7, while the saved 9 makes the next id 10.
                write(out, "DELETE FROM sqlite_sequence;\n");
                while (st->step() == krdb::engine::code::kRow) {
                    tsql::Value n, v;
                    st->column(0, n);
                    st->column(1, v);
                    write(out, "INSERT INTO sqlite_sequence VALUES(" + literal(n) + "," + literal(v) + ");\n");
                }
            }
        }
        write(out, "COMMIT;\n");
        // fwrite may just fill a buffer, so a full disk can first show here; inside the try it
        // still counts as a failed dump.
        if (std::fflush(out) != 0) throw std::runtime_error("writing the dump failed");
    } catch (const std::exception& e) {
        err = e.what();
    }
    if (out != stdout) std::fclose(out);
    if (!err.empty()) {
        // fopen with "x" made this file, so the one removed is this run's own.
        if (!outName.empty()) std::remove(outName.c_str());
        say("cannot dump " + file + ": " + err + (outName.empty() ? "" : " (no dump file was left)"));
        return interrupted() ? interruptedExit() : kFailed;
    }
    if (!outName.empty()) std::printf("dumped %s into %s (manage_config_db load reads it back)\n", file.c_str(), outName.c_str());
    return kDone;
}

}  // namespace tool
