// Stand-in for the platform HTTP client's request-header record: one header
// (name, value) of a request. Callers collect them in a std::vector in the
// order they are to be sent and hand a copy of the list to every request.
#pragma once
#include <string>
#include <utility>

namespace KrCURL {

struct commandInfo {
    std::string name;   // as "Content-Type" or "Cookie2"
    std::string value;  // as "application/xml" or a login token

    commandInfo() = default;
    commandInfo(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
    commandInfo(const commandInfo&) = default;
    commandInfo(commandInfo&&) noexcept = default;
    commandInfo& operator=(const commandInfo&) = default;
    commandInfo& operator=(commandInfo&&) noexcept = default;
};

}  // namespace KrCURL
