#include "tests/support/peers/JackServer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

void Silent(const char*) {}

// Whether the server takes a client, asked from a child process: libjack's client thread can
// fault when a client is closed right after it was opened (seen once under load, at 0x143 in
// the thread libjack starts), and a probe repeated every 50 ms while the server starts does that
// over and over. A child that faults only makes this probe answer no. libjack reports each
// refused connection on stderr; while the server starts that is expected.
bool Answers() {
    const pid_t pid = fork();
    if (pid == 0) {
        jack_set_error_function(Silent);
        jack_status_t status{};
        jack_client_t* c = jack_client_open("orbilume-probe", JackNoStartServer, &status);
        if (c) jack_client_close(c);
        _exit(c ? 0 : 1);  // no exit handlers: the leak check is the test process's own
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

}  // namespace

JackServer::JackServer(unsigned periodFrames, LateClient late) {
    if (access("/usr/bin/jackd", X_OK) != 0) {
        fProblem = "jackd is not installed (Debian jackd2)";
        return;
    }
    fName = "orbilume-test-" + std::to_string(getpid());
    const char* old = std::getenv("JACK_DEFAULT_SERVER");
    fHadOldServer = old != nullptr;
    if (old) fOldServer = old;
    setenv("JACK_DEFAULT_SERVER", fName.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    const std::string period = std::to_string(periodFrames);
    // Made before the fork: the child only execs.
    std::vector<const char*> args = {"jackd", "--no-realtime"};
    if (late == LateClient::kWait) args.insert(args.end(), {"--sync", "--timeout", "10000"});
    args.insert(args.end(),
                {"-n", fName.c_str(), "-d", "dummy", "-r", "48000", "-p", period.c_str(), nullptr});
    fPid = fork();
    if (fPid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execv("/usr/bin/jackd", const_cast<char* const*>(args.data()));
        _exit(127);
    }
    if (fPid < 0) {
        fProblem = "fork failed";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Answers()) return;
        int status = 0;
        if (waitpid(fPid, &status, WNOHANG) == fPid) {
            fPid = -1;
            fProblem = "jackd exited at start";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    fProblem = "jackd did not answer within 10 s";
}

JackServer::~JackServer() {
    if (fPid > 0) {
        kill(fPid, SIGTERM);
        int status = 0;
        waitpid(fPid, &status, 0);
    }
    if (fHadOldServer)
        setenv("JACK_DEFAULT_SERVER", fOldServer.c_str(), 1);
    else
        unsetenv("JACK_DEFAULT_SERVER");
}

}  // namespace testsupport
