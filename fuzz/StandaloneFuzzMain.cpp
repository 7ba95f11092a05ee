// Replays a corpus folder through one target's entry point, then a bounded number of deterministic
// mutations of each entry (bit flips, truncations, splices, byte runs). Used where libFuzzer is absent:
// every target is linked into the one program, each entry point renamed after its target.
//   orbilume-fuzz <Name> fuzz/corpus/<Name>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// The targets linked in: a table the build writes (fuzz/CMakeLists.txt).
struct FuzzTarget {
    // Matched exactly, case included, against the first program argument.
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};
// A const at namespace scope is local to its source file unless declared extern, so the defining
// file needs extern as well for these names to link.
extern const FuzzTarget kFuzzTargets[];
extern const size_t kFuzzTargetCount;

namespace {

using Bytes = std::vector<uint8_t>;

// Empty input arrives as a null pointer with size 0, so every target must cope with that pair. The
// target's return value is ignored; a failure shows by ending the process.
void Run(const FuzzTarget& target, const Bytes& b) {
    target.run(b.empty() ? nullptr : b.data(), b.size());
}

// Applies one to four random steps to a copy, each working on the result of the one before. The
// corpus must hold at least one entry, since its size is used as a divisor.
Bytes Mutate(const Bytes& in, const std::vector<Bytes>& corpus, std::mt19937& rng) {
    Bytes b = in;
    int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 6) {
            case 0:
                if (!b.empty()) b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                // The new length is below the old one, so at least one byte goes and the result
                // may be empty.
                if (!b.empty()) b.resize(rng() % b.size());
                break;
            case 2: {
                const Bytes& other = corpus[rng() % corpus.size()];
                if (other.empty()) break;
                size_t from = rng() % other.size();
                size_t at = b.empty() ? 0 : rng() % b.size();
                // Inserts the tail of a corpus entry before an existing byte. The source is never
                // b itself, even when the same entry is picked, because b is a copy.
                b.insert(b.begin() + static_cast<long>(at), other.begin() + static_cast<long>(from),
                         other.end());
                break;
            }
            case 3: {
                static const uint8_t special[] = {0,   0xFF, '<',  '>', '"',  '\'', '&',
                                                  ';', '\r', '\n', '/', 0x80, 0xC0};
                // The extra 1 allows a position at the very end, so a run can also be appended.
                size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
                b.insert(b.begin() + static_cast<long>(at), rng() % 64 + 1, special[rng() % sizeof(special)]);
                break;
            }
            case 4:
                if (b.size() > 1) {
                    // n stays below the distance to the end, so the last byte survives: with 10
                    // bytes and a = 4, n is at most 5 and bytes 4 to 8 can go.
                    size_t a = rng() % b.size(), n = rng() % (b.size() - a);
                    b.erase(b.begin() + static_cast<long>(a), b.begin() + static_cast<long>(a + n));
                }
                break;
            default:
                if (!b.empty()) b[rng() % b.size()] = static_cast<uint8_t>(rng());
                break;
        }
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    const FuzzTarget* target = nullptr;
    for (size_t i = 0; i < kFuzzTargetCount; ++i)
        if (argc > 1 && std::strcmp(argv[1], kFuzzTargets[i].name) == 0) target = &kFuzzTargets[i];
    if (!target) {
        std::fprintf(stderr, "usage: %s <target> [corpus folder]\ntargets:", argv[0]);
        for (size_t i = 0; i < kFuzzTargetCount; ++i) std::fprintf(stderr, " %s", kFuzzTargets[i].name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::vector<Bytes> corpus;
    // Without a folder, or with a path that is not one, the run goes on with the empty entry
    // alone.
    if (argc > 2 && std::filesystem::is_directory(argv[2])) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
            std::ifstream in(entry.path(), std::ios::binary);
            corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // Makes sure that empty input is tried and that Mutate has an entry to pick from.
    corpus.emplace_back();
    const char* env = std::getenv("FUZZ_MUTATIONS");
    // Text that is not a number gives 0, which replays the corpus without mutations; a negative
    // count does the same.
    long perEntry = env ? std::strtol(env, nullptr, 10) : 2000;
    // One generator with a fixed seed serves all entries in turn, so adding an entry or changing
    // the count shifts the mutations of those after it.
    std::mt19937 rng(12345);
    // All entries run unchanged before the first mutation, so a failure on a stored input shows up
    // first.
    for (const Bytes& b : corpus) Run(*target, b);
    for (const Bytes& b : corpus)
        for (long i = 0; i < perEntry; ++i) Run(*target, Mutate(b, corpus, rng));
    std::printf("replayed %zu inputs and %ld mutations each\n", corpus.size(), perEntry);
    return 0;
}
