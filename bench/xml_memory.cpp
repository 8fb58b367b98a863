// Peak memory and processor time of reading a large XML message, by message
// shape: many list entries, many nested objects (of a class with few and of
// one with many declared fields), many undeclared elements, one long value.
// Each text is at most the given size and stops short of the default element
// and attribute limits, so it is the largest of its shape that is read. A
// last line reads one element with 2,000,000 undeclared attributes, whatever
// the size. Each shape runs in a child process; the figure is the peak
// resident size during the step above what the process held before it (the
// input text included), as a multiple of the input's size.
//
// With "unlimited", the element and attribute limits are lifted for the
// run, so that every shape fills the whole size.
//
//   build/xml_memory_bench [megabytes] [unlimited]     (default 60)
#include "util/Settings.h"
#include "xmlmsg/CNMessageBase.h"
#include "xmlmsg/MessageCatalog.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int kNs = 251;

void declare() {
    using namespace xmlmsg::decl;
    xmlmsg::NamespaceDecl ns{kNs, "Bench", {}};
    ns.classes.push_back({0, 1, "Item", 0, nullptr, {fInt(1, "id"), fStr(2, "label")}, {}});
    ns.classes.push_back({0, 2, "Big", 0, nullptr,
                          {fStr(1, "name"), fStrs(2, "tags"), fObjs(3, "items", kNs, 1), fObjs(4, "wide", kNs, 3)},
                          {}});
    ns.classes.push_back({0, 3, "Wide", 0, nullptr,
                          {fInt(1, "id"), fStr(2, "label"), fStr(3, "f3"), fStr(4, "f4"), fStr(5, "f5"),
                           fStr(6, "f6"), fInt(7, "f7"), fInt(8, "f8"), fInts(9, "f9"), fStrs(10, "f10"),
                           fObj(11, "f11", kNs, 1), fInt(12, "f12")},
                          {}});
    xmlmsg::Catalog::add(ns);
}

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Stays below the default limits of 1,000,000 elements and 4,000,000
// attributes, unless they are lifted.
size_t g_maxElements = 990000;

std::string shape(const std::string& which, size_t bytes) {
    std::string s = "<Bench_Big name=\"n\">";
    const char* item = which == "list entries"     ? "<tags>t</tags>"
                       : which == "nested objects" ? "<items id=\"1\" label=\"x\"/>"
                       : which == "wide objects"   ? "<wide id=\"1\" label=\"x\"/>"
                                                   : "<u a=\"1\"/>";
    if (which == "one long value") return "<Bench_Big name=\"" + std::string(bytes, 'v') + "\"></Bench_Big>";
    if (which == "2,000,000 undeclared attributes") {
        s = "<Bench_Big";
        for (int n = 0; n < 2000000; ++n) s += " a" + std::to_string(n) + "=\"1\"";
        return s + "/>";
    }
    for (size_t n = 0; s.size() < bytes && n < g_maxElements; ++n) s += item;
    return s + "</Bench_Big>";
}

// Runs one step in a child and prints its peak above the starting point.
void measure(const std::string& which, const char* step, size_t bytes) {
    pid_t pid = fork();
    if (pid == 0) {
        declare();
        std::string text = shape(which, bytes);
        resetPeak();
        long before = statusKb("VmRSS:");
        int rc = 0;
        timespec t0{}, t1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
        {
            CNMessageBase m(kNs, 2);
            rc = m.unserialize(text);
            if (std::strcmp(step, "read, write, logXML") == 0 && rc == 0) {
                std::string out;
                rc = m.serialize(out);
                std::string shown = logXML(out);
            }
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
        long peak = statusKb("VmHWM:");
        const double seconds = static_cast<double>(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) * 1e-9;
        std::printf("%-31s %-20s %8.1f MB input  rc %#6x  %8.2f s  peak +%8.1f MB  = %5.1f x input\n",
                    which.c_str(), step, text.size() / 1e6, rc, seconds, (peak - before) / 1e3,
                    (peak - before) * 1e3 / text.size());
        std::fflush(stdout);
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
}

}  // namespace

int main(int argc, char** argv) {
    size_t mb = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 60;
    if (argc > 2 && std::strcmp(argv[2], "unlimited") == 0) {
        g_maxElements = static_cast<size_t>(-1);
        platform::Settings::set("XmlMessage", "dMaxElements", "1000000000");
        platform::Settings::set("XmlMessage", "dMaxAttributes", "1000000000");
    }
    for (const char* which : {"list entries", "nested objects", "wide objects", "undeclared elements", "one long value"})
        for (const char* step : {"read", "read, write, logXML"}) measure(which, step, mb * 1000 * 1000);
    for (const char* step : {"read", "read, write, logXML"}) measure("2,000,000 undeclared attributes", step, 0);
    return 0;
}
