// The desktop's X server ending under a running show (a crash, a logout): the program says so in
// one line and ends with status 1 within seconds, rather than hanging with its render threads busy.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/operator/OperatorSession.h"

namespace operatortest {
namespace {

TEST(ServerLossTest, TheProgramEndsWithOneLineWhenTheServerGoes) {
    const std::string wm = OperatorSession::DefaultWindowManager();
    for (const char* tool : {"Xvfb", wm.c_str()})
        if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
    OperatorSession s(OperatorSession::Options{});
    ASSERT_EQ(s.Failure(), "");
    // The show's monitor and console up and drawing: their render threads present frame after frame.
    ASSERT_TRUE(s.WaitUntil(
        [&] {
            int normal = 0;
            for (const WindowInfo& w : s.Windows()) normal += w.type == "NORMAL";
            return normal >= 2;
        },
        60));
    s.Settle();
    ASSERT_TRUE(s.Running());
    const double lost = s.Elapsed();
    const double cpuBefore = s.CpuSeconds();
    s.KillServer();
    // A hang guard, not a measure: the program ends in 1 to 2 s with eight of these cases side by
    // side, but took over 12 s on two cores running eight sanitized jobs.
    const bool ended = s.WaitUntil([&] { return !s.Running(); }, 90);
    const double cpu = s.CpuSeconds() - cpuBefore;
    std::printf("ended %.1f s after the server, %.1f CPU-s\n", s.Elapsed() - lost, cpu);
    // Quit reports the threads of a program that hangs, then kills it.
    const int status = s.Quit(1);
    EXPECT_TRUE(ended) << "still running 90 s after the server went";
    // Swapping into the broken connection kept two threads spinning for 17 to 35 s: over 30 CPU
    // seconds, where an end takes about one however busy the machine.
    EXPECT_LT(cpu, 10) << "CPU seconds used after the server went";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string errors = s.Errors();
    const std::string line = "orbilume: lost the connection to the X server\n";
    const size_t at = errors.find(line);
    EXPECT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.find(line, at + 1), std::string::npos) << "said more than once:\n" << errors;
    EXPECT_FALSE(s.HasSanitizerReport()) << errors;
}

}  // namespace
}  // namespace operatortest
