#include <benchmark/benchmark.h>

#include <string>

#include "Common/Internet/CBoundaryScanner.h"
#include "Common/Internet/CHeaderLineParser.h"

namespace {

const std::string kRequestHead =
    "Host: 127.0.0.1:51000\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8\r\n"
    "Accept-Language: en-GB,en;q=0.9\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "Authorization: Basic dXNlcjpwYXNzd29yZA==\r\n"
    "Connection: keep-alive\r\n"
    "Cache-Control: max-age=0\r\n"
    "\r\n";

void BM_HeaderLineParser(benchmark::State& state) {
    for (auto _ : state) {
        CHeaderLineParser parser;
        int lines = 0;
        for (char c : kRequestHead) lines += parser.Feed(static_cast<uint8_t>(c)) != 0;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kRequestHead.size()));
}
BENCHMARK(BM_HeaderLineParser);

void BM_BoundaryScanner(benchmark::State& state) {
    std::string body = "------formboundary7MA4YWxk\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n";
    for (int i = 0; i < 64 * 1024; ++i) body.push_back(static_cast<char>((i * 131) % 251));
    body += "\r\n------formboundary7MA4YWxk--\r\n";
    const LString boundary("----formboundary7MA4YWxk");
    for (auto _ : state) {
        CBoundaryScanner scanner(boundary);
        size_t data = 0;
        for (char c : body) data += scanner.Feed(static_cast<uint8_t>(c)) == CBoundaryScanner::kData;
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_BoundaryScanner);

}  // namespace
