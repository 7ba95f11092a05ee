#include "tests/support/peers/JackServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/basics/BackgroundCommand.h"

namespace testsupport {

namespace {

// Whether the server takes a client, asked by jack_lsp in a child process. A child that called
// libjack itself would run in a fork of this (sanitized, multithreaded) process: a lock another
// thread held at the fork stays held there, and once such a child hung in the sanitizer's thread
// registry inside jack_client_open. libjack's client thread can also fault when a client is closed
// right after it was opened (seen once under load), and a probe repeated every 50 ms while the
// server starts does that over and over: in a child that only makes this probe answer no.
bool Answers(const std::string& server) {
    const pid_t pid = fork();
    if (pid == 0) {
        GuardChild();  // each refused connection is reported; while the server starts that is expected
        // jack_lsp opens its client with JackNoStartServer: a probe never starts a server.
        execl("/usr/bin/jack_lsp", "jack_lsp", "-s", server.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// jackd keeps a machine-wide registry of eight servers. An entry outlives a server that was killed
// and is reclaimed only by a server of the same name: names unique to each test process would fill
// it for good. The tests' servers share eight names instead, each held by a lock on a file for the
// object's life (across test runs too); the fd, or -1 when all eight stayed taken for 60 s.
int TakeServerName(std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        for (unsigned i = 0; i < 8; ++i) {
            const std::string candidate = "orbilume-test-" + std::to_string((getpid() + i) % 8);
            const std::string lock = "/tmp/" + candidate + ".lock";
            const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                name = candidate;
                return fd;
            }
            close(fd);
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

JackServer::JackServer(unsigned periodFrames, LateClient late) {
    if (access("/usr/bin/jackd", X_OK) != 0) {
        fProblem = "jackd is not installed (Debian jackd2)";
        return;
    }
    fNameLock = TakeServerName(fName);
    if (fNameLock < 0) {
        fProblem = "eight JACK test servers ran for 60 s";
        return;
    }
    const char* old = std::getenv("JACK_DEFAULT_SERVER");
    fHadOldServer = old != nullptr;
    if (old) fOldServer = old;
    setenv("JACK_DEFAULT_SERVER", fName.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    fArgs = {"jackd", "--no-realtime"};
    if (late == LateClient::kWait) fArgs.insert(fArgs.end(), {"--sync", "--timeout", "10000"});
    fArgs.insert(fArgs.end(),
                 {"-n", fName, "-d", "dummy", "-r", "48000", "-p", std::to_string(periodFrames)});
    (void)Start();
}

bool JackServer::Start() {
    if (fPid > 0) return true;
    if (fArgs.empty()) return false;  // no jackd
    fProblem.clear();
    // Made before the fork: the child only execs.
    std::vector<const char*> args;
    for (const std::string& a : fArgs) args.push_back(a.c_str());
    args.push_back(nullptr);
    // A hang guard: jackd answers within a second on a quiet machine. jackd also exits at start
    // while eight other servers run on the machine (one registry holds them all, of every test run):
    // it is started again until the guard.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
        fPid = fork();
        if (fPid == 0) {
            GuardChild();
            // Ended with the test by a signal it handles: it takes its registry entry with it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execv("/usr/bin/jackd", const_cast<char* const*>(args.data()));
            _exit(127);
        }
        if (fPid < 0) {
            fProblem = "fork failed";
            return false;
        }
        bool exited = false;
        while (!exited && std::chrono::steady_clock::now() < deadline) {
            if (Answers(fName)) return true;
            int status = 0;
            exited = waitpid(fPid, &status, WNOHANG) == fPid;
            if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!exited) {
            fProblem = "jackd did not answer within 60 s";
            return false;
        }
        fPid = -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            fProblem = "jackd exited at start";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

void JackServer::Stop() {
    if (fPid <= 0) return;
    kill(fPid, SIGTERM);
    int status = 0;
    waitpid(fPid, &status, 0);
    fPid = -1;
}

std::string JackServer::ClientName(const std::string& base) {
    return base + "-" + std::to_string(getpid());
}

JackServer::~JackServer() {
    Stop();
    if (fNameLock >= 0) close(fNameLock);
    if (fHadOldServer)
        setenv("JACK_DEFAULT_SERVER", fOldServer.c_str(), 1);
    else
        unsetenv("JACK_DEFAULT_SERVER");
}

}  // namespace testsupport
