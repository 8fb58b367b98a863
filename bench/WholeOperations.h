// What the whole operations' files share: the ids of the rows every size
// holds, the statements the library's work and both raw sides have in
// common, the per-call costs, the careful raw client's reads and the
// database each table runs on. whole_operations.cpp runs the tables of the
// library beside raw on either engine; whole_operations_server.cpp adds and
// removes the rows on a server and runs the raw sides there;
// whole_operations_processes.cpp runs the process table. Bench only.
#pragma once
#include "PgBaseline.h"

#include "applib/ApplProperty.h"

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Ids of the rows every size shares; the rest of each table is filler owned
// by other clients, backup sets and subclients.
constexpr int kClient = 1000;         // 200 properties
constexpr int kBackupSet = 500;       // the listed backup set
constexpr int kFirstDelClient = 2000; // clients of 100 subclients each, one per cascade run
constexpr int kDelClients = 9;        // three runs each of the library, raw and the careful raw client
constexpr int kFirstWriteSc = 900000; // empty subclients, one per staged write
constexpr int kWriteScs = 12;         // the same three sides, three runs each, and spares
constexpr int kLookupBase = 10100;   // 800 clients looked up, present at every size
constexpr int kWriteClient = 10011;  // a filler client whose one property is rewritten
constexpr int kProps = 200, kStaged = 1000, kCalls = 10000, kWrites = 200;

// The one-property write's statements as its procedure runs them: the owner
// looked up, the current row read, its value compared, the row ended and its
// successor inserted (history kept).
const char* const kOwnerSql = "SELECT 1 FROM APP_Client WHERE id = ?";
const char* const kCurrentSql =
    "SELECT id, attrVal, attrType FROM APP_ClientProp WHERE componentNameId = ? AND modified = 0 AND attrName = ?";
const char* const kEndSql = "UPDATE APP_ClientProp SET modified = ? WHERE id = ?";
const char* const kNewSql =
    "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
    " VALUES (?, ?, 1, ?, ?, 0, 0)";
// The careful client's one-property write as one statement: the owner, the
// current row locked, ended when its value or type differs, its successor
// inserted (none when the owner is missing or the value is the same).
// Parameters: the client ($1, int4), the name ($2), the value ($3), the
// time ($4, int8).
const char* const kCarefulWriteSql =
    "WITH owner AS (SELECT id FROM APP_Client WHERE id = $1),"
    " cur AS (SELECT id, attrVal, attrType FROM APP_ClientProp WHERE componentNameId = $1 AND modified = 0"
    " AND attrName = $2 FOR UPDATE),"
    " ended AS (UPDATE APP_ClientProp SET modified = $4 WHERE id IN (SELECT id FROM cur WHERE attrType <> 1"
    " OR attrVal <> $3 COLLATE \"C\") AND EXISTS (SELECT 1 FROM owner))"
    " INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
    " SELECT $1, $2, 1, $3, $4, 0, 0 FROM owner"
    " WHERE NOT EXISTS (SELECT 1 FROM cur WHERE attrType = 1 AND attrVal = $3 COLLATE \"C\")";
// Each call writes a value no call wrote before, so each one changes the row.
inline int g_writeValue = 0;
inline std::string nextValue() { return "value " + std::to_string(++g_writeValue); }

// The settings' connection text for a server (whole_operations_server.cpp);
// while the relay's table runs, the one through the relay.
std::string serverConnInfo();
// The connection text through the delaying relay while its table runs
// (PgRelay.h), else empty.
inline std::string g_relayConnInfo;
// On a server: the rows a fill adds and what the measured operations add,
// taken away; the rows makeDatabase writes, written by the server.
void removeRows(PgRawConnection& pg);
void fillServer(int rows, int listed);

// A fresh database of `rows` rows per table (clients, application ids,
// client and subclient properties) holding the shared rows above.
// On a server they are added to its database (the path is empty).
std::string makeDatabase(const std::string& dir, int rows, int listed);
void dropDatabase(const std::string& path);

// Per-call seconds of each operation, library and raw, at one size; on a
// server the careful raw client's beside them (care, 0 where not run).
constexpr int kWorks = 7;
struct Costs {
    double lib[kWorks];
    double raw[kWorks];
    int calls[kWorks];
    double libTrips[kWorks];  // per call, on a server
    double rawTrips[kWorks];
    double care[kWorks];
    double careTrips[kWorks];
};

// The GUID lookup's statement as the library sends it (every column of the
// row) and as a careful client would (the id alone); the GUIDs looked up
// are those of the lookup clients (the fill's 'C-' and the row's number).
const char* const kGuidSql = "SELECT * FROM APP_Client WHERE GUID = ?";
const char* const kGuidIdSql = "SELECT id FROM APP_Client WHERE GUID = ?";
inline std::string lookupGuid(int i) { return "C-" + std::to_string(kLookupBase - 10000 + i % 800); }

// The statement getSimOSType's procedure runs, written directly.
const char* const kLookupSql =
    "SELECT O.id, O.Name, O.Version, O.Type, C.net_hostname, CAST(C.releaseId AS TEXT)"
    " FROM APP_Client C, simOperatingSystem O WHERE C.id = ? AND O.id = C.simOperatingSystemId";

// The raw side of the one-property write: one write of a value, made now
// (the row's insert), and the timed work: kWrites writes of property name.
inline std::function<void()> rawWrites(const std::function<void(const std::string&, const std::string&)>& write,
                                       const std::string& name = "bench raw written property") {
    write(name, nextValue());
    return [write, name] {
        for (int i = 0; i < kWrites; ++i) write(name, nextValue());
    };
}

// The library's works that can run any number of times (the reads, the
// one-property write, which ends its row and writes the next, and on a
// server the staged write and the cascade, each on the next subclient or
// client of its own), kept to be run by turns with the raw sides (see
// rawOnServer); the others stay empty.
using Again = std::function<void()>[kWorks];

// What a careful program written on libpq sends for the reads it shares
// with the process table (whole_operations_processes.cpp): every statement prepared once
// with typed parameters, no transaction around a read, the property read's
// three statements in one pipeline (none needs another's rows): one
// exchange a call.
class CarefulReads {
public:
    explicit CarefulReads(PgRawConnection& pg);
    // The client's current properties to sink; the number delivered.
    int propertyRead(int client, PropertySink& s);
    bool osLookup(int client);
    long long guidLookup(const std::string& guid);

private:
    PgRawConnection& m_pg;
    PgParams m_agent, m_global, m_props, m_one;
};

// What a careful program sends to write one client property where others
// may write the same name at once: BEGIN, a lock of the transaction's on
// the property (its owner and name; or on oneKey, a key all writers share
// to write one at a time), kCarefulWriteSql, COMMIT, in one pipeline (one
// exchange). The lock
// comes first so that the write's snapshot, taken after it (the server's
// default isolation takes one per statement), holds the row the writer
// before it left: alone, two writers of one name that both find the same
// current row would each add a successor.
class CarefulWrites {
public:
    explicit CarefulWrites(PgRawConnection& pg);
    // Whether a row was written (not when the owner is missing or the value
    // is the one stored).
    bool write(int client, const std::string& name, const std::string& value, long long time,
               const char* oneKey = nullptr);

private:
    PgRawConnection& m_pg;
    PgParams m_lock, m_write;
};

// The raw sides on a server, the careful raw client's beside them with
// careful, written into k (whole_operations_server.cpp).
void rawOnServer(Costs& k, int listed, const std::vector<ApplProperty>& props, const Again& again, bool careful);

}  // namespace bench
