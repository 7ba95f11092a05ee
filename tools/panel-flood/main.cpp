// The operator's waits on the operation panel under floods, beside a no-flood baseline of the same
// run: for each kind (silent, trickling, slow reader, guesser, session filler) a panel of its own on
// 127.0.0.1 (the form server on this process's main loop, which does nothing else), or with --port
// the panel of a running program on that port (tools/panel-flood-program starts the whole program
// for each kind and aims this at it). An operator posts a value every 200 ms with its session
// (answered on the main thread; against guessers and session fillers a new browser a second that
// logs in first), in slices that take turns: a slice without a flood, then one with the flood, as
// many rounds as asked, so both halves share the same minutes. A post that is refused or told to
// wait is tried again as a browser would (a new login after a lost session, again a second later
// after a 503) and its wait runs on until it is answered 204, or for at most 10 s. Prints one line
// per kind: polls, the longest wait and the share of waits over 1 s, with and without the flood.
//
// Bounds: every flood has a fixed number of sockets or sending threads and stops at the end of its
// slice (and after 60 s whatever happens); every request has a 10 s guard; traffic goes only to
// 127.0.0.1, from 127.0.0.0/8 source addresses. Run it inside a private network namespace, so the
// flood's sockets share nothing with the machine's: tests/support/wrappers/netns-run
// build/release/tools/panel-flood/orbilume-panel-flood [--port N [--password]] [--rounds R] [seconds
// [kind]] (seconds of each half, 1 to 60, 15 by default, split into R slices of each (1 by default);
// kind: a part of one kind's name, to measure that one alone; --password: the panel at --port asks
// for the password "stage42", which the guessers need; --stored-password prints the form the
// preferences store it in).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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
#include "Orbilume/CSources/Http/FormPassword.h"
#include "Orbilume/CSources/Http/FormServer.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/loops/InertMainLoopBase.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kLoopback = INADDR_LOOPBACK;
constexpr double kGuardSeconds = 10;
constexpr auto kFloodLimit = std::chrono::seconds(60);
const char kPassword[] = "stage42";
const char kBasicRight[] = "eDpzdGFnZTQy";  // "x:stage42"
const char kBasicWrong[] = "eDpub3Bl";      // "x:nope"

// 127.a.b.c in host order.
uint32_t Address(uint32_t b, uint32_t c) {
    return 0x7F000000u | b << 8 | c;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A socket to the panel from a source address, not yet connected when nonblocking.
int Connect(uint16_t port, uint32_t from, bool nonblocking) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_addr.s_addr = htonl(from);
    (void)bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(kLoopback);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && !nonblocking) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request on a new connection; the answer until the server closes, "" after the guard.
std::string Request(uint16_t port, uint32_t from, const std::string& request, double guard = kGuardSeconds) {
    const int fd = Connect(port, from, false);
    if (fd < 0) return {};
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    const auto end = Clock::now() + std::chrono::milliseconds(int64_t(guard * 1000));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) != 1) break;
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    close(fd);
    return out;
}

std::string CookieOf(const std::string& answer) {
    const size_t at = answer.find("panelsid=");
    return at == std::string::npos ? std::string() : answer.substr(at, answer.find(';', at) - at);
}

// The main loop of this process, turned by hand.
class Loop {
public:
    LAsyncMainLoop* Async() { return &fLoop; }
    // Turns the loop until done.
    void RunUntil(const std::function<bool()>& done) {
        while (!done()) {
            plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.002, false);
            fBase.IdlePass();
        }
    }

private:
    LHandler fRoot{nullptr};
    testsupport::InertMainLoopBase fBase{&fRoot};
    LAsyncMainLoop fLoop;
};

enum class Kind { kSilent, kTrickling, kSlowReader, kGuesser, kSessionFiller };
const char* Name(Kind k) {
    switch (k) {
        case Kind::kSilent:
            return "silent";
        case Kind::kTrickling:
            return "trickling";
        case Kind::kSlowReader:
            return "slow reader";
        case Kind::kGuesser:
            return "guesser";
        case Kind::kSessionFiller:
            return "session filler";
    }
    return "";
}

// A flood on threads of its own until Stop (or kFloodLimit).
class Flood {
public:
    Flood(Kind kind, uint16_t port) : fKind(kind), fPort(port) {
        switch (kind) {
            case Kind::kSilent:
            case Kind::kTrickling:
            case Kind::kSlowReader:
                fThreads.emplace_back([this] { Sockets(); });
                break;
            case Kind::kGuesser:
            case Kind::kSessionFiller:
                for (uint32_t w = 0; w < 4; ++w) fThreads.emplace_back([this, w] { Requests(w); });
                break;
        }
    }
    ~Flood() { Stop(); }
    void Stop() {
        fStop = true;
        for (std::thread& t : fThreads)
            if (t.joinable()) t.join();
    }
    uint64_t Sent() const { return fSent; }

private:
    bool Running() const { return !fStop && Clock::now() - fStart < kFloodLimit; }

    // Silent and trickling: 200 sockets from 50 addresses that connect again when closed. Slow
    // readers: 64 from 2 addresses that pipeline 8 downloads each and never read.
    void Sockets() {
        const bool slow = fKind == Kind::kSlowReader;
        const size_t count = slow ? 64 : 200;
        const uint32_t addresses = slow ? 2 : 50;
        std::vector<int> fds(count, -1);
        std::string pipelined;
        for (int i = 0; i < 8; ++i) pipelined += "GET /big.bin HTTP/1.1\r\n\r\n";
        auto open = [&](size_t i) {
            if (fds[i] >= 0) close(fds[i]);
            fds[i] = Connect(fPort, Address(5, 1 + uint32_t(i) % addresses), !slow);
            ++fSent;
            if (!slow || fds[i] < 0) return;
            const int small = 4096;
            (void)setsockopt(fds[i], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            (void)!send(fds[i], pipelined.data(), pipelined.size(), MSG_NOSIGNAL);
        };
        for (size_t i = 0; i < count; ++i) open(i);
        auto nextByte = Clock::now();
        while (Running()) {
            std::vector<pollfd> polls;
            for (int fd : fds) polls.push_back(pollfd{fd, short(slow ? POLLRDHUP : POLLIN), 0});
            (void)poll(polls.data(), polls.size(), 20);
            for (size_t i = 0; i < polls.size(); ++i) {
                if (fds[i] < 0) {
                    open(i);
                    continue;
                }
                if (!(polls[i].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) continue;
                char buf[512];
                if (slow || recv(fds[i], buf, sizeof buf, 0) <= 0) open(i);  // closed: again at once
            }
            if (fKind == Kind::kTrickling && Clock::now() >= nextByte) {
                nextByte += std::chrono::milliseconds(200);
                for (int fd : fds) (void)!send(fd, "G", 1, MSG_NOSIGNAL);
            }
        }
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }

    // Guessers: wrong passwords from 1,000 addresses. Session fillers: a page from 1,000 addresses,
    // its cookie sent back once.
    void Requests(uint32_t w) {
        for (uint32_t i = 0; Running(); ++i) {
            const uint32_t n = (i * 4 + w) % 1000;
            const uint32_t from = Address(10 + n / 250, 1 + n % 250);
            if (fKind == Kind::kGuesser) {
                (void)Request(fPort, from,
                              std::string("GET /index.html HTTP/1.0\r\nAuthorization: Basic ") + kBasicWrong +
                                  "\r\n\r\n");
            } else {
                const std::string cookie = CookieOf(Request(fPort, from, "GET /index.html HTTP/1.0\r\n\r\n"));
                if (!cookie.empty())
                    (void)Request(fPort, from, "GET /index.html HTTP/1.0\r\nCookie: " + cookie + "\r\n\r\n");
            }
            ++fSent;
        }
    }

    Kind fKind;
    uint16_t fPort;
    Clock::time_point fStart = Clock::now();
    std::atomic<bool> fStop{false};
    std::atomic<uint64_t> fSent{0};
    std::vector<std::thread> fThreads;
};

struct Waits {
    std::vector<double> seconds;
    int unanswered = 0;
    double Longest() const { return seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end()); }
    double Median() const {
        if (seconds.empty()) return 0;
        std::vector<double> sorted = seconds;
        std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(sorted.size() / 2), sorted.end());
        return sorted[sorted.size() / 2];
    }
    void Add(const Waits& other) {
        seconds.insert(seconds.end(), other.seconds.begin(), other.seconds.end());
        unanswered += other.unanswered;
    }
    double OverOneSecond() const {
        if (seconds.empty()) return 0;
        return 100.0 * double(std::count_if(seconds.begin(), seconds.end(), [](double s) { return s > 1; })) /
               double(seconds.size());
    }
};

// The operator: a browser at 127.0.2.2 that logs in (with the password when there is one) and posts
// a value every 200 ms for the given time. A fresh one logs in anew for every post, one a second (a
// new browser: what guessers and session fillers stand in the way of).
class Operator {
public:
    Operator(uint16_t port, bool password, bool fresh) : fPort(port), fPassword(password), fFresh(fresh) {}

    Waits Poll(double seconds) {
        Waits waits;
        const auto end = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
        while (Clock::now() < end) {
            const auto start = Clock::now();
            if (fFresh) fCookie.clear();
            bool done = false;
            while (!done && Seconds(Clock::now() - start) < kGuardSeconds) {
                if (fCookie.empty()) LogIn();
                const std::string out =
                    Request(fPort, kFrom,
                            "POST /.Osceq HTTP/1.1\r\nConnection: close\r\nCookie: " + fCookie +
                                "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\n"
                                "Content-Length: 9\r\n\r\n/gain=0.5",
                            kGuardSeconds - Seconds(Clock::now() - start));
                done = out.rfind("HTTP/1.1 204", 0) == 0;
                if (done) break;
                if (out.rfind("HTTP/1.1 401", 0) == 0 || out.rfind("HTTP/1.1 403", 0) == 0) fCookie.clear();
                if (out.rfind("HTTP/1.1 503", 0) == 0) std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            if (done)
                waits.seconds.push_back(Seconds(Clock::now() - start));
            else
                ++waits.unanswered;
            // A new browser a second (the budget keeps 2 checks a second for such logins).
            std::this_thread::sleep_for(std::chrono::milliseconds(fFresh ? 1000 : 200));
        }
        return waits;
    }

private:
    void LogIn() {
        std::string request = "GET /index.html HTTP/1.0\r\n";
        if (fPassword) request += std::string("Authorization: Basic ") + kBasicRight + "\r\n";
        const std::string out = Request(fPort, kFrom, request + "\r\n");
        fCookie = CookieOf(out);
        if (fCookie.empty() && out.rfind("HTTP/1.1 503", 0) == 0)
            std::this_thread::sleep_for(std::chrono::seconds(1));  // the page reloads itself
    }

    static constexpr uint32_t kFrom = 0x7F000202u;
    uint16_t fPort;
    bool fPassword;
    bool fFresh;
    std::string fCookie;
};

// What the operator met in the slices without and with the flood.
struct Outcome {
    Waits calm, flooded;
    uint64_t sent = 0;
};

// The slices in turn: rounds of a calm one and a flooded one, each seconds / rounds long.
Outcome Slices(Kind kind, uint16_t port, bool password, double seconds, int rounds,
               std::atomic<bool>& flooding) {
    Operator op(port, password, kind == Kind::kGuesser || kind == Kind::kSessionFiller);
    Outcome out;
    const double slice = seconds / rounds;
    for (int r = 0; r < rounds; ++r) {
        out.calm.Add(op.Poll(slice));
        Flood flood(kind, port);
        flooding = true;
        out.flooded.Add(op.Poll(slice));
        flooding = false;
        flood.Stop();
        out.sent += flood.Sent();
    }
    return out;
}

void Print(Kind kind, const Outcome& o, const std::string& held) {
    std::printf(
        "%-15s no flood: %3zu polls, median %5.0f ms, longest %6.0f ms, %5.1f %% over 1 s, %d unanswered | "
        "flood: %3zu polls, median %5.0f ms, longest %6.0f ms, %5.1f %% over 1 s, %d unanswered (%llu flood "
        "connections or requests%s)\n",
        Name(kind), o.calm.seconds.size(), 1000 * o.calm.Median(), 1000 * o.calm.Longest(),
        o.calm.OverOneSecond(), o.calm.unanswered, o.flooded.seconds.size(), 1000 * o.flooded.Median(),
        1000 * o.flooded.Longest(), o.flooded.OverOneSecond(), o.flooded.unanswered,
        static_cast<unsigned long long>(o.sent), held.c_str());
    std::fflush(stdout);
}

// A panel of this process's own for the kind.
void Measure(Kind kind, double seconds, int rounds, const std::string& root) {
    Loop loop;
    FormServerSettings settings;
    settings.root = root;
    const bool password = kind == Kind::kGuesser;
    if (password) settings.pass = FormPassword::Store(kPassword);
    auto server = std::make_unique<CFormServer>(loop.Async(), nullptr, nullptr, settings);
    if (server->Listen(0, kLoopback) != 0) {
        std::printf("%s: cannot listen on 127.0.0.1\n", Name(kind));
        return;
    }
    const uint16_t port = uint16_t(server->Port());
    Outcome outcome;
    uint32_t held = 0;  // most connections of the panel while flooded
    std::atomic<bool> done{false}, flooding{false};
    std::thread run([&] {
        outcome = Slices(kind, port, password, seconds, rounds, flooding);
        done = true;
    });
    loop.RunUntil([&] {
        if (flooding) held = std::max(held, server->ConnectionCount());
        return done.load();
    });
    run.join();
    Print(kind, outcome, ", " + std::to_string(held) + " connections at most");
    server.reset();
    loop.RunUntil([start = Clock::now()] { return Clock::now() - start > std::chrono::milliseconds(20); });
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;  // a running program's panel; 0: one of our own for each kind
    bool password = false;
    int rounds = 1;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--port" && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::clamp(std::atoi(argv[++i]), 1, 20);
        else if (a == "--password")
            password = true;
        else if (a == "--stored-password") {
            // The preferences' form of the password, for a program started to be measured.
            std::printf("%s\n", FormPassword::Store(kPassword).c_str());
            return 0;
        } else
            rest.push_back(a);
    }
    const double seconds = !rest.empty() ? std::clamp(std::atof(rest[0].c_str()), 1.0, 60.0) : 15.0;
    const std::string only = rest.size() > 1 ? rest[1] : "";
    const auto chosen = [&](Kind kind) {
        return only.empty() || std::string(Name(kind)).find(only) != std::string::npos;
    };
    const Kind kinds[] = {Kind::kSilent, Kind::kTrickling, Kind::kSlowReader, Kind::kGuesser,
                          Kind::kSessionFiller};
    if (port > 0 && port < 65536) {
        // The panel's root holds index.html and big.bin (the slow readers' download).
        for (Kind kind : kinds) {
            if (!chosen(kind)) continue;
            if (kind == Kind::kGuesser && !password) {
                std::printf(
                    "%-15s (skipped: the panel has no password; give --password when it asks for one)\n",
                    Name(kind));
                continue;
            }
            std::atomic<bool> flooding{false};
            Print(kind, Slices(kind, uint16_t(port), password, seconds, rounds, flooding), "");
        }
        return 0;
    }
    char folder[] = "/tmp/panel-flood-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string root = folder;
    std::ofstream(root + "/index.html") << "<!DOCTYPE html><html><body>panel</body></html>\n";
    {
        std::ofstream big(root + "/big.bin", std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 2; ++i) big << block;
    }
    for (Kind kind : kinds)
        if (chosen(kind)) Measure(kind, seconds, rounds, root);
    (void)!std::system(("rm -rf '" + root + "'").c_str());
    return 0;
}
