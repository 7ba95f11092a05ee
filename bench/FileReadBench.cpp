// Reading a whole small file (an information list, a composition, a preferences file) beside the
// least a read can do: open, fstat, one read of the file's size into a string, close. Each iteration
// times both back to back in CPU time of the thread; the counters give both times per iteration and
// their ratio (ours / the bare read).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "Platform/Foundation/FileIO.h"
#include "tests/support/basics/TempDir.h"

namespace {

double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool BareRead(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        ok = ::read(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
    }
    ::close(fd);
    return ok;
}

void BM_ReadWholeFile(benchmark::State& state) {
    testsupport::TempDir dir;
    const size_t size = static_cast<size_t>(state.range(0));
    dir.Write("f", std::string(size, 'x'));
    const std::string path = dir.File("f");
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        {
            std::string out;
            if (plat::ReadWholeFile(path, size_t{1} << 20, out) != plat::ReadFileResult::kOk ||
                out.size() != size)
                state.SkipWithError("read failed");
            benchmark::DoNotOptimize(out.data());
        }
        const double t1 = ThreadSeconds();
        {
            std::string out;
            if (!BareRead(path, out)) state.SkipWithError("bare read failed");
            benchmark::DoNotOptimize(out.data());
        }
        const double t2 = ThreadSeconds();
        ours += t1 - t0;
        peer += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["peer_us"] = peer / n * 1e6;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_ReadWholeFile)->Arg(1024)->Arg(16384)->Arg(200000);

}  // namespace
