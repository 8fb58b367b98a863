// The engines the generated cases run on (TsqlGenerator.h): the process's
// own, and the other one in a child process of the test program (the
// peer), which answers the cases the parent sends it over a pair of pipes.
#include "TsqlGenerator.h"
#include "TsqlTestUtil.h"

#include "../../../support/AnotherProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tsqlgen {

namespace {

// Answers are compared as text, so each type needs one fixed spelling here; types without a case
// of their own give their string as it stands.
std::string valueText(const tsql::Value& v) {
    switch (v.type) {
    case tsql::Value::Type::Null: return "NULL";
    case tsql::Value::Type::Integer: return std::to_string(v.i);
    case tsql::Value::Type::Real: {
        char b[64];
        // Fifteen significant digits hide rounding in a double's last bits: 0.1 + 0.2 and 0.3 both
        // print as 0.3.
        std::snprintf(b, sizeof b, "%.15g", v.r);
        return b;
    }
    case tsql::Value::Type::Blob: {
        std::string out = "0x";
        static const char* const hex = "0123456789ABCDEF";
        for (unsigned char c : v.s) {
            // Each byte gives its high half, then its low half: 0xAF becomes A and F. The unsigned
            // type keeps the shift from yielding a negative index.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        return out;
    }
    default: return v.s;
    }
}

Answer answerOf(krdb::engine::DriverConnection* db, const std::string& batch) {
    Answer a;
    tsql::ResultSet rs;
    a.rc = tsql::runBatch(db, batch, {}, rs, a.error);
    // Answer's == compares the error text too, so any text left by a batch that succeeded must not
    // count.
    if (!a.rc) a.error.clear();
    for (const auto& row : rs.rows) {
        std::string r;
        for (size_t i = 0; i < row.size(); ++i) r += (i ? "|" : "") + valueText(row[i]);
        a.rows.push_back(r);
    }
    // SQL promises no row order without ORDER BY, so sorting lets answers be compared by content.
    // Duplicates stay, so a row returned twice still differs from one returned once.
    std::sort(a.rows.begin(), a.rows.end());
    return a;
}

// The process's engine. A database of its own, made again every so many
// cases (on the embedded engine for each: it costs nothing); between cases
// its tables are dropped and the session ended.
class Local : public Engine {
public:
    std::string name() const override { return krdb::engine::current().name(); }
    std::string unavailable() const override { return why_; }

    Local() {
        // A database that cannot be opened becomes the reason unavailable() gives, not an
        // exception out of the constructor.
        try {
            db_ = std::make_unique<tsqltest::Db>();
        } catch (const std::exception& e) {
            why_ = e.what();
        }
    }

    Run run(const std::string& setup, const std::vector<std::vector<std::string>>& statements) override {
        Run out;
        if (!why_.empty()) {
            out.setup.rc = -1;
            out.setup.error = why_;
            return out;
        }
        const bool server = testdb::onServer();
        // Off the server the short circuit leaves uses_ alone and every run gets a new database.
        // On it, the constructor's database serves runs 1 to 199, and run 200 makes the next one,
        // which serves 200 runs itself.
        if (!server || ++uses_ >= 200) {
            db_.reset();
            db_ = std::make_unique<tsqltest::Db>();
            uses_ = 0;
        } else {
            tsql::endSession(db_->get());
            // A setup that failed returns early below and may leave a transaction open. It is
            // rolled back before the drops, which would otherwise be part of it.
            db_->get()->exec("ROLLBACK");
            // Only t0 to t3 are dropped; a table with another name would still be there for the
            // next case on a reused database.
            for (int t = 0; t < 4; ++t) db_->get()->exec("DROP TABLE IF EXISTS t" + std::to_string(t));
        }
        out.setup = answerOf(db_->get(), setup);
        if (out.setup.rc) return out;
        for (const auto& batches : statements) {
            std::vector<Answer> answers;
            for (const std::string& b : batches) answers.push_back(answerOf(db_->get(), b));
            // This answer is dropped on purpose: answers must hold exactly one entry per batch of
            // the statement.
            answerOf(db_->get(), "IF @@TRANCOUNT > 0 ROLLBACK");
            tsql::endSession(db_->get());
            out.statements.push_back(std::move(answers));
        }
        return out;
    }

private:
    std::unique_ptr<tsqltest::Db> db_;
    int uses_ = 0;
    std::string why_;
};

// ---- the pipe between the parent and the peer: strings, length first ----

bool writeAll(int fd, const char* p, size_t n) {
    // A pipe may take only part of the bytes, so the loop goes on from where the last write
    // stopped; a signal's interruption is simply retried.
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool readAll(int fd, char* p, size_t n) {
    while (n) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        // Zero means the other end is closed. That counts as failure even before the first byte,
        // which is how a receiver learns that no more messages come.
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Four length bytes in the machine's own order, then the bytes themselves: "abc" takes 7. Both
// ends run on one machine, and no terminator is needed, so a batch may hold any character.
void put(std::string& out, const std::string& s) {
    const uint32_t n = static_cast<uint32_t>(s.size());
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out += s;
}

void put(std::string& out, size_t n) { put(out, std::to_string(n)); }

// The whole message gets a length of its own around the strings inside it, so the receiver has it
// complete before parsing. An empty message is still sent, as a zero length.
bool send(int fd, const std::string& message) {
    std::string framed;
    put(framed, message);
    return writeAll(fd, framed.data(), framed.size());
}

bool receive(int fd, std::string& message) {
    uint32_t n = 0;
    if (!readAll(fd, reinterpret_cast<char*>(&n), sizeof n)) return false;
    message.assign(n, '\0');
    return readAll(fd, &message[0], n);
}

// Reads a message's strings one after another.
class Reader {
public:
    // Only a reference is kept, so the message must outlive the reader.
    explicit Reader(const std::string& m) : m_(m) {}
    // Running past the end clears ok for good and gives an empty string, which number() turns into
    // 0, so the loops over counts end.
    std::string next() {
        uint32_t n = 0;
        if (at_ + sizeof n > m_.size()) {
            ok = false;
            return std::string();
        }
        std::memcpy(&n, m_.data() + at_, sizeof n);
        at_ += sizeof n;
        if (at_ + n > m_.size()) {
            ok = false;
            return std::string();
        }
        std::string s = m_.substr(at_, n);
        at_ += n;
        return s;
    }
    size_t number() { return static_cast<size_t>(std::strtoull(next().c_str(), nullptr, 10)); }
    bool ok = true;

private:
    const std::string& m_;
    size_t at_ = 0;
};

// The order of the fields is the format: getAnswer must read them in just this order.
void putAnswer(std::string& out, const Answer& a) {
    put(out, std::to_string(a.rc));
    put(out, a.error);
    put(out, a.rows.size());
    for (const std::string& r : a.rows) put(out, r);
}

Answer getAnswer(Reader& in) {
    Answer a;
    // Read as signed, unlike number(), because rc can be -1.
    a.rc = std::atoi(in.next().c_str());
    a.error = in.next();
    const size_t n = in.number();
    // Checking ok stops a message that was cut short from adding n empty rows.
    for (size_t i = 0; i < n && in.ok; ++i) a.rows.push_back(in.next());
    return a;
}

// The peer's side: answers each case it is sent on its own engine, until
// the parent closes the pipe. Its first message says whether it can.
int servePeer() {
    const char* inFd = std::getenv("TSQLGEN_PEER_IN");
    const char* outFd = std::getenv("TSQLGEN_PEER_OUT");
    if (!inFd || !outFd) return 2;
    const int in = std::atoi(inFd), out = std::atoi(outFd);
    Local local;
    // An empty string tells the parent that the engine is ready; anything else is the reason it is
    // not, after which the child ends normally.
    if (!send(out, local.unavailable())) return 3;
    if (!local.unavailable().empty()) return 0;
    std::string request;
    while (receive(in, request)) {
        Reader r(request);
        const std::string setup = r.next();
        // Reads what Peer::run writes: the setup, the number of statements, then for each its
        // number of batches and the batches.
        std::vector<std::vector<std::string>> statements(r.number());
        for (auto& s : statements) {
            s.resize(r.number());
            for (std::string& b : s) b = r.next();
        }
        const Run answers = local.run(setup, statements);
        std::string reply;
        putAnswer(reply, answers.setup);
        put(reply, answers.statements.size());
        for (const auto& s : answers.statements) {
            put(reply, s.size());
            for (const Answer& a : s) putAnswer(reply, a);
        }
        if (!send(out, reply)) return 4;
    }
    return 0;
}

// The name must be the one Peer's constructor gives startTask.
const bool kPeer = testproc::childTask("tsql-generator-peer", servePeer);

class Peer : public Engine {
public:
    Peer() {
        (void)kPeer;
        // The peer takes whichever engine the parent does not run on.
        const bool server = testdb::onServer();
        name_ = server ? "sqlite" : "postgresql";
        int toChild[2], fromChild[2];
        // Close-on-exec keeps the parent's ends out of the child. If the child held a copy of the
        // writing end of its own input, it would never see that input close.
        if (pipe2(toChild, O_CLOEXEC) != 0) {
            why_ = std::string("no pipe: ") + std::strerror(errno);
            return;
        }
        if (pipe2(fromChild, O_CLOEXEC) != 0) {
            // The text is built before the closes, which may change errno.
            why_ = std::string("no pipe: ") + std::strerror(errno);
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        // The child's ends stay open across its exec.
        fcntl(toChild[0], F_SETFD, 0);
        fcntl(fromChild[1], F_SETFD, 0);
        std::vector<std::string> env = {"TSQLGEN_PEER_IN=" + std::to_string(toChild[0]),
                                        "TSQLGEN_PEER_OUT=" + std::to_string(fromChild[1]),
                                        std::string("APPMGR_TEST_ENGINE=") + (server ? "sqlite" : "postgresql"),
                                        std::string("PLAN_TEST_CHILD_ENGINE=") + (server ? "sqlite" : "postgresql")};
        if (const char* pgEnv = std::getenv("APPMGR_PG_ENV")) env.push_back(std::string("APPMGR_PG_ENV=") + pgEnv);
        // A child that dies must not end the parent with SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        // The parent closes its copies of the child's ends once the child has started; with the
        // writing end still open here, a receive after the child's death would wait forever.
        pid_ = testproc::startTask("tsql-generator-peer", "", env);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        to_ = toChild[1];
        from_ = fromChild[0];
        std::string hello;
        if (pid_ < 0 || !receive(from_, hello)) {
            why_ = "the peer process did not start";
        } else if (!hello.empty()) {
            why_ = hello;
        }
    }

    ~Peer() override {
        // Closing the child's input ends its receive loop, so it can leave by itself before
        // finished() is called on it.
        if (to_ >= 0) ::close(to_);
        if (from_ >= 0) ::close(from_);
        if (pid_ > 0) testproc::finished(pid_);
    }

    std::string name() const override { return name_; }
    std::string unavailable() const override { return why_; }

    Run run(const std::string& setup, const std::vector<std::vector<std::string>>& statements) override {
        Run out;
        std::string request, reply;
        put(request, setup);
        put(request, statements.size());
        for (const auto& s : statements) {
            put(request, s.size());
            for (const std::string& b : s) put(request, b);
        }
        // One request, one reply: the peer reads a request whole before it answers, so the two
        // never block writing to each other. After a failure why_ stays set, and later runs return
        // at once without touching the pipes.
        if (!why_.empty() || !send(to_, request) || !receive(from_, reply)) {
            if (why_.empty()) why_ = "the peer process ended";
            out.setup.rc = -1;
            out.setup.error = why_;
            return out;
        }
        Reader r(reply);
        out.setup = getAnswer(r);
        // The reply's own counts set the shape: after a failed setup there are no statements, so
        // setup.rc must be looked at before indexing.
        out.statements.resize(r.number());
        for (auto& s : out.statements) {
            s.resize(r.number());
            for (Answer& a : s) a = getAnswer(r);
        }
        return out;
    }

private:
    std::string name_, why_;
    // The -1 values here and below tell the destructor what a constructor that returned early
    // never opened or started.
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

}  // namespace

std::unique_ptr<Engine> localEngine() { return std::make_unique<Local>(); }
std::unique_ptr<Engine> peerEngine() { return std::make_unique<Peer>(); }

}  // namespace tsqlgen
