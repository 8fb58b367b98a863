// The SQL of the SQLite engine; see engine/Dialect.h.
#include "db/engine/Dialect.h"

namespace krdb {
namespace engine {
namespace {

class SqliteDialect final : public Dialect {
public:
    const char* name() const override { return "sqlite"; }

    std::string readSnapshotOpener() const override { return "PRAGMA data_version"; }
    const char* beginText(bool forWrite) const override { return forWrite ? "BEGIN IMMEDIATE" : "BEGIN"; }
};

}  // namespace

const Dialect& sqliteDialect() {
    static const SqliteDialect d;
    return d;
}

}  // namespace engine
}  // namespace krdb
