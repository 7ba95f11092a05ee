/*
 * Checks that once the priority floor is installed, requests for a weaker priority fail with EPERM
 * while those down to the floor still succeed. The test forks a child, which installs the floor,
 * tries the requests on itself, on a new thread and through a started program, and sends its
 * complaints back as text over a pipe. An empty text from a child that exited normally with code 0
 * is a pass.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/Foundation/ThreadPriorityFloor.h"

namespace {

// The result of a priority call: 0, or the errno it failed with.
int Outcome(int result) {
    // errno is read just on failure, because a successful call may leave an older value in it.
    return result == 0 ? 0 : errno;
}

int OwnNice() {
    errno = 0;
    return getpriority(PRIO_PROCESS, 0);
}

// The checks run in a child process: the floor cannot be taken away again.
std::string InChild(std::string (*checks)()) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::string found;
        if (!plat::ThreadPriorityFloor::Install())
            found = "not installed: errno " + std::to_string(errno);
        else
            found = checks();
        // The findings travel as text because a gtest failure recorded in the child would stay in
        // the child's copy of the test state.
        const ssize_t wrote = write(pipeFds[1], found.data(), found.size());
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(wrote == ssize_t(found.size()) ? 0 : 1);
    }
    // The parent must drop its own write end first, or the read loop below would not see the end
    // of the pipe.
    close(pipeFds[1]);
    std::string found;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) found.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    // Waiting comes after reading to the end, so a child with more text than the pipe holds cannot
    // block for good.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) found += " (child failed)";
    return found;
}

std::string Checks() {
    std::string wrong;
    auto expect = [&wrong](const char* what, int got, int want) {
        if (got != want)
            wrong += std::string(what) + ": " + std::to_string(got) + " not " + std::to_string(want) + "; ";
    };
    // Priority 0 is the one value Linux accepts for the other, batch and idle policies.
    const sched_param param{};
    // A background writer's own request, and the others past the floor.
    struct Case {
        const char* what;
        int policy;
        int nice;
        int want;
    };
    // A policy of -1 marks a nice request. The allowed nice values go upwards, since lowering one
    // again may need privileges, and the last leaves the process at the floor for the check after
    // the loop.
    const Case cases[] = {
        {"nice 19", -1, 19, EPERM},
        {"nice 11", -1, 11, EPERM},
        {"nice INT_MAX", -1, 0x7fffffff, EPERM},
        {"batch", SCHED_BATCH, 0, EPERM},
        {"idle", SCHED_IDLE, 0, EPERM},
        {"batch, reset on fork", SCHED_BATCH | SCHED_RESET_ON_FORK, 0, EPERM},
        {"other", SCHED_OTHER, 0, 0},
        {"nice 5", -1, 5, 0},
        {"nice 10", -1, plat::ThreadPriorityFloor::kLowestNice, 0},
    };
    for (const Case& c : cases) {
        const int got = c.policy >= 0 ? Outcome(sched_setscheduler(0, c.policy, &param))
                                      : Outcome(setpriority(PRIO_PROCESS, 0, c.nice));
        expect(c.what, got, c.want);
    }
    expect("nice after the requests", OwnNice(), plat::ThreadPriorityFloor::kLowestNice);
    expect("policy after the requests", sched_getscheduler(0), SCHED_OTHER);
    // The process is already at a positive nice value, so -1 can mean just failure here, not a new
    // value of -1.
    const int niceResult = nice(19);
    expect("nice()", niceResult == -1 ? errno : 0, EPERM);

    // A thread made afterwards, lowered by its maker (as Mesa's queue does), then by itself.
    struct Made {
        std::atomic<bool> go{false};
        int niceOutcome = -1;
    } made;
    pthread_t thread;
    pthread_create(
        &thread, nullptr,
        [](void* state) -> void* {
            Made& m = *static_cast<Made*>(state);
            while (!m.go.load()) sched_yield();
            m.niceOutcome = Outcome(setpriority(PRIO_PROCESS, 0, 19));
            return nullptr;
        },
        &made);
    // pthread_setschedparam returns its error number directly, so the result does not go through
    // Outcome.
    expect("thread to batch by its maker", pthread_setschedparam(thread, SCHED_BATCH, &param), EPERM);
    // The thread spins until this is set, so it is still alive for its maker's request and makes
    // its own afterwards.
    made.go = true;
    pthread_join(thread, nullptr);
    expect("thread to nice 19 by itself", made.niceOutcome, EPERM);

    // A program started from here runs under the same floor.
    FILE* child = popen("nice -n 19 sh -c 'cut -d\" \" -f19 /proc/$$/stat' 2>/dev/null", "r");
    char line[32] = {};
    const bool read = child && std::fgets(line, sizeof line, child);
    if (child) pclose(child);
    // The nice command warns when refused and still runs the shell, which prints field 19 of its
    // stat line, its nice value. No output counts as -1.
    expect("child's nice", read ? std::atoi(line) : -1, plat::ThreadPriorityFloor::kLowestNice);
    return wrong;
}

TEST(ThreadPriorityFloorTest, NoThreadSinksBelowTheFloor) {
    EXPECT_EQ(InChild(&Checks), "");
}

}  // namespace
