/*
 * Runs the window application as a child process on a private Xvfb server and checks, from
 * outside, what it shows and how it exits. SetUp redirects the child's output to files and waits
 * there for "ready"; the tests then query the server with command-line tools, or end the child
 * with a signal or by killing its server. Ended reaps the child and clears pid, which tells
 * TearDown that there is nothing left to kill.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/x11/XvfbServer.h"

namespace {

// The test application on its own server: started, seen, and ended from outside.
class X11LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Ok()) << "Xvfb did not start";
        out = dir.Path() + "/out";
        err = dir.Path() + "/err";
        pid = fork();
        if (pid == 0) {
            setenv("DISPLAY", server.Display().c_str(), 1);
            // The literal is split because a hex escape takes in all hex digits that follow:
            // unsplit, the "e" would become part of \x9f.
            setenv("ORBILUME_TEST_TITLE",
                   "Gr\xc3\xbc\xc3\x9f"
                   "e from the test",
                   1);
            // No core file whatever happens.
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            execl(ORBILUME_X11_WINDOW_APP, ORBILUME_X11_WINDOW_APP, static_cast<char*>(nullptr));
            // Reached when execl fails. _exit skips the exit handlers and stream flushing that the
            // child copied from the test process.
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        // Polls for up to 30 s (600 times 50 ms).
        for (int i = 0; i < 600 && Read(out).find("ready") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_NE(Read(out).find("ready"), std::string::npos) << Read(err);
    }
    void TearDown() override {
        // The guard matters: kill(-1, SIGKILL) would signal every process the user may signal.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Reopens the file on each call, so polling sees new output; a missing file reads as empty.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Waits for the application's end (at most 10 s); false when it did not end.
    bool Ended(int* status) {
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid, status, WNOHANG) == pid) {
                // Once reaped, the number may be reused by another process, so TearDown must not
                // signal it.
                pid = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // In a pipeline the assignments reach the first command alone, so the X client has to come
    // first.
    std::string X(const std::string& command) {
        return testsupport::CommandOutput("DISPLAY=" + server.Display() + " LC_ALL=C.UTF-8 " + command +
                                          " 2>&1");
    }

    testsupport::XvfbServer server{"800x600x24"};
    testsupport::TempDir dir;
    std::string out, err;
    pid_t pid = -1;
};

TEST_F(X11LifecycleTest, ShowsItsWindowAndQuitsCleanlyOnSigterm) {
    if (system("command -v xwininfo >/dev/null 2>&1") == 0) {
        const std::string info = X("xwininfo -root -tree");
        const size_t at = info.find(
            "\"Gr\xc3\xbc\xc3\x9f"
            "e from the test\"");
        ASSERT_NE(at, std::string::npos) << info;
        // Its size, and its place on the root (last; a window manager's frame holds it elsewhere).
        const std::string line = info.substr(at, info.find('\n', at) - at);
        EXPECT_NE(line.find(" 320x240+"), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 7), " +50+60") << line;
    }
    if (system("command -v import >/dev/null 2>&1") == 0) {
        // The pane's yellow and the content's blue, as drawn.
        EXPECT_EQ(X("import -window root -crop 1x1+100+100 -depth 8 rgb:- | od -An -tx1 | tr -d ' \\n'"),
                  "ffcc00");
        // In the 320x240 window at (50, 60) this is the point (250, 190).
        EXPECT_EQ(X("import -window root -crop 1x1+300+250 -depth 8 rgb:- | od -An -tx1 | tr -d ' \\n'"),
                  "0066cc");
    }
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(Ended(&status));
    // Dying of an unhandled SIGTERM would fail here; the application has to catch it and exit by
    // itself.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << Read(err);
}

TEST_F(X11LifecycleTest, ExitsWithAMessageWhenTheServerDies) {
    server.Kill();
    int status = 0;
    ASSERT_TRUE(Ended(&status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << Read(err);
    // One line, nothing from Xlib's own handler.
    EXPECT_EQ(Read(err), "orbilume: lost the connection to the X server\n");
}

}  // namespace
