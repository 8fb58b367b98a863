// What an operator's tool asks of an engine that keeps its databases on a
// server, beyond what Engine.h opens and makes: whether a run would make
// the database a target names, and which server a session to it reaches.
// An engine that keeps its database in a file has none of it
// (serverDatabase answers null).
#pragma once
#include <string>

namespace krdb {
namespace engine {

class Engine;

class ServerDatabase {
public:
    virtual ~ServerDatabase() = default;
    // What Engine::makeDatabase would do, with nothing made (a dry run):
    // true where it would make the database; throws std::runtime_error
    // where it would refuse (a role that may not create databases).
    virtual bool wouldMakeDatabase(const std::string& target) const = 0;
    // Where target is as a session to it finds it: the host, port and
    // database of the session opened (what a service file or libpq's
    // environment chose), with the service named; Engine::where's words
    // when none could be opened. Throws as Engine::where does.
    virtual std::string reached(const std::string& target) const = 0;
};

// The engine's, or null where it keeps its database in a file.
const ServerDatabase* serverDatabase(const Engine& engine);

}  // namespace engine
}  // namespace krdb
