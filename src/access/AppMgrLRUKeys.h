// The keys of the access-control object's caches and sets: a pair of ids
// (remote client and client, or entity type and entity id) and a sensitive
// property (table id and a name compared ignoring case), with their hashes.
#pragma once

#include "foundation/Export.h"
#include <boost/algorithm/string/predicate.hpp>
#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <locale>
#include <string>
#include <utility>

struct APPMGR_EXPORT AppMgrLRUAccessControlKey {
    AppMgrLRUAccessControlKey() : m_first(0), m_second(0) {}
    AppMgrLRUAccessControlKey(unsigned long first, unsigned long second) : m_first(first), m_second(second) {}
    bool operator==(const AppMgrLRUAccessControlKey& o) const {
        return m_first == o.m_first && m_second == o.m_second;
    }

    unsigned long m_first;
    unsigned long m_second;
};

// Equal when the table ids are equal and the names are equal ignoring case;
// the two flags take no part, so the first entry stored for a pair keeps its flags.
struct APPMGR_EXPORT AppMgrAccessSensitivePropKey {
    AppMgrAccessSensitivePropKey(unsigned long tableId, std::string name, bool isPassword, bool isValueCustom)
        : m_tableId(tableId), m_propName(std::move(name)), m_bIsPassword(isPassword),
          m_bIsValueCustom(isValueCustom) {}
    AppMgrAccessSensitivePropKey(const AppMgrAccessSensitivePropKey&) = default;
    AppMgrAccessSensitivePropKey(AppMgrAccessSensitivePropKey&& o) noexcept
        : m_tableId(o.m_tableId), m_propName(std::move(o.m_propName)), m_bIsPassword(o.m_bIsPassword),
          m_bIsValueCustom(o.m_bIsValueCustom) {}
    AppMgrAccessSensitivePropKey& operator=(const AppMgrAccessSensitivePropKey&) = default;

    bool operator==(const AppMgrAccessSensitivePropKey& o) const {
        return m_tableId == o.m_tableId && boost::algorithm::iequals(m_propName, o.m_propName, std::locale());
    }

    unsigned long m_tableId;
    std::string m_propName;
    bool m_bIsPassword;
    bool m_bIsValueCustom;
};

namespace std {

// (a, b) and (b, a) hash alike; equality tells them apart.
template <>
struct hash<AppMgrLRUAccessControlKey> {
    size_t operator()(const AppMgrLRUAccessControlKey& k) const {
        return static_cast<size_t>(k.m_first) ^ static_cast<size_t>(k.m_second);
    }
};

// Names equal ignoring case hash alike: the name lowered by the global
// locale into the hash itself, so that a look-up (one per property row
// read) allocates nothing. Lowered a stretch at a time on the stack: one
// call of the locale's facet per stretch, not one per character.
template <>
struct hash<AppMgrAccessSensitivePropKey> {
    size_t operator()(const AppMgrAccessSensitivePropKey& k) const {
        const std::locale loc;
        const std::ctype<char>& lower = std::use_facet<std::ctype<char>>(loc);
        uint64_t h = 1469598103934665603ULL;  // FNV-1a
        char stretch[64];
        const std::string& name = k.m_propName;
        for (size_t at = 0; at < name.size(); at += sizeof stretch) {
            const size_t n = std::min(sizeof stretch, name.size() - at);
            std::memcpy(stretch, name.data() + at, n);
            lower.tolower(stretch, stretch + n);
            for (size_t i = 0; i < n; ++i) {
                h ^= static_cast<unsigned char>(stretch[i]);
                h *= 1099511628211ULL;
            }
        }
        return static_cast<size_t>(k.m_tableId) ^ static_cast<size_t>(h);
    }
};

}  // namespace std
