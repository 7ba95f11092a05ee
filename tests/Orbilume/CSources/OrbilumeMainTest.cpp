#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/basics/TempDir.h"
#include "tests/support/loops/PollUntil.h"

extern char** environ;

namespace {

// Waits up to 60 s for the program to end, then kills it (hung); its exit status, or 128 + the signal
// that ended it.
int WaitForProgramEnd(pid_t pid, bool& hung) {
    int status = 0;
    if (!testsupport::PollUntil([&] { return waitpid(pid, &status, WNOHANG) != 0; }, 60,
                                std::chrono::milliseconds(10))) {
        hung = true;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the real program headless with a request log, waits for the launch's open request, sends the
// signal and answers the exit status and the log. A program still running long after the signal is
// killed and reported.
struct Outcome {
    bool sawOpen = false;
    bool hung = false;
    int status = -1;
    std::string log;
};

Outcome RunUntilSignal(const testsupport::TempDir& dir, std::vector<std::string> args, int sig,
                       const std::string& openLine) {
    std::string logPath = dir.File("requests.log");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("ORBILUME_", 0) != 0 && v.rfind("XDG_", 0) != 0 && v.rfind("HOME=", 0) != 0)
            env.push_back(v);
    }
    env.push_back("HOME=" + dir.Path());  // the standard folders and the preferences are made there
    env.push_back("ORBILUME_PLATFORM=headless");
    env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    env.push_back("EGL_PLATFORM=surfaceless");
    env.push_back("ORBILUME_TEST_LOG=" + logPath);
    env.push_back("ORBILUME_STARTUP_HOLD_MS=0");  // the start-up window's hold is not under test here
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), ORBILUME_BINARY);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    Outcome out;
    pid_t pid = -1;
    if (posix_spawn(&pid, ORBILUME_BINARY, nullptr, nullptr, argv.data(), envp.data()) != 0) return out;
    out.sawOpen = testsupport::PollUntil(
        [&] { return dir.Read("requests.log").find(openLine + "\n") != std::string::npos; }, 60,
        std::chrono::milliseconds(10));
    kill(pid, sig);
    out.status = WaitForProgramEnd(pid, out.hung);
    out.log = dir.Read("requests.log");
    return out;
}

// Runs the real program with the environment's X settings replaced by `display` (unset when null),
// `extra` added, and answers its exit status and standard error; one still running after 60 s is
// killed and reported as hung.
struct ScreenlessOutcome {
    bool hung = false;
    int status = -1;
    std::string err;
};

ScreenlessOutcome RunWithDisplay(const testsupport::TempDir& dir, const char* display, const char* platform,
                                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("ORBILUME_", 0) != 0 && v.rfind("XDG_", 0) != 0 && v.rfind("HOME=", 0) != 0 &&
            v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            v.rfind("LSAN_OPTIONS=", 0) != 0)
            env.push_back(v);
    }
    // The leak checker's list of the suppressions it used (the fonts warmed at the start) is the
    // sanitizer build's, not a line of the program's.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    env.push_back(std::string("LSAN_OPTIONS=") + (lsan && *lsan ? std::string(lsan) + ":" : "") +
                  "print_suppressions=0");
    env.push_back("HOME=" + dir.Path());
    if (display) env.push_back(std::string("DISPLAY=") + display);
    if (platform) env.push_back(std::string("ORBILUME_PLATFORM=") + platform);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string binary = ORBILUME_BINARY;
    char* argv[] = {binary.data(), nullptr};
    const std::string errPath = dir.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    ScreenlessOutcome out;
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, ORBILUME_BINARY, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return out;
    out.status = WaitForProgramEnd(pid, out.hung);
    out.err = dir.Read("stderr.txt");
    return out;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The show fixture with its compositions, in the run's folder.
void CopyShow(const testsupport::TempDir& dir) {
    for (const char* f : {"show.obm", "fill.qtz", "tint.qtz", "picture.qtz", "source.qtz", "wave.qtz"})
        dir.Write(f, Slurp(std::string(FIXTURES_DIR) + "/" + f));
}

TEST(OrbilumeMainTest, OpensTheShowExitsCleanlyOnSignalsAndReopensIt) {
    testsupport::TempDir dir;
    CopyShow(dir);
    const std::string show = dir.File("show.obm");
    const std::string bytes = dir.Read("show.obm");
    Outcome o = RunUntilSignal(dir, {show}, SIGTERM, "CMainApp_Documents 1");
    EXPECT_TRUE(o.sawOpen) << o.log;
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.log,
              "CExtCmd_Open " + show + "\nCMainApp_Documents 1\nCMainLoopBase_Quit\nCMainApp_Destructing\n");
    EXPECT_EQ(dir.Read("show.obm"), bytes);
    // Python's plistlib reads the preferences: the show is listed to reopen, and the text-edit
    // window the program made left its place.
    const std::string plist = dir.File(".config/orbilume/orbilume.plist");
    const std::string check =
        "python3 -c \"import plistlib,sys; p=plistlib.load(open(sys.argv[1],'rb'))['prefs']['prefs'];"
        " d=[x for x in p['docs'].values() if x['docf']==sys.argv[2]];"
        " r=[int(v) for v in p.get('tewp','').split()];"
        " sys.exit(0 if len(d)==1 and d[0]['lsop'].strip()=='1' and len(r)==4 and r[0]<r[2] and r[1]<r[3]"
        " else 1)\" '" +
        plist + "' '" + show + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << dir.Read(".config/orbilume/orbilume.plist");

    // A relaunch without files reopens it; interrupting quits as cleanly.
    dir.Write("requests.log", "");
    o = RunUntilSignal(dir, {}, SIGINT, "CMainApp_Documents 1");
    EXPECT_TRUE(o.sawOpen) << o.log;
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.log, "CExtCmd_Open\nCMainApp_Documents 1\nCMainLoopBase_Quit\nCMainApp_Destructing\n");
    EXPECT_EQ(dir.Read("show.obm"), bytes);
}

// A damaged show opens with a message; SIGTERM while it is up (or before it comes) ends it, and the
// program quits as it does without a message, leaving the file as it was.
TEST(OrbilumeMainTest, SignalDuringTheDamagedShowMessageQuits) {
    testsupport::TempDir dir;
    const std::string bytes = "<?xml version=\"1.0\"?>\n<YOBM_OBMX><YOBM_OBMX_mixs><<";
    dir.Write("damaged.obm", bytes);
    const std::string damaged = dir.File("damaged.obm");
    Outcome o = RunUntilSignal(dir, {damaged}, SIGTERM, "CExtCmd_Open " + damaged);
    EXPECT_TRUE(o.sawOpen) << o.log;
    EXPECT_FALSE(o.hung) << "still running after the signal: " << o.log;
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.log, "CExtCmd_Open " + damaged +
                         "\nCMainApp_Documents 1\nCMainLoopBase_Quit\nCMainApp_Destructing\n");
    EXPECT_EQ(dir.Read("damaged.obm"), bytes);
}

// Without a screen the program says why in one line and exits at once, instead of running on unseen.
TEST(OrbilumeMainTest, NoDisplayEndsTheStartWithOneLine) {
    // A display number no server here answers on.
    ASSERT_NE(access("/tmp/.X11-unix/X999", F_OK), 0) << "a server listens on :999";
    struct Case {
        const char* display;
        const char* platform;
        const char* line;
    };
    const Case cases[] = {
        {nullptr, nullptr, "orbilume: no X display: DISPLAY is not set\n"},
        {"", "x11", "orbilume: no X display: DISPLAY is not set\n"},
        {":999", nullptr, "orbilume: cannot open the X display \":999\"\n"},
        {":999", "x11", "orbilume: cannot open the X display \":999\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("DISPLAY ") + (c.display ? c.display : "unset") + ", ORBILUME_PLATFORM " +
                     (c.platform ? c.platform : "unset"));
        testsupport::TempDir dir;
        const ScreenlessOutcome o = RunWithDisplay(dir, c.display, c.platform);
        EXPECT_FALSE(o.hung) << o.err;
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_EQ(o.err, c.line);
    }
}

// A server that takes the connection and never answers it: the start ends with a line after the
// set time instead of waiting for ever.
TEST(OrbilumeMainTest, ADisplayThatNeverAnswersEndsTheStartWithOneLine) {
    // A listener on a display's TCP port (6000 + n) of the loopback; it never accepts, and the
    // kernel completes the connection anyway.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    int number = -1;
    for (int n = 40; n < 100 && number < 0; ++n) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(6000 + n));
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) number = n;
    }
    ASSERT_GE(number, 0) << "no free display port";
    ASSERT_EQ(listen(fd, 4), 0);
    const std::string display = "127.0.0.1:" + std::to_string(number);
    testsupport::TempDir dir;
    const auto t0 = std::chrono::steady_clock::now();
    const ScreenlessOutcome o =
        RunWithDisplay(dir, display.c_str(), nullptr, {"ORBILUME_X_ANSWER_SECONDS=2"});
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    close(fd);
    EXPECT_FALSE(o.hung) << o.err;
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err, "orbilume: the X display \"" + display + "\" does not answer\n");
    EXPECT_GE(took, 2.0);
}

}  // namespace
