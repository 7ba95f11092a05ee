#include "Platform/Foundation/URLOpener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "Platform/Foundation/RunLoop.h"

extern char** environ;

namespace plat {
namespace {

std::mutex gOpenerMutex;
std::string gProgram = "xdg-open";
URLOpenerFunction gFunction = nullptr;
void* gContext = nullptr;

// A started opener: its exit is seen through a process descriptor on the main loop, which reaps it.
struct OpenerWatch {
    pid_t pid = -1;
    int fd = -1;
    OpenerFinished finished = nullptr;
    void* context = nullptr;
    Ref<FdSource> source;
};

void OpenerEnded(FdSource* source, int fd, uint32_t /*ready*/, void* info) {
    auto* watch = static_cast<OpenerWatch*>(info);
    int status = 0;
    const pid_t reaped = waitpid(watch->pid, &status, WNOHANG);
    if (reaped == 0 || (reaped < 0 && errno == EINTR)) return;
    source->Invalidate();
    close(fd);
    const bool ok = reaped == watch->pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (watch->finished) watch->finished(ok, watch->context);
    delete watch;
}

// The opener as a child of its own (the URL an argument, never shell text), its output and input
// on /dev/null; its exit is watched without blocking the caller.
bool Spawn(const std::string& program, const std::string& url, OpenerFinished finished, void* context) {
    const char* argv[] = {program.c_str(), url.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    // Fails when the program is not found or can't be run.
    const int failed =
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return false;
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        // No process descriptors: a thread reaps it, and the exit goes unreported.
        std::thread([pid] { (void)waitpid(pid, nullptr, 0); }).detach();
        return true;
    }
    auto* watch = new OpenerWatch{pid, fd, finished, context, nullptr};
    watch->source = FdSource::Create(fd, FdSource::kReadable, &OpenerEnded, watch);
    if (!RunLoop::Main()->AddFdSource(watch->source.get(), kRunLoopCommonModes)) {
        close(fd);
        std::thread([pid] { (void)waitpid(pid, nullptr, 0); }).detach();
        delete watch;
    }
    return true;
}

}  // namespace

bool OpenURL(const std::string& url, OpenerFinished finished, void* context) {
    std::string program;
    URLOpenerFunction function;
    void* functionContext;
    {
        std::lock_guard<std::mutex> lock(gOpenerMutex);
        program = gProgram;
        function = gFunction;
        functionContext = gContext;
    }
    if (function) {
        const bool ok = function(url, functionContext);
        if (ok && finished) finished(true, context);
        return ok;
    }
    // The opener would read a leading "-" as an option of its own; no URL starts so.
    if (url.empty() || url[0] == '-') return false;
    return Spawn(program, url, finished, context);
}

void SetURLOpenerProgram(const std::string& program) {
    std::lock_guard<std::mutex> lock(gOpenerMutex);
    gProgram = program.empty() ? std::string("xdg-open") : program;
}

void SetURLOpenerFunction(URLOpenerFunction function, void* context) {
    std::lock_guard<std::mutex> lock(gOpenerMutex);
    gFunction = function;
    gContext = context;
}

}  // namespace plat
