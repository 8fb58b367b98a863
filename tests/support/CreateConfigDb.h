// Runs the built manage_config_db in a child process, as an installer runs
// it: the tests that need a database this process did not make (a
// PostgreSQL database or schema above all) make it with this.
#pragma once
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testdb {

// s in lower case (ASCII): the server folds unquoted names so.
inline std::string lowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The SHA-256 of a file's bytes in hex: a file the tool must leave as it
// was is compared by it before and after.
inline std::string fileSha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string b = bytes.str();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(b.data(), b.size(), md, &n, EVP_sha256(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", md[i]);
        hex += two;
    }
    return hex;
}

// The settings a child run of the tool is given by default: the test
// programs run side by side on the one server, each making a schema in one
// transaction of its own: under load one waits for the catalogue longer
// than an operator's default busy timeout, so the child waits longer.
constexpr const char* kToolSettings = "[Database]\ndBusyTimeoutMs=120000\n";

// Starts manage_config_db with args (no shell between), its stdout and
// stderr into the file log, its settings file the text settings; the
// child's id, or -1 when it could not start.
inline pid_t startConfigDb(const std::vector<std::string>& args, const std::string& log,
                           const std::string& settingsText = kToolSettings) {
    std::vector<std::string> all{CREATE_CONFIG_DB_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const std::string settings = log + ".ini";
    std::ofstream(settings) << settingsText;
    std::vector<std::string> env{"APPMGR_SETTINGS=" + settings};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "APPMGR_SETTINGS=", 16) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// The text of a file (a child's log).
inline std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for the child startConfigDb started: its exit status (-1 when it
// did not exit by itself), its log's text in out.
inline int finishConfigDb(pid_t pid, const std::string& log, std::string& out) {
    int status = 0;
    waitpid(pid, &status, 0);
    out = fileText(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs manage_config_db with args (no shell between), its output kept in
// out (and in the file log); the exit status, or -1 when it could not run.
inline int createConfigDb(const std::vector<std::string>& args, const std::string& log, std::string& out,
                          const std::string& settingsText = kToolSettings) {
    const pid_t pid = startConfigDb(args, log, settingsText);
    if (pid < 0) return -1;
    return finishConfigDb(pid, log, out);
}

}  // namespace testdb
