// Kills a save at every system call it makes (strace's fault injection) and opens the file again:
// for every way a document or the preferences are saved, the open must find one whole revision.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Platform/Foundation/FileIO.h"
#include "tests/support/basics/SmallFileSystem.h"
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

namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

uint64_t InodeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Saves text into path as the program does; cut means killed before the file's first write.
bool Save(const std::string& path, const std::string& text, bool cut = false) {
    std::vector<std::string> args = {kProbe, "put", path, text};
    if (cut)
        args.insert(args.begin(), {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                                   "inject=pwrite64:signal=KILL:when=1"});
    const int status = RunProgram(args);
    return cut ? WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL : status == 0;
}

// The files under root whose names contain part.
std::vector<std::string> Named(const std::string& root, const std::string& part) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().filename().string().find(part) != std::string::npos)
            found.push_back(e.path().string());
    return found;
}

// Moves the kept copy into folder, naming the inode of file there (as when file took the inode of
// the one the copy was kept for).
void Retarget(const std::string& copy, const std::string& file) {
    std::string name = fs::path(copy).filename().string();
    const size_t at = name.rfind(".orbkept-") + 9;
    const size_t end = name.find('-', at);
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(InodeOf(file)));
    name.replace(at, (end == std::string::npos ? name.size() : end) - at, hex);
    const std::string to = (fs::path(file).parent_path() / name).string();
    if (to == copy) return;  // it took that inode
    fs::copy_file(copy, to);
    fs::remove(copy);
}

}  // namespace

// A save of a linked show cut off leaves a kept copy beside it. Every other way such a copy can
// meet a show (its file deleted and the inode taken by a new file or another show's save, the show
// linked from a second folder and saved whole there, a copy from another disk, a copy of an older
// version) must leave every show as it was: the copy is removed or set aside, never written.
TEST(KeptCopy, IsOnlyWrittenBackOverTheSaveItWasKeptFor) {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    const std::string oldRev = "the old revision of the show, longer than the new one";
    const std::string newRev = "the new revision";
    struct Case {
        const char* name;
        // Lays out root and returns the show to open.
        std::function<std::string(const std::string& root)> setup;
        bool finished;  // the show opens as the cut-off save (its links too)
        size_t aside;   // copies set aside
    };
    std::unique_ptr<testsupport::SmallFileSystem> other;
    // A show with a second link, its save cut off.
    const auto cutShow = [&](const std::string& folder) {
        const std::string show = folder + "/show.obm";
        Put(show, oldRev);
        EXPECT_EQ(0, ::link(show.c_str(), (folder + "/link.obm").c_str()));
        EXPECT_TRUE(Save(show, newRev, true));
        const std::vector<std::string> kept = Named(folder, ".orbkept-");
        EXPECT_EQ(1u, kept.size());
        return kept.empty() ? std::string() : kept[0];
    };
    // A show and a copy named as older versions named them (by the inode alone).
    const auto oldStyleCopy = [](const std::string& root, const std::string& text, const std::string& copy) {
        const std::string show = root + "/old.obm";
        Put(show, text);
        char name[64];
        std::snprintf(name, sizeof name, "/.old.obm.orbkept-%llx",
                      static_cast<unsigned long long>(InodeOf(show)));
        Put(root + name, copy);
        return show;
    };
    const Case cases[] = {
        {"cut off", [&](const std::string& root) { return cutShow(root), root + "/show.obm"; }, true, 0},
        {"deleted, its inode taken by a new show",
         [&](const std::string& root) {
             const std::string kept = cutShow(root);
             fs::remove(root + "/show.obm");
             fs::remove(root + "/link.obm");
             Put(root + "/b.obm", "show B");
             Retarget(kept, root + "/b.obm");
             return root + "/b.obm";
         },
         false, 0},
        {"deleted, its inode taken by another show's save",
         [&](const std::string& root) {
             Put(root + "/c.obm", "show C");
             const std::string kept = cutShow(root);
             fs::remove(root + "/show.obm");
             fs::remove(root + "/link.obm");
             EXPECT_TRUE(Save(root + "/c.obm", "show C, saved again"));
             Retarget(kept, root + "/c.obm");
             return root + "/c.obm";
         },
         false, 0},
        {"linked from two folders, saved whole through the other",
         [&](const std::string& root) {
             fs::create_directory(root + "/a");
             fs::create_directory(root + "/b");
             const std::string show = root + "/a/show.obm";
             Put(show, oldRev);
             EXPECT_EQ(0, ::link(show.c_str(), (root + "/b/show.obm").c_str()));
             EXPECT_TRUE(Save(show, newRev, true));
             EXPECT_TRUE(Save(root + "/b/show.obm", "a third revision, saved whole"));
             return show;
         },
         false, 1},
        {"a copy from another disk",
         [&](const std::string& root) {
             const std::string kept = cutShow(root);
             other = std::make_unique<testsupport::SmallFileSystem>(64 * 1024);
             if (!other->Ready()) return std::string();
             Put(other->File("show.obm"), "show D");
             EXPECT_EQ(0, ::link(other->File("show.obm").c_str(), other->File("link.obm").c_str()));
             Retarget(kept, other->File("show.obm"));
             return other->File("show.obm");
         },
         false, 1},
        {"a copy that names the inode alone, of another save",
         [&](const std::string& root) {
             return oldStyleCopy(root, "show E", "an older save of another show");
         },
         false, 1},
        {"a copy that names the inode alone, of the file as it is",
         [&](const std::string& root) { return oldStyleCopy(root, "show F", "show F"); }, false, 0},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        const std::string show = c.setup(dir.Path());
        if (show.empty()) {
            std::printf("%s: skipped (no private mount namespace)\n", c.name);
            continue;
        }
        const std::string root = fs::path(show).parent_path().string();
        std::map<std::string, std::string> before;
        for (const std::string& r : {dir.Path(), root})
            for (const std::string& file : Named(r, ".obm"))
                if (file.find(".orbkept-") == std::string::npos) before[file] = Contents(file);
        std::string out;
        plat::SaveRecovery recovery = plat::SaveRecovery::kNone;
        std::vector<std::string> setAside;
        ASSERT_EQ(plat::ReadFileResult::kOk, plat::ReadSavedFile(show, 1 << 20, out, &recovery, &setAside))
            << c.name;
        for (const auto& [file, text] : before) {
            const bool linked = InodeOf(file) == InodeOf(show);
            EXPECT_EQ(c.finished && linked ? newRev : text, Contents(file)) << c.name << ": " << file;
        }
        EXPECT_EQ(Contents(show), out) << c.name;
        EXPECT_EQ(c.finished ? plat::SaveRecovery::kWrittenBack : plat::SaveRecovery::kNone, recovery)
            << c.name;
        for (const std::string& r : {dir.Path(), root}) EXPECT_TRUE(Named(r, ".orbkept-").empty()) << c.name;
        EXPECT_EQ(c.aside, setAside.size()) << c.name;
        for (const std::string& file : setAside) {
            EXPECT_NE(std::string::npos, file.find(" (kept copy)")) << file;
            EXPECT_TRUE(fs::exists(file)) << file;
        }
        other.reset();
    }
}

// A system call of a save fails (strace's fault injection, on the file and its folder): whatever
// the message says is on disk must be what the file holds.
TEST(SaveError, EveryMessageSaysWhatIsOnDisk) {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    const std::string oldRev = "the old revision of the show, longer than the new one";
    const std::string newRev = "the new revision";
    std::map<std::string, std::string> said;  // "kind step #n" -> the message
    for (const std::string kind : {"plain", "hardlink"}) {
        std::string row = kind + ":";
        for (const std::string step :
             {"openat", "close", "fsync", "rename", "ftruncate", "pwrite64", "unlink"}) {
            for (int n = 1; n <= 16; ++n) {
                testsupport::TempDir dir;
                const std::string show = dir.File("show.obm"), log = dir.File("strace.log");
                Put(show, oldRev);
                if (kind == "hardlink") {
                    ASSERT_EQ(0, ::link(show.c_str(), dir.File("link.obm").c_str()));
                }
                std::string message;
                const int status = RunProgram(
                    {"strace", "-f", "-qq", "-o", log, "-P", show, "-P", dir.Path(), "-e", "trace=" + step,
                     "-e", "inject=" + step + ":error=EIO:when=" + std::to_string(n), kProbe, "put", show,
                     newRev},
                    &message);
                ASSERT_TRUE(WIFEXITED(status)) << kind << " " << step << " #" << n;
                const bool saved = WEXITSTATUS(status) == 0;
                if (Contents(log).find("INJECTED") == std::string::npos) {
                    EXPECT_TRUE(saved && message.empty()) << kind << " " << step << ": " << message;
                    break;
                }
                const std::string where = kind + " " + step + " #" + std::to_string(n);
                said[where] = message;
                const std::string now = Contents(show);
                std::string opened;
                ASSERT_EQ(plat::ReadFileResult::kOk, plat::ReadSavedFile(show, 1 << 20, opened)) << where;
                if (message.empty()) {
                    EXPECT_TRUE(saved) << where;
                    EXPECT_EQ(newRev, now) << where;
                } else if (message.find("The file holds the new save") != std::string::npos) {
                    EXPECT_TRUE(saved) << where;
                    EXPECT_EQ(newRev, now) << where << ": " << message;
                } else if (message.find("The file on disk was not changed") != std::string::npos) {
                    EXPECT_FALSE(saved) << where;
                    EXPECT_EQ(oldRev, now) << where << ": " << message;
                } else if (message.find("the complete save is kept beside it") != std::string::npos) {
                    EXPECT_FALSE(saved) << where;
                    EXPECT_EQ(newRev, opened) << where << ": " << message;
                } else {
                    ADD_FAILURE() << where << ": " << message;
                }
                EXPECT_EQ(Contents(show), opened) << where;
                row += " " + step + "#" + std::to_string(n) + "=" +
                       (message.empty() ? "ok"
                        : saved         ? "saved-with-error"
                                        : "failed");
            }
        }
        std::printf("%s\n", row.c_str());
    }
    // The folder's flush after the rename, and the close after a rewrite in place, are told.
    EXPECT_NE(std::string::npos, said["plain fsync #1"].find("The file holds the new save"))
        << said["plain fsync #1"];
    bool closeTold = false;
    for (const auto& [where, message] : said)
        closeTold |= where.rfind("hardlink close", 0) == 0 &&
                     message.find("The file holds the new save") != std::string::npos;
    EXPECT_TRUE(closeTold);
}
