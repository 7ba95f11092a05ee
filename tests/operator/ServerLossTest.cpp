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
    s.KillServer();
    // A liveness bound, not a measure: the program ends in 1 to 2 s with eight of these cases side by
    // side; swapping into the broken connection kept two threads spinning for 17 to 35 s.
    const bool ended = s.WaitUntil([&] { return !s.Running(); }, 12);
    std::printf("ended %.1f s after the server\n", s.Elapsed() - lost);
    // Quit reports the threads of a program that hangs, then kills it.
    const int status = s.Quit(1);
    EXPECT_TRUE(ended) << "still running 12 s after the server went";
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
