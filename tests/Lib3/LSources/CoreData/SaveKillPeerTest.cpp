// Kills a save at every system call it makes (strace's fault injection) and opens the file again:
// for every way a document or the preferences are saved, the open must find one whole revision.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/basics/TempDir.h"

namespace {

// Runs args; the exit status as waitpid gives it, stdout into *out when given.
int RunProgram(const std::vector<std::string>& args, std::string* out = nullptr) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the leak checker cannot trace a traced process
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = -1;
    ::waitpid(pid, &status, 0);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (out) *out = text;
    return status;
}

bool HaveStrace() {
    return RunProgram({"strace", "-V"}) == 0;
}

const char* const kProbe = ORBILUME_SAVE_PROBE;

}  // namespace

// One kind of save per entry (the entries run side by side), named as the probe knows it.
class SaveKill : public ::testing::TestWithParam<const char*> {};

TEST_P(SaveKill, EveryStepLeavesOneWholeRevision) {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    const std::string kind = GetParam();
    // Files of another owner are made only by root. "foreign" is saved by the user nobody (strace
    // -u), who may write the file but not own it.
    const bool root = ::geteuid() == 0;
    if (!root && (kind == "owned" || kind == "foreign")) GTEST_SKIP() << "files of another owner need root";
    const std::vector<std::string> steps = {"fchmod", "fchown",   "write",     "fsync",
                                            "rename", "pwrite64", "ftruncate", "unlink"};
    std::map<std::string, int> kills;
    const std::set<std::string> whole =
        kind == "new" ? std::set<std::string>{"none", "new"} : std::set<std::string>{"old", "new"};
    std::string row = kind + ":";
    for (const std::string& step : steps) {
        std::string cell;
        for (int n = 1; n <= 40; ++n) {
            testsupport::TempDir dir;
            ASSERT_EQ(0, RunProgram({kProbe, "prepare", kind, dir.Path()})) << kind;
            std::vector<std::string> save = {"strace",
                                             "-f",
                                             "-qq",
                                             "-o",
                                             "/dev/null",
                                             "-e",
                                             "trace=" + step,
                                             "-e",
                                             "inject=" + step + ":signal=KILL:when=" + std::to_string(n)};
            if (kind == "foreign") save.insert(save.end(), {"-u", "nobody"});
            save.insert(save.end(), {kProbe, "save", kind, dir.Path()});
            const int status = RunProgram(save);
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            if (!killed) {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kind << " " << step;
            }
            // The probe opens twice: what the first open repaired stays repaired.
            std::string opened;
            ASSERT_EQ(0, RunProgram({kProbe, "open", kind, dir.Path()}, &opened));
            const size_t space = opened.find(' ');
            ASSERT_NE(std::string::npos, space) << opened;
            const std::string seen = opened.substr(0, space), again = opened.substr(space + 1);
            EXPECT_TRUE(whole.count(seen)) << kind << ", killed at " << step << " #" << n << ": " << seen;
            EXPECT_EQ(seen, again) << kind << " " << step << " #" << n;
            if (!killed) {
                EXPECT_EQ("new", seen) << kind << " " << step;
                break;
            }
            ++kills[step];
            cell += (cell.empty() ? "" : ",") + seen;
        }
        row += " " + step + "=" + (cell.empty() ? "-" : cell);
    }
    std::printf("%s\n", row.c_str());
    // The steps that once tore a linked file were reached.
    if (kind == "hardlink" || kind == "layout" || kind == "prefs-hardlink" || kind == "foreign") {
        for (const char* step : {"pwrite64", "ftruncate", "unlink"}) EXPECT_GT(kills[step], 0) << step;
    }
    if (kind == "plain") {
        EXPECT_GT(kills["rename"], 0);
    }
    if (kind == "owned") {
        EXPECT_GT(kills["fchown"], 0);
    }
}

// The build makes one entry per kind: keep its list (tests/Lib3/LSources/CoreData/CMakeLists.txt)
// in step.
INSTANTIATE_TEST_SUITE_P(Kinds, SaveKill,
                         ::testing::Values("new", "plain", "symlink", "hardlink", "readonly", "owned",
                                           "foreign", "layout", "prefs", "prefs-hardlink"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });
