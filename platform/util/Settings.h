// Stand-in for the platform's registry-style configuration: values under a
// section and a name, read from an INI file whose path is in the environment
// variable APPMGR_SETTINGS. An absent value (or no APPMGR_SETTINGS) means
// "not set", and each caller's default applies; a file that is named but
// cannot be read, or that another user may change, is refused whole
// (SettingsFile.h). Tests may put values in memory with set()/clear().
// Thread-safe: the file is read once and cached; set() and reload() lock.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// One setting the library reads (each is listed once, in util/SettingsCatalog.h):
// where it is, the value a read answers when it is not set (`dflt`; nullptr when
// there is none and the reader falls back on something of its own), and what
// applies when it is not set, in the words of the README's settings table.
struct Setting {
    const char* section;
    const char* name;
    const char* dflt;
    const char* whenNotSet;

    // The default as a number (0 when there is none).
    int64_t defaultNumber() const;
};

class Settings {
public:
    // Environment variable that names the settings file.
    static constexpr const char* kEnvVar = "APPMGR_SETTINGS";

    // True and the text when the value is set.
    static bool getString(const std::string& section, const std::string& name, std::string& out);
    // True and the number when the value is set and begins with a (signed) decimal number.
    static bool getNumber(const std::string& section, const std::string& name, int64_t& out);
    // Text, or the default when not set.
    static std::string text(const std::string& section, const std::string& name,
                            const std::string& dflt);
    static int64_t number(const std::string& section, const std::string& name, int64_t dflt);

    // The same reads of a listed setting (one of util/SettingsCatalog.h, known
    // by its address), with its own default ("" or 0 when it has none). Some
    // are read on every call of every thread (the log level, the busy
    // timeout, the database path): each thread keeps what it last read of a
    // listed setting and reads it again only after a change (set, unset,
    // clearOverrides, reload), so these reads take no lock.
    static bool getString(const Setting& s, std::string& out);
    static std::string text(const Setting& s);
    static int64_t number(const Setting& s);
    // How many changes (set, unset, clearOverrides, reload) there have been:
    // whoever keeps something worked out from a setting on a path taken by
    // every call works it out again only when this has moved, without asking
    // for the setting each time.
    static uint64_t changeCount();

    // In-memory values take precedence over the file (used by tests and hosts).
    static void set(const std::string& section, const std::string& name, const std::string& value);
    static void unset(const std::string& section, const std::string& name);
    static void clearOverrides();
    // Forget the cached file so the next read loads it again.
    static void reload();
};

}  // namespace platform
