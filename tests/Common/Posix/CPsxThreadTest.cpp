/*
 * Checks how a priority change becomes a policy and priority, how thread attributes carry them,
 * and what a started thread really runs with. Whether real-time scheduling is granted depends on
 * the rights of the process, so the tests accept both outcomes, turn requests off by an
 * environment variable, or give up the rights in a child process. Started threads report their
 * schedule through a Seen, which the test reads after joining. A last test covers the mutex's
 * recursive locking.
 */
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "Common/Posix/CPsxMutex.h"
#include "Common/Posix/CPsxThread.h"
#include "tests/support/basics/EnvOverride.h"

namespace {

TEST(CPsxThreadTest, ScheduleRules) {
    // The range is asked of the system, so the cases below are written relative to its ends.
    const int rrMin = sched_get_priority_min(SCHED_RR);
    const int rrMax = sched_get_priority_max(SCHED_RR);
    // Round-robin changes are added and then held within the range: rrMax - 1 plus 10 stops at
    // rrMax, and rrMin + 1 minus 10 stops at rrMin. kRealTime is not an offset but selects
    // SCHED_RR at rrMax from either policy.
    struct Case {
        int policy, priority, change;
        int wantPolicy, wantPriority;
    } cases[] = {
        {SCHED_OTHER, 0, 0, SCHED_OTHER, 0},
        {SCHED_OTHER, 0, -2, SCHED_OTHER, 0},  // time-sharing has one priority on Linux
        {SCHED_OTHER, 0, CPsxThread::kRealTime, SCHED_RR, rrMax},
        {SCHED_RR, rrMin + 5, 2, SCHED_RR, rrMin + 7},
        {SCHED_RR, rrMax - 1, 10, SCHED_RR, rrMax},
        {SCHED_RR, rrMin + 1, -10, SCHED_RR, rrMin},
        {SCHED_RR, rrMin, CPsxThread::kRealTime, SCHED_RR, rrMax},
    };
    for (const Case& c : cases) {
        CPsxThread::Schedule s = CPsxThread::ScheduleFor(c.policy, c.priority, c.change);
        EXPECT_EQ(s.policy, c.wantPolicy) << c.policy << " " << c.priority << " " << c.change;
        EXPECT_EQ(s.priority, c.wantPriority) << c.policy << " " << c.priority << " " << c.change;
    }
}

TEST(CPsxThreadTest, AttributesAskForTheirScheduleExplicitly) {
    pthread_attr_t attr;
    ASSERT_EQ(CPsxThread::AttrInit(attr), 0);
    const int rrMin = sched_get_priority_min(SCHED_RR);
    EXPECT_EQ(CPsxThread::AttrSetPolicy(attr, SCHED_RR), 0);
    EXPECT_EQ(CPsxThread::AttrSetPriority(attr, rrMin + 1), 0);
    // Without the explicit flag Linux would start the thread with the creator's schedule.
    int inherit = -1, policy = -1, priority = -1;
    pthread_attr_getinheritsched(&attr, &inherit);
    pthread_attr_getschedpolicy(&attr, &policy);
    EXPECT_EQ(inherit, PTHREAD_EXPLICIT_SCHED);
    EXPECT_EQ(policy, SCHED_RR);
    EXPECT_EQ(CPsxThread::AttrGetPriority(attr, priority), 0);
    EXPECT_EQ(priority, rrMin + 1);
    EXPECT_EQ(CPsxThread::AttrDestroy(attr), 0);
}

// Filled in by the new thread, so it must outlive that thread. The two plain ints have no lock and
// are read after Join; the flag is set last, once they are written. A value of -1 means that no
// schedule was stored.
struct Seen {
    std::atomic<bool> ran{false};
    int policy = -1;
    int priority = -1;
    static void Body(void* arg) {
        auto* s = static_cast<Seen*>(arg);
        CPsxThread::GetCurrentSchedule(s->policy, s->priority);
        s->ran = true;
    }
};

TEST(CPsxThreadTest, RealTimeRequestRunsRoundRobinOrFallsBackToDefaults) {
    Seen seen;
    CPsxThread t;
    ASSERT_TRUE(t.Start(&Seen::Body, &seen, CPsxThread::kRealTime));
    t.Join();
    EXPECT_TRUE(seen.ran);
    // Unprivileged processes get EPERM for SCHED_RR; the thread must run all the same.
    if (seen.policy == SCHED_RR)
        EXPECT_EQ(seen.priority, sched_get_priority_max(SCHED_RR));
    else
        EXPECT_EQ(seen.policy, SCHED_OTHER);
}

TEST(CPsxThreadTest, EnvironmentTurnsRealTimeRequestsOff) {
    // Unset, empty and "0" leave real-time requests allowed, while "1" and "yes" turn them off.
    struct Case {
        const char* value;
        bool allowed;
    } cases[] = {{nullptr, true}, {"", true}, {"0", true}, {"1", false}, {"yes", false}};
    for (const Case& c : cases) {
        testsupport::EnvOverride env("ORBILUME_NO_REALTIME", c.value);
        EXPECT_EQ(CPsxThread::RealTimeAllowed(), c.allowed) << (c.value ? c.value : "(unset)");
    }
    testsupport::EnvOverride env("ORBILUME_NO_REALTIME", "1");
    EXPECT_FALSE(CPsxThread::SetCurrentPriority(SCHED_RR, 1));
    Seen seen;
    CPsxThread t;
    // Turning requests off must not make Start fail: the thread runs, but with time-sharing.
    ASSERT_TRUE(t.Start(&Seen::Body, &seen, CPsxThread::kRealTime));
    t.Join();
    EXPECT_TRUE(seen.ran);
    EXPECT_EQ(seen.policy, SCHED_OTHER);
}

// Takes real-time scheduling away from the calling thread: no real-time priority allowed by the
// limit, and no CAP_SYS_NICE to pass over it (root in a container usually holds it).
bool DropRealTime() {
    // Both the soft and the hard limit become 0, so the soft one cannot simply be raised again.
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_RTPRIO, &none) != 0) return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // The current sets are read first, so that writing them back changes one capability and keeps
    // the others. The 0 in the header means the calling thread.
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // Version 3 splits the capabilities over two 32-bit words. CAP_SYS_NICE is 23, which gives
    // word 0 and bit 1 << 23.
    const unsigned word = CAP_SYS_NICE / 32, bit = 1u << (CAP_SYS_NICE % 32);
    data[word].effective &= ~bit;
    // Clearing the effective bit alone would not do, as a permitted capability can be made
    // effective again.
    data[word].permitted &= ~bit;
    data[word].inheritable &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

// Whether making a round-robin thread is refused with EPERM.
bool RealTimeRefused() {
    pthread_attr_t attr;
    CPsxThread::AttrInit(attr);
    CPsxThread::AttrSetPolicy(attr, SCHED_RR);
    CPsxThread::AttrSetPriority(attr, sched_get_priority_max(SCHED_RR));
    pthread_t thread;
    // The policy is checked when the thread is created, so an empty body is enough to find out.
    const int rc = pthread_create(
        &thread, &attr, [](void*) -> void* { return nullptr; }, nullptr);
    CPsxThread::AttrDestroy(attr);
    if (rc == 0) pthread_join(thread, nullptr);
    // Another error does not count as a refusal, since it would say nothing about the rights.
    return rc == EPERM;
}

// The refused path, forced in a child process whatever the test runs as.
TEST(CPsxThreadTest, RefusedRealTimeFallsBackToDefaults) {
    // The order matters: each value is the exit status of the child and the index of its message
    // in what[].
    enum Code { kOk, kCannotDrop, kNotRefused, kNotStarted, kDidNotRun, kWrongSchedule };
    // The rights are given up in a child because the test process could not easily get them back,
    // and later tests would run without them.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit leaves without running exit handlers or flushing the output buffers copied from
        // the parent.
        if (!DropRealTime()) _exit(kCannotDrop);
        // Makes sure that the refusal is real, so that a default schedule seen later comes from
        // the fallback.
        if (!RealTimeRefused()) _exit(kNotRefused);
        Seen seen;
        CPsxThread t;
        if (!t.Start(&Seen::Body, &seen, CPsxThread::kRealTime)) _exit(kNotStarted);
        t.Join();
        if (!seen.ran) _exit(kDidNotRun);
        _exit(seen.policy == SCHED_OTHER && seen.priority == 0 ? kOk : kWrongSchedule);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    const char* const what[] = {"",
                                "could not drop real-time rights",
                                "real-time scheduling was still granted",
                                "the thread did not start",
                                "the thread did not run",
                                "the thread did not run with the default schedule"};
    const int code = WEXITSTATUS(status);
    // The range check keeps an unexpected status from indexing past the messages.
    EXPECT_EQ(code, kOk) << (code >= 0 && code <= kWrongSchedule ? what[code] : "unexpected exit");
}

TEST(CPsxThreadTest, StartsOnceAndJoinsInDestructor) {
    Seen seen;
    {
        // The inner block ends the thread object's life before the checks below. Its destructor
        // joins, so the body has finished by then, and seen, declared outside, outlives the
        // thread.
        CPsxThread t;
        ASSERT_TRUE(t.Start(&Seen::Body, &seen, -2));
        EXPECT_TRUE(t.IsRunning());
        // A second Start on the same object is refused, so the body runs once and seen has a
        // single writer.
        EXPECT_FALSE(t.Start(&Seen::Body, &seen, 0));
        EXPECT_FALSE(t.IsCurrent());
    }
    EXPECT_TRUE(seen.ran);
    EXPECT_EQ(seen.policy, SCHED_OTHER);
}

TEST(CPsxThreadTest, ResetPriorityReturnsToTimeSharing) {
    // Runs on a thread of its own so that the schedule of the test runner stays untouched.
    std::thread([] {
        EXPECT_TRUE(CPsxThread::ResetCurrentPriority());
        int policy, priority;
        ASSERT_TRUE(CPsxThread::GetCurrentSchedule(policy, priority));
        EXPECT_EQ(policy, SCHED_OTHER);
        EXPECT_EQ(priority, 0);
    }).join();
}

TEST(CPsxMutexTest, RecursiveForTheOwnerExclusiveForOthers) {
    CPsxMutex m;
    m.Lock();
    // The owner gets the lock a second time. Locks are counted, hence the two Unlock calls further
    // down.
    EXPECT_TRUE(m.TryLock());
    // Starts as true, so the false expected below must come from TryLock.
    bool other = true;
    std::thread([&] { other = m.TryLock(); }).join();
    EXPECT_FALSE(other);
    m.Unlock();
    m.Unlock();
    std::thread([&] {
        other = m.TryLock();
        // The thread that took the lock has to release it itself, before it ends.
        if (other) m.Unlock();
    }).join();
    EXPECT_TRUE(other);
}

}  // namespace
