// The mounted volumes as every file specification's path conversion asks for them, beside the raw
// read each call used to make: open, read and parse the kernel's mount table, then close it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "Platform/Foundation/Volumes.h"

namespace {

void BM_MountedVolumes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(plat::MountedVolumes());
}
BENCHMARK(BM_MountedVolumes);

void BM_MountTableReadEachCall(benchmark::State& state) {
    for (auto _ : state) {
        const int fd = open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
        std::string text;
        char buf[8192];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        close(fd);
        benchmark::DoNotOptimize(plat::ParseMountTable(text));
    }
}
BENCHMARK(BM_MountTableReadEachCall);

}  // namespace
