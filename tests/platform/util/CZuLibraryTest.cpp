// The library loader against real files: a small test library built next to
// libAppMgrDB.so, opened with the real dynamic loader, and private library
// directories holding copies, links and junk, with modes and owners that let
// other users change them.
#include "util/CZuLibrary.h"

#include "event/EvLog.h"
#include "util/Settings.h"
#include "util/WinCompat.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

namespace {

const char* kProbe = "TestLoaderProbe";
using Answer = int (*)();

std::string realPath(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

std::string builtProbe() { return std::string(TEST_MODULE_DIR) + "/" + CZuLibrary::GetLibraryNameForName(kProbe); }

// A private library directory named by [Base] sLibraryDir for one test.
class CZuLibraryInDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/appmgrdb-libdir-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        m_dir = tmpl;
        platform::Settings::set("Base", "sLibraryDir", m_dir);
    }
    void TearDown() override {
        platform::Settings::unset("Base", "sLibraryDir");
        std::string cmd = "rm -rf '" + m_dir + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_dir;
    }
    void copyProbe(const std::string& name) { copyProbeTo(m_dir + "/" + name); }
    static void copyProbeTo(const std::string& path) {
        std::ifstream in(builtProbe(), std::ios::binary);
        std::ofstream out(path, std::ios::binary);
        out << in.rdbuf();
        ASSERT_TRUE(in && out) << path;
    }
    std::string m_dir;
};

}  // namespace

TEST(CZuLibrary, logical_name_becomes_lib_name_so) {
    EXPECT_EQ("libOracleObjectAPI.so", CZuLibrary::GetLibraryNameForName("OracleObjectAPI"));
    EXPECT_EQ("libZsdkApi.so", CZuLibrary::GetLibraryNameForName("ZsdkApi"));
}

TEST(CZuLibrary, default_directory_is_where_the_library_itself_was_loaded_from) {
    std::string ownDir = std::string(APPMGR_LIBRARY_PATH);
    ownDir = ownDir.substr(0, ownDir.rfind('/'));
    EXPECT_EQ(realPath(ownDir), realPath(CZuLibrary::GetLibraryDirectory()));
}

TEST(CZuLibrary, loads_a_library_by_logical_name_and_calls_its_entry_point) {
    CZuLibrary lib(true);
    CZuError e = lib.Load(CZuLibrary::GetLibraryNameForName(kProbe), false);
    ASSERT_FALSE(e.IsError()) << e.AsString();
    EXPECT_EQ(realPath(builtProbe()), lib.GetPath());
    void* address = nullptr;
    e = lib.GetAddress("loaderProbeAnswer", address);
    ASSERT_FALSE(e.IsError()) << e.AsString();
    ASSERT_NE(nullptr, address);
    EXPECT_EQ(42, reinterpret_cast<Answer>(address)());
}

TEST(CZuLibrary, missing_entry_point_is_an_error_with_the_loaders_text) {
    CZuLibrary lib;
    ASSERT_FALSE(lib.Load(CZuLibrary::GetLibraryNameForName(kProbe)).IsError());
    void* address = reinterpret_cast<void*>(&lib);
    errno = 0;
    CZuError e = lib.GetAddress("noSuchEntryPoint", address);
    EXPECT_TRUE(e.IsError());
    EXPECT_EQ(nullptr, address);
    EXPECT_NE(0u, GetLastError());
    EXPECT_NE(std::string::npos, e.AsString().find("noSuchEntryPoint")) << e.AsString();
    EXPECT_NE(std::string::npos, e.AsString().find("undefined symbol")) << "the dynamic loader's text: " << e.AsString();
}

TEST(CZuLibrary, lookup_without_a_loaded_library_is_an_error) {
    CZuLibrary lib;
    void* address = nullptr;
    EXPECT_TRUE(lib.GetAddress("loaderProbeAnswer", address).IsError());
    EXPECT_EQ(nullptr, address);
}

// Names that must fail before anything is opened, and names that are simply
// not in the library directory (a library on the system's search path, or in
// the working directory, is not found either). Every failure leaves a
// non-zero errno, so that callers reporting GetLastError() never report 0.
TEST(CZuLibrary, refuses_paths_and_does_not_find_what_is_outside_its_directory) {
    struct Case {
        std::string name;
        int errnoValue;
    } cases[] = {
        {"", EINVAL},
        {"../libTestLoaderProbe.so", EINVAL},
        {"..", EINVAL},
        {"sub/libTestLoaderProbe.so", EINVAL},
        {builtProbe(), EINVAL},
        {"dir\\libTestLoaderProbe.so", EINVAL},
        {"libTestLoaderProbe.so/..", EINVAL},
        {"libNoSuchLibrary.so", ENOENT},
        {"libc.so.6", ENOENT},
    };
    for (const Case& c : cases) {
        CZuLibrary lib;
        errno = 0;
        CZuError e = lib.Load(c.name, false);
        EXPECT_TRUE(e.IsError()) << c.name;
        EXPECT_EQ(-c.errnoValue, e.GetErrorCode()) << c.name << ": " << e.AsString();
        EXPECT_EQ(static_cast<unsigned>(c.errnoValue), GetLastError()) << c.name;
        EXPECT_FALSE(lib.IsLoaded()) << c.name;
        EXPECT_FALSE(e.AsString().empty()) << c.name;
    }
}

TEST_F(CZuLibraryInDirectory, setting_names_the_directory) {
    EXPECT_EQ(m_dir, CZuLibrary::GetLibraryDirectory());
    CZuLibrary lib;
    EXPECT_TRUE(lib.Load(CZuLibrary::GetLibraryNameForName(kProbe)).IsError())
        << "the built probe lies in the default directory, not in the configured one";
    copyProbe("libCopiedProbe.so");
    CZuError e = lib.Load("libCopiedProbe.so", true);
    ASSERT_FALSE(e.IsError()) << e.AsString();
    void* address = nullptr;
    ASSERT_FALSE(lib.GetAddress("loaderProbeAnswer", address).IsError());
    EXPECT_EQ(42, reinterpret_cast<Answer>(address)());
}

// Outside is an unrelated directory, and also a sibling whose name merely
// begins with the library directory's ("lib" next to "libx"): the check is on
// whole path components, not on a string prefix.
TEST_F(CZuLibraryInDirectory, a_link_that_leads_outside_the_directory_is_refused) {
    const std::string sibling = m_dir + "x";
    ASSERT_EQ(0, mkdir(sibling.c_str(), 0755));
    copyProbeTo(sibling + "/libSibling.so");
    struct Case {
        const char* link;
        std::string target;
    } cases[] = {
        {"libOutside.so", builtProbe()},
        {"libSibling.so", sibling + "/libSibling.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_EQ(0, symlink(c.target.c_str(), (m_dir + "/" + c.link).c_str()));
        CZuLibrary lib;
        errno = 0;
        CZuError e = lib.Load(c.link);
        EXPECT_TRUE(e.IsError());
        EXPECT_EQ(-EACCES, e.GetErrorCode()) << e.AsString();
        EXPECT_EQ(static_cast<unsigned>(EACCES), GetLastError());
        EXPECT_NE(std::string::npos, e.AsString().find("outside")) << e.AsString();
        EXPECT_FALSE(lib.IsLoaded());
    }
    std::string cmd = "rm -rf '" + sibling + "'";
    EXPECT_EQ(0, std::system(cmd.c_str()));
}

TEST_F(CZuLibraryInDirectory, a_link_inside_the_directory_is_followed) {
    copyProbe("libVersioned.so.1");
    ASSERT_EQ(0, symlink("libVersioned.so.1", (m_dir + "/libVersioned.so").c_str()));
    CZuLibrary lib;
    CZuError e = lib.Load(CZuLibrary::GetLibraryNameForName("Versioned"));
    ASSERT_FALSE(e.IsError()) << e.AsString();
    EXPECT_EQ(realPath(m_dir) + "/libVersioned.so.1", lib.GetPath());
}

TEST_F(CZuLibraryInDirectory, a_file_that_is_no_library_fails_with_the_loaders_text) {
    std::ofstream(m_dir + "/libJunk.so") << "not a shared object\n";
    CZuLibrary lib;
    errno = 0;
    CZuError e = lib.Load("libJunk.so");
    EXPECT_TRUE(e.IsError());
    EXPECT_NE(0u, GetLastError());
    EXPECT_NE(0, e.GetErrorCode());
    EXPECT_NE(std::string::npos, e.AsString().find("libJunk.so")) << e.AsString();
    EXPECT_NE(std::string::npos, e.AsString().find("could not be loaded")) << e.AsString();
    EXPECT_FALSE(lib.IsLoaded());
}

TEST_F(CZuLibraryInDirectory, a_missing_directory_is_an_error) {
    platform::Settings::set("Base", "sLibraryDir", m_dir + "/absent");
    CZuLibrary lib;
    errno = 0;
    CZuError e = lib.Load(CZuLibrary::GetLibraryNameForName(kProbe));
    EXPECT_EQ(-ENOENT, e.GetErrorCode()) << e.AsString();
    EXPECT_NE(0u, GetLastError());
}

// The flag of the constructor: true closes the library with the object,
// false keeps it loaded so that an entry point stays callable afterwards.
// Each case opens its own copy, so no other test holds it open.
TEST_F(CZuLibraryInDirectory, the_flag_decides_whether_the_library_outlives_its_loader) {
    for (bool unloadOnDestroy : {true, false}) {
        std::string name = unloadOnDestroy ? "libClosed.so" : "libKept.so";
        copyProbe(name);
        void* address = nullptr;
        std::string path;
        {
            CZuLibrary lib(unloadOnDestroy);
            ASSERT_FALSE(lib.Load(name).IsError()) << name;
            ASSERT_FALSE(lib.GetAddress("loaderProbeAnswer", address).IsError());
            path = lib.GetPath();
        }
        void* stillThere = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (unloadOnDestroy) {
            EXPECT_EQ(nullptr, stillThere) << "closed with its loader";
        } else {
            ASSERT_NE(nullptr, stillThere) << "kept for the process";
            EXPECT_EQ(42, reinterpret_cast<Answer>(address)());
            dlclose(stillThere);
        }
    }
}

// Whoever may change a library file, or a directory it lies in up to the
// library directory, may run code in the process: such a library is refused
// with a log line that says why, as is a relative library directory (the
// working directory's library is not loaded); a sound library loads. Each
// case has its own directory (0755) holding a copy of the probe (0644).
TEST_F(CZuLibraryInDirectory, libraries_other_users_may_change_and_relative_directories_are_refused) {
    const uid_t nobody = 65534;
    const struct Case {
        const char* what;
        std::function<void(const std::string& dir)> arrange;
        const char* setting;  // [Base] sLibraryDir; null: the case's directory
        int errnoValue;       // 0: loaded
        const char* logged;
        bool needsRoot;
    } cases[] = {
        {"a sound library", nullptr, nullptr, 0, nullptr, false},
        {"a group-writable file", [](const std::string& d) { chmod((d + "/libProbe.so").c_str(), 0664); }, nullptr,
         EACCES, "its group may write it", false},
        {"a world-writable file", [](const std::string& d) { chmod((d + "/libProbe.so").c_str(), 0646); }, nullptr,
         EACCES, "anyone may write it", false},
        {"a world-writable directory", [](const std::string& d) { chmod(d.c_str(), 0777); }, nullptr, EACCES,
         "anyone may write it", false},
        {"a group-writable directory", [](const std::string& d) { chmod(d.c_str(), 0775); }, nullptr, EACCES,
         "its group may write it", false},
        {"a world-writable directory inside, reached through a link",
         [](const std::string& d) {
             ASSERT_EQ(0, mkdir((d + "/open").c_str(), 0755));
             ASSERT_EQ(0, chmod((d + "/open").c_str(), 0777));
             ASSERT_EQ(0, rename((d + "/libProbe.so").c_str(), (d + "/open/libProbe.so").c_str()));
             ASSERT_EQ(0, symlink("open/libProbe.so", (d + "/libProbe.so").c_str()));
         },
         nullptr, EACCES, "/open] may be changed by another user: anyone may write it", false},
        {"a file of another user",
         [nobody](const std::string& d) { ASSERT_EQ(0, chown((d + "/libProbe.so").c_str(), nobody, 0)); }, nullptr,
         EACCES, "belongs to user 65534, neither root nor this process's user", true},
        {"a directory of another user", [nobody](const std::string& d) { ASSERT_EQ(0, chown(d.c_str(), nobody, 0)); },
         nullptr, EACCES, "belongs to user 65534", true},
        {"the working directory as \".\"", nullptr, ".", EINVAL, "must be an absolute path", false},
        {"a relative directory", nullptr, "lib", EINVAL, "must be an absolute path", false},
    };
    char cwd[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) {
            std::cout << "[ SKIPPED  ] " << c.what << ": only root can give a file to another user\n";
            continue;
        }
        const std::string dir = m_dir + "/case" + std::to_string(++n);
        ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
        ASSERT_EQ(0, chmod(dir.c_str(), 0755));
        copyProbeTo(dir + "/libProbe.so");
        ASSERT_EQ(0, chmod((dir + "/libProbe.so").c_str(), 0644));
        if (c.arrange) c.arrange(dir);
        // A sound library under the relative names, so only the rule refuses them.
        ASSERT_EQ(0, mkdir((dir + "/lib").c_str(), 0755));
        copyProbeTo(dir + "/lib/libProbe.so");
        ASSERT_EQ(0, chdir(dir.c_str()));
        platform::Settings::set("Base", "sLibraryDir", c.setting ? std::string(c.setting) : dir);

        platform::EvLogCapture log;
        CZuLibrary lib;
        errno = 0;
        CZuError e = lib.Load("libProbe.so");
        ASSERT_EQ(0, chdir(cwd));
        if (c.errnoValue == 0) {
            ASSERT_FALSE(e.IsError()) << e.AsString();
            void* address = nullptr;
            ASSERT_FALSE(lib.GetAddress("loaderProbeAnswer", address).IsError());
            EXPECT_EQ(42, reinterpret_cast<Answer>(address)());
            continue;
        }
        EXPECT_TRUE(e.IsError());
        EXPECT_FALSE(lib.IsLoaded());
        EXPECT_EQ(-c.errnoValue, e.GetErrorCode()) << e.AsString();
        EXPECT_EQ(static_cast<unsigned>(c.errnoValue), GetLastError());
        EXPECT_NE(std::string::npos, e.AsString().find(c.logged)) << e.AsString();
        EXPECT_TRUE(log.contains("Library", "CZuLibrary::Load")) << "one line in the debug log";
        EXPECT_TRUE(log.contains(c.logged, "CZuLibrary::Load")) << e.AsString();
    }
}
