/*
 * Runs programs beside a test. BackgroundCommand forks a shell that reads and writes temporary
 * files, and its destructor kills the shell if Done finds it still running. SpawnQuiet starts a
 * program cut off from the test's streams and leaves waiting for it to the caller, and GuardChild
 * prepares a child that the caller has forked.
 */
#include "tests/support/basics/BackgroundCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace testsupport {

namespace {

std::string TempPath(const char* tag) {
    char path[] = "/tmp/orbilume-cmd-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    // mkstemp creates the untagged file, which reserves the name; the tagged path is a second file
    // beside it. The destructor cuts the tag off again to remove both.
    return std::string(path) + tag;
}

}  // namespace

BackgroundCommand::BackgroundCommand(const std::string& command, const std::string& input) {
    fOutPath = TempPath(".out");
    fInPath = TempPath(".in");
    {
        // The block closes the stream before the fork, so the child finds the whole input on disk.
        std::ofstream in(fInPath, std::ios::binary);
        in << input;
    }
    fPid = fork();
    if (fPid == 0) {
        int in = open(fInPath.c_str(), O_RDONLY);
        int out = open(fOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in >= 0) dup2(in, 0);
        if (out >= 0) dup2(out, 1);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from
        // the test process.
        _exit(127);
    }
}

BackgroundCommand::~BackgroundCommand() {
    if (fPid > 0 && !Done()) {
        kill(fPid, SIGKILL);
        waitpid(fPid, nullptr, 0);
    }
    std::remove(fOutPath.c_str());
    std::remove(fInPath.c_str());
    std::remove(fOutPath.substr(0, fOutPath.size() - 4).c_str());
    std::remove(fInPath.substr(0, fInPath.size() - 3).c_str());
}

bool BackgroundCommand::Done(int* status) {
    if (!fDone && fPid > 0) {
        int st = 0;
        // WNOHANG gives 0 while the command runs. Once it is reaped, fDone prevents another wait
        // on a pid that the system may reuse.
        if (waitpid(fPid, &st, WNOHANG) == fPid) {
            fDone = true;
            fStatus = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
    }
    if (status) *status = fStatus;
    // A failed fork counts as done with status -1. A running command also reports -1, so look at
    // the result before the status.
    return fDone || fPid <= 0;
}

std::string BackgroundCommand::Output() const {
    std::ifstream in(fOutPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HaveProgram(const char* name) {
    // Looked up as the shell looks a command up, without starting one: a path as it is, else the
    // first executable file of that name in PATH's folders (an empty entry is the working folder).
    const auto executable = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    const std::string program = name ? name : "";
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) return executable(program);
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0;;) {
        const size_t end = folders.find(':', start);
        // A PATH of "/a::/b" yields "/a", "" and "/b", and the empty one is searched as ".".
        const std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
        if (executable((folder.empty() ? "." : folder) + "/" + program)) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

pid_t SpawnQuiet(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    // This process's environment, each NAME=value of environment replacing or adding its name.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        // The name keeps its "=", so an override of PATH does not drop PATHEXT.
        const std::string name = v.substr(0, v.find('=') + 1);
        if (std::none_of(environment.begin(), environment.end(),
                         [&](const std::string& x) { return x.rfind(name, 0) == 0; }))
            env.push_back(v);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    // Both arrays point into the strings of args and env, which must stay unchanged until the
    // spawn. args needs at least the program name.
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void GuardChild(ChildOutput output, int out) {
    // The setting survives an ordinary exec. Linux sends the signal when the thread that forked
    // the child ends, so fork from a thread that lasts as long as the child is needed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (output == ChildOutput::kKeep) return;
    if (out < 0) out = open("/dev/null", O_WRONLY);
    if (out < 0) return;
    dup2(out, 1);
    dup2(out, 2);
}

}  // namespace testsupport
