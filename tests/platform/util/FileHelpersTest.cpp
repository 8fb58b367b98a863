// The file stand-ins on real files in a temporary directory: a whole file
// read into one zero-terminated array, and removal of a directory entry
// (a link itself, never what it leads to).
#include "util/CZuFile.h"
#include "util/CZuUTFOSAPI.h"
#include "util/FXFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class FileHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/appmgr-files-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override {
        if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
        return dir + "/" + name;
    }
    std::string fifo(const std::string& name) {
        EXPECT_EQ(0, ::mkfifo((dir + "/" + name).c_str(), 0600));
        return dir + "/" + name;
    }
    // A bound local socket, left in place until the directory goes.
    std::string socketFile(const std::string& name) {
        const std::string path = dir + "/" + name;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof(address.sun_path));
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_LE(0, fd);
        EXPECT_EQ(0, ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
        ::close(fd);
        return path;
    }
    std::string dir;
};

TEST_F(FileHelpers, a_whole_file_is_read_into_one_zero_terminated_array) {
    const std::string big(70000, 'x');
    const struct {
        const char* what;
        std::string path;
        bool ok;
        std::string content;
    } cases[] = {
        {"text", write("a.xml", "<dc name=\"e\"/>\n"), true, "<dc name=\"e\"/>\n"},
        {"empty", write("empty", ""), true, ""},
        {"larger than a page", write("big", big), true, big},
        {"with a zero byte inside", write("zero", std::string("ab\0cd", 5)), true, std::string("ab\0cd", 5)},
        {"missing", dir + "/none", false, ""},
        {"a directory", dir, false, ""},
        // Refused at once, with no writer ever coming.
        {"a FIFO", fifo("pipe"), false, ""},
        // A character device opens and reads like an empty file (or an
        // endless one); a socket cannot be opened at all.
        {"a character device", "/dev/null", false, ""},
        {"a socket", socketFile("sock"), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char* buffer = reinterpret_cast<char*>(1);
        size_t size = 99;
        CZuError e = CZuFile::ReadWholeFile(c.path.c_str(), buffer, size);
        EXPECT_EQ(!c.ok, e.IsError()) << e.AsString();
        if (c.ok) {
            ASSERT_NE(nullptr, buffer);
            EXPECT_EQ(c.content, std::string(buffer, size));
            EXPECT_EQ('\0', buffer[size]);
        } else {
            EXPECT_EQ(nullptr, buffer);
            EXPECT_EQ(0u, size);
            EXPECT_NE(std::string::npos, e.AsString().find(c.path));
        }
        delete[] buffer;
    }
}

TEST_F(FileHelpers, removing_a_link_leaves_what_it_leads_to) {
    const std::string target = write("target", "keep");
    ASSERT_EQ(0, ::symlink(target.c_str(), (dir + "/link").c_str()));
    EXPECT_EQ(0, FXFile::RemoveFile((dir + "/link").c_str()));
    struct stat st;
    EXPECT_NE(0, ::lstat((dir + "/link").c_str(), &st));
    EXPECT_EQ(0, ::lstat(target.c_str(), &st));
    EXPECT_EQ(ENOENT, FXFile::RemoveFile((dir + "/link").c_str()));
    EXPECT_EQ(0, FXFile::RemoveFile(target.c_str()));
    EXPECT_EQ(nullptr, CZuUTFOSAPI::fopen(target.c_str(), "r"));
}

}  // namespace
