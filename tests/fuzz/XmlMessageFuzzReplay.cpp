// Plain driver of the XML message fuzz target, for any compiler (no
// libFuzzer): feeds it every file of a corpus folder, then a fixed number of
// inputs made from them by a seeded generator (bytes flipped, inserted or
// dropped, dictionary tokens inserted, pieces of two inputs spliced, cuts).
// The same seed gives the same inputs, so a failure replays exactly.
// A failed round trip aborts the process. Usage:
//   xmlmsg_fuzz_replay <corpus dir> <dictionary file> [inputs] [seed]
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The corpus files, sorted by name so that the run does not depend on the folder order.
std::vector<std::string> readCorpus(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    for (const auto& n : names) out.push_back(readFile(dir + "/" + n));
    return out;
}

// The tokens of a libFuzzer dictionary: one "quoted" token a line, with \xHH, \\ and \" escapes.
std::vector<std::string> readDictionary(const std::string& path) {
    std::vector<std::string> tokens;
    std::istringstream lines(readFile(path));
    for (std::string line; std::getline(lines, line);) {
        size_t open = line.find('"'), close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
        std::string t;
        for (size_t i = open + 1; i < close; ++i) {
            if (line[i] == '\\' && i + 1 < close) {
                if (line[i + 1] == 'x' && i + 3 < close) {
                    t += static_cast<char>(std::strtol(line.substr(i + 2, 2).c_str(), nullptr, 16));
                    i += 3;
                } else {
                    t += line[++i];
                }
            } else {
                t += line[i];
            }
        }
        tokens.push_back(t);
    }
    return tokens;
}

std::string mutate(std::string s, const std::vector<std::string>& corpus, const std::vector<std::string>& dict,
                   std::mt19937& rng) {
    auto below = [&rng](size_t n) { return n == 0 ? size_t(0) : std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    const int steps = 1 + static_cast<int>(below(4));
    for (int k = 0; k < steps; ++k) {
        switch (below(6)) {
            case 0:  // flip a byte
                if (!s.empty()) s[below(s.size())] ^= static_cast<char>(1 + below(255));
                break;
            case 1:  // insert a byte
                s.insert(s.begin() + static_cast<long>(below(s.size() + 1)), static_cast<char>(below(256)));
                break;
            case 2:  // drop a run of bytes
                if (!s.empty()) {
                    size_t at = below(s.size());
                    s.erase(at, 1 + below(std::min<size_t>(16, s.size() - at)));
                }
                break;
            case 3:  // insert a dictionary token
                if (!dict.empty()) s.insert(below(s.size() + 1), dict[below(dict.size())]);
                break;
            case 4: {  // splice: this input's head, another's tail
                const std::string& other = corpus[below(corpus.size())];
                s = s.substr(0, below(s.size() + 1)) + other.substr(below(other.size() + 1));
                break;
            }
            default:  // cut
                s.resize(below(s.size() + 1));
                break;
        }
    }
    if (s.size() > 4096) s.resize(4096);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <corpus dir> <dictionary file> [inputs] [seed]\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> corpus = readCorpus(argv[1]);
    const std::vector<std::string> dict = readDictionary(argv[2]);
    const long inputs = argc > 3 ? std::atol(argv[3]) : 2000;
    const unsigned long seed = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 42;
    if (corpus.empty()) {
        std::fprintf(stderr, "no corpus files in %s\n", argv[1]);
        return 2;
    }
    auto run = [](const std::string& s) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    for (const auto& c : corpus) run(c);
    std::mt19937 rng(seed);
    for (long i = 0; i < inputs; ++i) run(mutate(corpus[i % corpus.size()], corpus, dict, rng));
    std::printf("%zu corpus files and %ld generated inputs (seed %lu) read, written and read back\n", corpus.size(),
                inputs, seed);
    return 0;
}
