// The HTTP server beside lighttpd, both on 127.0.0.1 with a kernel-chosen port, in the same run:
// wrk with 16 keep-alive connections for 10 s on a 16 KiB file, alone and while the main loop
// does a frame's work (8 ms of every 16.7 ms, as a program rendering on the main thread; lighttpd
// is measured while the same loop runs), served by the panel (files on its server thread) and by
// a server that routes on the main loop (as the panel did before it had a thread), and a 100 MiB multipart
// upload with curl (to "/.Osceq", which stores the file; lighttpd hands the body to a CGI script that writes
// it to disk). Counters: requests per second (or seconds per upload) of both and the ratio ours / lighttpd.
// Skips with the reason when wrk, curl or lighttpd is missing. Last, without a peer: the panel's
// rate for a browser with a session alone and while strangers without one ask for pages, and the
// panel with a password under a guessing flood (passwords checked, the main loop's longest turn).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Orbilume/CSources/Http/FormPostHandlers.h"
#include "Orbilume/CSources/Http/FormServer.h"
#include "Orbilume/CSources/Http/HttpServer.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/loops/InertMainLoopBase.h"
#include "tests/support/loops/NetTestLoop.h"

extern char** environ;

namespace {

constexpr uint32_t kLoopback = INADDR_LOOPBACK;

bool HaveProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

struct Folder {
    std::string path;
    Folder() {
        char t[] = "/tmp/httpbench-XXXXXX";
        path = mkdtemp(t);
    }
    ~Folder() { (void)!std::system(("rm -rf '" + path + "'").c_str()); }
};

class Loop {
public:
    LAsyncMainLoop* Get() { return &fLoop; }
    void IdlePass() { fBase.IdlePass(); }
    // Turns the main loop while work runs on a thread; with frameMs, a frame of that much work
    // every 16.7 ms between the turns.
    void RunWhile(const std::function<void()>& work, double frameMs = 0) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            work();
            done = true;
        });
        using Clock = std::chrono::steady_clock;
        auto nextFrame = Clock::now();
        while (!done) {
            plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, frameMs > 0 ? 0.001 : 0.002, false);
            fBase.IdlePass();
            if (frameMs > 0 && Clock::now() >= nextFrame) {
                nextFrame += std::chrono::microseconds(16667);
                const auto end = Clock::now() + std::chrono::microseconds(int64_t(frameMs * 1000));
                while (Clock::now() < end) {
                }
            }
        }
        t.join();
    }

private:
    using Base = testsupport::InertMainLoopBase;
    LHandler fRoot{nullptr};
    Base fBase{&fRoot};
    LAsyncMainLoop fLoop;
};

class FileServer : public HttpServer {
public:
    FileServer(LAsyncLoop* loop, const std::string& root)
        : HttpServer(loop), fRoot(root), fOsceq(root, nullptr, nullptr) {
        AddPostHandler(&fOsceq);
    }
    bool Route(const std::string& path, std::unique_ptr<HttpBodySource>* body, std::string&,
               HttpConnection&) override {
        if (path.find("..") != std::string::npos) return false;
        body->reset(HttpFileBody::Open(fRoot + path));
        return bool(*body);
    }

private:
    std::string fRoot;
    OsceqPostHandler fOsceq;
};

// lighttpd in the foreground on 127.0.0.1:port serving root, with up.cgi taking uploads.
class Lighttpd {
public:
    Lighttpd(const std::string& root, uint16_t port) {
        const std::string conf = root + "/lighttpd.conf";
        std::ofstream(conf) << "server.document-root = \"" << root << "/www\"\n"
                            << "server.bind = \"127.0.0.1\"\nserver.port = " << port << "\n"
                            << "server.upload-dirs = (\"" << root << "\")\n"
                            << "server.max-request-size = 2097152\n"
                            << "server.modules += (\"mod_cgi\")\ncgi.assign = (\".cgi\" => \"/bin/sh\")\n"
                            << "server.errorlog = \"" << root << "/error.log\"\n";
        std::ofstream(root + "/www/up.cgi") << "cat > \"" << root << "/www/Upload/up.bin\"\n"
                                            << "printf 'Status: 204\\r\\n\\r\\n'\n";
        const char* argv[] = {"lighttpd", "-D", "-f", conf.c_str(), nullptr};
        if (posix_spawnp(&fPid, "lighttpd", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            fPid = -1;
        // Ready once it accepts.
        for (int i = 0; i < 200 && fPid > 0; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(kLoopback);
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(fd);
            if (up) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Lighttpd() {
        if (fPid <= 0) return;
        kill(fPid, SIGTERM);
        int status;
        waitpid(fPid, &status, 0);
    }
    bool Running() const { return fPid > 0; }

private:
    pid_t fPid = -1;
};

// Requests per second from wrk's report; 0 when it reported errors.
double WrkRate(const std::string& report, std::string& error) {
    if (report.find("Non-2xx") != std::string::npos || report.find("Socket errors") != std::string::npos) {
        error = report;
        return 0;
    }
    const size_t at = report.find("Requests/sec:");
    return at == std::string::npos ? 0 : std::atof(report.c_str() + at + 13);
}

std::string Wrk(uint16_t port) {
    return Output("wrk -t2 -c16 -d10s http://127.0.0.1:" + std::to_string(port) + "/file.bin 2>&1");
}

void Setup(const Folder& f) {
    (void)!std::system(("mkdir -p '" + f.path + "/www/Upload'").c_str());
    std::ofstream(f.path + "/www/file.bin") << std::string(16384, 'x');
}

// state.range(0): the milliseconds of frame work per 16.7 ms (0: none); state.range(1): 1 the
// panel, 0 the server routing on the main loop.
void BM_HttpFileBesideLighttpd(benchmark::State& state) {
    if (!HaveProgram("wrk") || !HaveProgram("lighttpd")) {
        state.SkipWithError("wrk or lighttpd is not installed (scripts/setup installs both)");
        return;
    }
    const double frameMs = double(state.range(0));
    Folder folder;
    Setup(folder);
    Loop loop;
    std::unique_ptr<HttpServer> server;
    if (state.range(1)) {
        FormServerSettings settings;
        settings.root = folder.path + "/www";
        server = std::make_unique<CFormServer>(loop.Get(), nullptr, nullptr, settings);
    } else {
        server = std::make_unique<FileServer>(loop.Get(), folder.path + "/www");
    }
    const uint16_t peerPort = nettest::FreeTcpPort();
    Lighttpd peer(folder.path, peerPort);
    if (server->Listen(0, kLoopback) != 0 || !peer.Running()) {
        state.SkipWithError("cannot start both servers on 127.0.0.1");
        return;
    }
    std::string ours, theirs;
    for (auto _ : state) {
        loop.RunWhile([&] { ours = Wrk(uint16_t(server->Port())); }, frameMs);
        loop.RunWhile([&] { theirs = Wrk(peerPort); }, frameMs);
    }
    std::string error;
    const double oursRate = WrkRate(ours, error), theirRate = WrkRate(theirs, error);
    if (!error.empty() || oursRate <= 0 || theirRate <= 0) {
        state.SkipWithError(("wrk reported errors: " + error + ours + theirs).c_str());
        return;
    }
    state.counters["ours_rps"] = oursRate;
    state.counters["lighttpd_rps"] = theirRate;
    state.counters["ratio"] = oursRate / theirRate;
}
BENCHMARK(BM_HttpFileBesideLighttpd)
    ->ArgNames({"frame_ms", "panel"})
    ->ArgsProduct({{0, 8}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// "<http code> <seconds>" of one curl upload of the file as a multipart part.
std::string Upload(const std::string& file, const std::string& url) {
    return Output("curl -s --noproxy '*' -H 'Expect:' -o /dev/null -w '%{http_code} %{time_total}' -F '/f=@" +
                  file + ";filename=big.bin' " + url);
}

void BM_HttpUploadBesideLighttpd(benchmark::State& state) {
    if (!HaveProgram("curl") || !HaveProgram("lighttpd")) {
        state.SkipWithError("curl or lighttpd is not installed (scripts/setup installs both)");
        return;
    }
    Folder folder;
    Setup(folder);
    const std::string big = folder.path + "/big.bin";
    {
        std::ofstream out(big, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131 + (i >> 9));
        for (int i = 0; i < 100; ++i) out << block;
    }
    Loop loop;
    FileServer server(loop.Get(), folder.path + "/www");
    const uint16_t peerPort = nettest::FreeTcpPort();
    Lighttpd peer(folder.path, peerPort);
    if (server.Listen(0, kLoopback) != 0 || !peer.Running()) {
        state.SkipWithError("cannot start both servers on 127.0.0.1");
        return;
    }
    std::string ours, theirs;
    for (auto _ : state) {
        loop.RunWhile(
            [&] { ours = Upload(big, "http://127.0.0.1:" + std::to_string(server.Port()) + "/.Osceq"); });
        theirs = Upload(big, "http://127.0.0.1:" + std::to_string(peerPort) + "/up.cgi");
    }
    if (ours.compare(0, 3, "204") != 0 || theirs.compare(0, 3, "204") != 0) {
        state.SkipWithError(("an upload failed: ours " + ours + ", lighttpd " + theirs).c_str());
        return;
    }
    const double oursS = std::atof(ours.c_str() + 4), theirS = std::atof(theirs.c_str() + 4);
    state.counters["ours_s"] = oursS;
    state.counters["lighttpd_s"] = theirS;
    // Above 1: faster than lighttpd.
    state.counters["speed_ratio"] = oursS > 0 ? theirS / oursS : 0;
}
BENCHMARK(BM_HttpUploadBesideLighttpd)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Eight clients guess passwords from 1000 addresses for 5 s while the loop turns: the checks
// made, the guesses answered, and the longest turn of the main loop (what an OSC scene recall
// waits at most).
void BM_HttpGuessingFlood(benchmark::State& state) {
    Folder folder;
    Setup(folder);
    Loop loop;
    FormServerSettings settings;
    settings.root = folder.path + "/www";
    settings.pass = FormPassword::Store("stage42");
    CFormServer server(loop.Get(), nullptr, nullptr, settings);
    if (server.Listen(0, kLoopback) != 0) {
        state.SkipWithError("cannot listen on 127.0.0.1");
        return;
    }
    const uint16_t port = uint16_t(server.Port());
    std::atomic<int> guesses{0};
    double longestMs = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> flood;
        for (uint32_t w = 0; w < 8; ++w)
            flood.emplace_back([&, w] {
                for (uint32_t i = 0; !stop; ++i) {
                    const uint32_t n = (i * 8 + w) % 1000;  // 127.0.1.1 to 127.0.4.250
                    const uint32_t from = (kLoopback & 0xFFFF0000u) | (1 + n / 250) << 8 | (1 + n % 250);
                    (void)nettest::RequestFrom(
                        port, from, "GET /file.bin HTTP/1.0\r\nAuthorization: Basic eDpub3Bl\r\n\r\n");
                    ++guesses;
                }
            });
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::seconds(5);
        auto last = Clock::now();
        while (Clock::now() < end) {
            plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.002, true);
            loop.IdlePass();
            const auto now = Clock::now();
            longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
        stop = true;
        loop.RunWhile([&] {
            for (auto& f : flood) f.join();
        });
    }
    state.counters["guesses"] = guesses.load();
    state.counters["checked"] = server.Access().Verifications();
    state.counters["longest_turn_ms"] = longestMs;
}
BENCHMARK(BM_HttpGuessingFlood)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// wrk with the operator's session cookie on a page of the panel (no password) for 5 s, alone and
// while four clients without a cookie ask for the page from 1000 addresses: requests per second
// of both and their ratio (every one of the flood opens a session where the table has room).
void BM_HttpSessionUnderStrangers(benchmark::State& state) {
    if (!HaveProgram("wrk")) {
        state.SkipWithError("wrk is not installed (scripts/setup installs it)");
        return;
    }
    Folder folder;
    Setup(folder);
    std::ofstream(folder.path + "/www/index.html") << "<p>home</p>";
    Loop loop;
    FormServerSettings settings;
    settings.root = folder.path + "/www";
    CFormServer server(loop.Get(), nullptr, nullptr, settings);
    if (server.Listen(0, kLoopback) != 0) {
        state.SkipWithError("cannot listen on 127.0.0.1");
        return;
    }
    const uint16_t port = uint16_t(server.Port());
    std::string first;
    loop.RunWhile([&] { first = nettest::RequestFrom(port, kLoopback, "GET /index.html HTTP/1.0\r\n\r\n"); });
    const size_t at = first.find("panelsid=");
    if (at == std::string::npos) {
        state.SkipWithError(("no session: " + first).c_str());
        return;
    }
    const std::string cookie = first.substr(at, first.find(';', at) - at);
    const std::string wrk = "wrk -t2 -c16 -d5s -H 'Cookie: " + cookie +
                            "' http://127.0.0.1:" + std::to_string(port) + "/index.html 2>&1";
    std::string alone, flooded;
    std::atomic<int> strangers{0};
    for (auto _ : state) {
        loop.RunWhile([&] { alone = Output(wrk); });
        std::atomic<bool> stop{false};
        std::vector<std::thread> flood;
        for (uint32_t w = 0; w < 4; ++w)
            flood.emplace_back([&, w] {
                for (uint32_t i = 0; !stop; ++i) {
                    const uint32_t n = (i * 4 + w) % 1000;
                    const uint32_t from = (kLoopback & 0xFFFF0000u) | (1 + n / 250) << 8 | (1 + n % 250);
                    (void)nettest::RequestFrom(port, from, "GET /index.html HTTP/1.0\r\n\r\n");
                    ++strangers;
                }
            });
        loop.RunWhile([&] {
            flooded = Output(wrk);
            stop = true;
            for (auto& f : flood) f.join();
        });
    }
    // Keep-alive connections closed to make room for strangers count as read errors; wrk opens
    // them again, as a browser does. Answers other than 200 fail the run.
    auto rate = [](const std::string& report) {
        const size_t at = report.find("Requests/sec:");
        return report.find("Non-2xx") != std::string::npos || at == std::string::npos
                   ? 0.0
                   : std::atof(report.c_str() + at + 13);
    };
    auto readErrors = [](const std::string& report) {
        const size_t at = report.find("read ", report.find("Socket errors"));
        return report.find("Socket errors") == std::string::npos || at == std::string::npos
                   ? 0.0
                   : std::atof(report.c_str() + at + 5);
    };
    const double aloneRate = rate(alone), floodedRate = rate(flooded);
    if (aloneRate <= 0 || floodedRate <= 0) {
        state.SkipWithError(("wrk reported errors: " + alone + flooded).c_str());
        return;
    }
    state.counters["closed_for_strangers"] = readErrors(flooded);
    state.counters["alone_rps"] = aloneRate;
    state.counters["flooded_rps"] = floodedRate;
    state.counters["ratio"] = floodedRate / aloneRate;
    state.counters["strangers"] = strangers.load();
}
BENCHMARK(BM_HttpSessionUnderStrangers)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
