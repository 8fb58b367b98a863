// A result read row by row from a statement of a connection of the database
// stand-in. Before the connection runs a statement that could change what the
// rest of the result holds, it asks the result to read its remaining rows into
// memory (see PooledConnection::beforeStatement).
#pragma once

namespace krdb {

class StreamingResult {
public:
    // Reads the remaining rows into memory and gives the statement back.
    virtual void readRest() = 0;

protected:
    ~StreamingResult() = default;
};

}  // namespace krdb
