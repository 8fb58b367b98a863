// Stand-in for the application library's content cache of an entity: the
// content entries a content read delivers, and whether their paths compare
// case-sensitively.
#pragma once
#include "applib/BackupContent.h"

#include <string>
#include <utility>
#include <vector>

class ApplBackupContent {
public:
    ApplBackupContent() : m_caseSensitive(false) {}
    virtual ~ApplBackupContent() = default;

    void addToContentCache(int id, const std::string& text) { m_content.emplace_back(id, text); }
    void setContentCaseSensitive() { m_caseSensitive = true; }
    void setContentCaseInsensitive() { m_caseSensitive = false; }
    bool isContentCaseSensitive() const { return m_caseSensitive; }
    const std::vector<std::pair<int, std::string>>& content() const { return m_content; }
    void clearContentCache() { m_content.clear(); }
    // Appends the cached content paths (entries of type 1) to `files`, in
    // cache order; 0. An entity that reads its content from the database
    // fills the cache first. `tran` is a DBtran* and may be null; the flag
    // is the platform's and is not used here.
    virtual int getFiles(BackupContent& files, void* /*tran*/, bool /*flag*/) {
        for (const auto& entry : m_content)
            if (entry.first == 1) files.add(entry.second);
        return 0;
    }

private:
    std::vector<std::pair<int, std::string>> m_content;
    bool m_caseSensitive;
};
