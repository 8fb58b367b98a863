// Generated statements checked by their relations on the process's engine,
// and by the other engine's answers (TsqlGenerator.h). Fixed seeds, a few
// seconds; scripts/tsql-generator.sh runs them for as long as one wants
// with new seeds (TSQLGEN_SEED: the first seed, TSQLGEN_CASES: how many).
#include "TsqlGenerator.h"
#include "TsqlTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

namespace {

uint64_t fromEnv(const char* name, uint64_t otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : otherwise;
}

void expectNone(const tsqlgen::Totals& t, double seconds) {
    std::cout << "[ generated ] " << t.cases << " cases, " << t.statements << " statements per engine, "
              << t.reports.size() << " discrepancies, " << seconds << " s; " << t.failed << " failed" << std::endl;
    if (std::getenv("TSQLGEN_ERRORS"))
        for (const auto& e : t.errors) std::cout << "  " << e.second << " x " << e.first << std::endl;
    for (const std::string& r : t.reports) ADD_FAILURE() << r;
}

// What the server answers otherwise than the embedded engine by design
// (platform/db/layer/README.md), or what is being mended elsewhere, is not
// generated where both engines' answers are compared.
tsqlgen::Options acrossEngines() {
    tsqlgen::Options o;
    o.storedTrailingBlanks = false;    // found by no compared value on the server
    o.comparedTrailingBlanks = false;  // a literal's with trailing blanks beside a column, likewise
    o.unknownNumbersCompared = false;  // the server engine refuses the collation put between them
    return o;
}

// Each relation holds on the process's engine: the rows of a query are
// those of p, NOT p and p unknown together; COUNT where p is SUM(CASE WHEN p
// ...), also per group; an UPDATE or DELETE ... FROM changes, counts and
// hands out exactly the rows its SELECT finds.
TEST(TsqlGenerator, relations_hold_for_fixed_seeds) {
    std::unique_ptr<tsqlgen::Engine> local = tsqlgen::localEngine();
    ASSERT_EQ("", local->unavailable());
    tsqlgen::Options o;
    const auto start = std::chrono::steady_clock::now();
    const tsqlgen::Totals t =
        tsqlgen::runSeeds(fromEnv("TSQLGEN_SEED", 1), fromEnv("TSQLGEN_CASES", 60), o, {local.get()});
    expectNone(t, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// The same batches answer alike on the embedded engine and on the server.
TEST(TsqlGenerator, both_engines_answer_alike_for_fixed_seeds) {
    std::unique_ptr<tsqlgen::Engine> local = tsqlgen::localEngine();
    ASSERT_EQ("", local->unavailable());
    std::unique_ptr<tsqlgen::Engine> peer = tsqlgen::peerEngine();
    if (!peer->unavailable().empty()) GTEST_SKIP() << peer->unavailable();
    const auto start = std::chrono::steady_clock::now();
    const tsqlgen::Totals t = tsqlgen::runSeeds(fromEnv("TSQLGEN_SEED", 1000001), fromEnv("TSQLGEN_CASES", 40),
                                                acrossEngines(), {local.get(), peer.get()});
    expectNone(t, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace
