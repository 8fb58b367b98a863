// The registry of the layer's SQL functions and collations; see Functions.h.
#include "db/engine/Functions.h"

#include <cstring>
#include <map>
#include <mutex>

namespace krdb {
namespace engine {

namespace {

std::string lowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return s;
}

}  // namespace

struct FunctionRegistry::State {
    mutable std::mutex mutex;
    std::vector<Function> functions;
    std::vector<Collation> collations;
    std::vector<ConnectionSetUp> setUps;
    // Shared so that a call holds the function it found while the map,
    // locked only for the look-up, may be changed beside it.
    std::map<std::string, std::shared_ptr<const DboFunction>> dbo;
};

FunctionRegistry::State& FunctionRegistry::state() const {
    // Never destroyed: connections held in static pools close after static
    // objects are gone, and a statement may still call a function then.
    static State* s = new State;
    return *s;
}

void FunctionRegistry::add(const Function& f) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().functions.push_back(f);
}

void FunctionRegistry::add(const Collation& c) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().collations.push_back(c);
}

void FunctionRegistry::add(ConnectionSetUp s) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().setUps.push_back(s);
}

std::vector<ConnectionSetUp> FunctionRegistry::setUps() const {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().setUps;
}

std::vector<Function> FunctionRegistry::functions() const {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().functions;
}

std::vector<Collation> FunctionRegistry::collations() const {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().collations;
}

bool FunctionRegistry::deterministic(const char* name, size_t length) const {
    std::lock_guard<std::mutex> lock(state().mutex);
    bool found = false;
    for (const Function& f : state().functions) {
        if (std::strlen(f.name) != length) continue;
        bool same = true;
        for (size_t i = 0; i < length && same; ++i) {
            char c = name[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
            same = c == f.name[i];
        }
        if (!same) continue;
        if (!(f.flags & fn::kDeterministic)) return false;  // every entry of the name must be
        found = true;
    }
    return found;
}

void FunctionRegistry::addDbo(const std::string& name, DboFunction f) {
    std::string key = lowerAscii(name);
    if (key.rfind("dbo.", 0) == 0) key = key.substr(4);
    auto entry = std::make_shared<const DboFunction>(std::move(f));
    std::lock_guard<std::mutex> lock(state().mutex);
    state().dbo[key] = std::move(entry);
}

std::shared_ptr<const DboFunction> FunctionRegistry::findDbo(const std::string& key) const {
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = state().dbo.find(key);
    return it == state().dbo.end() ? nullptr : it->second;
}

std::vector<std::string> FunctionRegistry::dboServerTexts() const {
    std::lock_guard<std::mutex> lock(state().mutex);
    std::vector<std::string> texts;
    for (const auto& entry : state().dbo)
        if (!entry.second->serverText.empty()) texts.push_back(entry.second->serverText);
    return texts;
}

FunctionRegistry& functions() {
    static FunctionRegistry r;
    return r;
}

}  // namespace engine
}  // namespace krdb
