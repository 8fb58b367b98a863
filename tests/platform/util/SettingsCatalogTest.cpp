// The README's settings table against the one list of settings the library
// reads, and what the settings and their readers answer with nothing configured.
#include "applib/KRPI_Focus.h"
#include "applib/KRPI_PlatformBase.h"
#include "applib/KRPlatformInfo.h"
#include "db/layer/DBconnection.h"
#include "event/EvLog.h"
#include "util/CZuLibrary.h"
#include "util/SettingsCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using platform::Setting;
using platform::Settings;
using platform::settings::kAllSettings;

// One table row as plain text. The cell with the meaning is not kept.
struct Row {
    std::string section, name, dflt;
};

// Strips spaces only, not tabs. For "  a b " the first kept position is 2 and the last is 4, so 3
// characters remain; a text of spaces alone gives an empty string.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The rows of the table under "## Settings": section | name | meaning | default.
std::vector<Row> readmeSettingsRows() {
    // A README that cannot be opened yields no rows, which the calling test reports through its
    // check for an empty result.
    std::ifstream in(std::string(APPMGR_SOURCE_DIR) + "/README.md");
    std::vector<Row> rows;
    std::string line;
    bool inSection = false, inTable = false;
    while (std::getline(in, line)) {
        // A deeper heading such as "### Notes" does not match, because the third character has to
        // be a space. The next heading of the same level ends the search.
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            inSection = line == "## Settings";
            continue;
        }
        if (!inSection) continue;
        // Prose between the heading and the table is skipped, while the first line after the table
        // that does not start with a bar ends it.
        if (line.empty() || line[0] != '|') {
            if (inTable) break;
            continue;
        }
        inTable = true;
        std::vector<std::string> cells;
        // The leading bar is dropped, as it would otherwise produce an empty first cell: "| A | b
        // | c | d |" gives exactly A, b, c and d. A bar inside a cell would split that cell.
        std::stringstream ss(line.substr(1));
        std::string cell;
        while (std::getline(ss, cell, '|')) cells.push_back(trim(cell));
        // Leaves out the header, the dashed line beneath it and rows with too few cells, so that
        // cells[3] exists below.
        if (cells.size() < 4 || cells[0] == "section" || cells[0].rfind("---", 0) == 0) continue;
        rows.push_back({cells[0], cells[1], cells[3]});
    }
    return rows;
}

// Both maps are keyed with this text, so a README row and a listed setting meet only if section
// and name agree exactly, including case.
std::string key(const std::string& section, const std::string& name) { return "[" + section + "] " + name; }

std::string withoutBackticks(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '`'), s.end());
    return s;
}

// Points APPMGR_SETTINGS at an empty file and drops every in-memory value of
// a listed setting: nothing is configured until it ends.
class NothingConfigured {
public:
    // The empty file, the variable that names it and the removal of in-memory values all have to
    // be in place before the reload, which then finds nothing to read.
    NothingConfigured() {
        if (const char* old = std::getenv(Settings::kEnvVar)) m_old = old;
        m_file = std::filesystem::temp_directory_path() / ("settings-empty-" + std::to_string(getpid()) + ".ini");
        std::ofstream(m_file.string()).close();
        setenv(Settings::kEnvVar, m_file.c_str(), 1);
        for (const Setting* s : kAllSettings) Settings::unset(s->section, s->name);
        Settings::reload();
    }
    // Brings back the environment variable and reads the settings again. The in-memory values
    // dropped by the constructor are not put back.
    ~NothingConfigured() {
        if (m_old) setenv(Settings::kEnvVar, m_old->c_str(), 1);
        else unsetenv(Settings::kEnvVar);
        Settings::reload();
        // The form of remove that takes an error code does not throw on a file system error, which
        // matters in a destructor.
        std::error_code ec;
        std::filesystem::remove(m_file, ec);
    }

private:
    // Empty when the variable was not set at all, which is different from being set to an empty
    // text and is restored differently.
    std::optional<std::string> m_old;
    std::filesystem::path m_file;
};

}  // namespace

TEST(SettingsCatalog, readme_table_lists_every_setting_the_library_reads_with_its_default) {
    const std::vector<Row> rows = readmeSettingsRows();
    ASSERT_FALSE(rows.empty()) << "no settings table under \"## Settings\" in README.md";

    std::map<std::string, std::string> documented;
    // emplace reports false when the key is already present, so a setting with two rows fails here
    // instead of one row hiding the other.
    for (const Row& r : rows) EXPECT_TRUE(documented.emplace(key(r.section, r.name), r.dflt).second)
        << key(r.section, r.name) << " has two rows";
    std::map<std::string, const Setting*> listed;
    for (const Setting* s : kAllSettings) EXPECT_TRUE(listed.emplace(key(s->section, s->name), s).second)
        << key(s->section, s->name) << " is listed twice";

    // Compared in both directions: this loop finds settings without a row, the next one finds rows
    // without a setting.
    for (const auto& [k, s] : listed) {
        auto row = documented.find(k);
        if (row == documented.end()) {
            ADD_FAILURE() << k << " is read by the library but has no row in the README";
            continue;
        }
        EXPECT_EQ(s->whenNotSet, row->second) << k << ": the README's default differs from the code's";
    }
    for (const auto& [k, d] : documented)
        EXPECT_TRUE(listed.count(k)) << k << " has a README row but is not in util/SettingsCatalog.h";

    // A literal default leads the words that describe it, so the two cannot
    // say different things ("1 (off)", "`appmgr-config.db` in the working directory").
    for (const Setting* s : kAllSettings) {
        // A setting without a literal default has only the descriptive words, so there is nothing
        // to compare.
        if (!s->dflt) continue;
        const std::string words = withoutBackticks(s->whenNotSet);
        const std::string value = s->dflt;
        // The words have to start with the value and then end or go on with a space. For the value
        // "1", the words "1 (off)" pass and "10" fails, because its second character is a digit.
        EXPECT_TRUE(words.compare(0, value.size(), value) == 0 &&
                    (words.size() == value.size() || words[value.size()] == ' '))
            << key(s->section, s->name) << ": default " << value << " is not what \"" << words << "\" says";
    }
}

TEST(SettingsCatalog, with_nothing_configured_every_setting_and_its_reader_answer_the_default) {
    // Has to live to the end of the test, since the readers in the table are called only in the
    // last loop.
    NothingConfigured nothing;
    for (const Setting* s : kAllSettings) {
        std::string value = "untouched";
        // False means that nothing is configured. The default comes from text and number, not from
        // getString.
        EXPECT_FALSE(Settings::getString(*s, value)) << key(s->section, s->name);
        EXPECT_EQ(s->dflt ? s->dflt : "", Settings::text(*s)) << key(s->section, s->name);
        EXPECT_EQ(s->defaultNumber(), Settings::number(*s)) << key(s->section, s->name);
    }

    // The readers themselves, for the settings whose reader can be asked from
    // outside: each answers what the README's default column says.
    using namespace platform::settings;
    char host[256] = {0};
    // The last byte is kept out of the call and stays zero, because gethostname need not terminate
    // a name that it cuts.
    ASSERT_EQ(0, gethostname(host, sizeof host - 1));
    std::error_code ec;
    const std::string libraryDir =
        std::filesystem::canonical(std::filesystem::path(APPMGR_LIBRARY_PATH).parent_path(), ec).string();
    platform::EvLog::setLevel(-2);
    struct Case {
        const Setting& setting;
        // Returns each answer as text, so that numbers, names and flags can share one table.
        std::function<std::string()> read;
        std::string expected;
    } cases[] = {
        {kBusyTimeoutMs, [] { return std::to_string(krdb::busyTimeoutMs()); }, "5000"},
        {kDebugLevel, [] { return std::to_string(platform::EvLog::level()); }, "1"},
        {kInstanceFocus, [] { return KRPI_Focus::getFocus(); }, "Instance001"},
        {kLibraryDir,
         [] {
             std::error_code e;
             // Both sides go through canonical, so the same directory reached through links or
             // relative parts still compares equal.
             return std::filesystem::canonical(CZuLibrary::GetLibraryDirectory(), e).string();
         },
         libraryDir},
        {kCentralHostName, [] { return std::string(KRPI_PlatformBase().getVeverozrHostName()); }, host},
        {kCentralClientName,
         [] {
             // Filled beforehand, so that a reader which claims success without writing a name is
             // told apart from one that answers correctly.
             char name[1024] = "untouched";
             return KRPlatformInfo().getVeverozrClientName(name, sizeof name) ? std::string(name) : "none";
         },
         host},
        {kInstallDirectory, [] { return std::string(KRPI_PlatformBase().getTessarDirectory()); }, ""},
        {kLogFilesDirectory,
         [] { return std::string(KRPI_PlatformBase().getLogFilesDirectory() ? "a directory" : "none"); }, "none"},
        {kCloudLaptopClient, [] { return std::to_string(KRPlatformInfo().IsCloudLaptopClient()); }, "0"},
    };
    // The expected texts are written out in the table or found independently of the settings, so a
    // wrong default in a reader cannot confirm itself.
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.read()) << key(c.setting.section, c.setting.name);
}
