// Kills a save at every system call it makes (strace's fault injection) and opens the file again:
// for every way a document or the preferences are saved, the open must find one whole revision.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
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

// The save under strace: killed at the nth call of step when n > 0, else with each of the steps'
// calls listed in trace; the exit status.
int TracedSave(const std::string& kind, const std::string& folder, const std::vector<std::string>& steps,
               int n, const std::string& trace = "/dev/null") {
    std::string names;
    for (const std::string& step : steps) names += (names.empty() ? "" : ",") + step;
    std::vector<std::string> save = {"strace", "-f", "-qq", "-o", trace, "-e", "trace=" + names};
    if (n > 0) save.insert(save.end(), {"-e", "inject=" + names + ":signal=KILL:when=" + std::to_string(n)});
    if (kind == "foreign") save.insert(save.end(), {"-u", "nobody"});
    save.insert(save.end(), {kProbe, "save", kind, folder});
    return RunProgram(save);
}

// How often each step's call comes in a whole save (strace's listing, one call a line).
std::map<std::string, int> CallsPerStep(const std::string& listing, const std::vector<std::string>& steps) {
    std::map<std::string, int> calls;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) {
        const size_t name = line.find_first_not_of("0123456789 ");  // after a thread's number
        const size_t paren = line.find('(', name);
        if (name == std::string::npos || paren == std::string::npos) continue;
        const std::string call = line.substr(name, paren - name);
        for (const std::string& step : steps)
            if (call == step) ++calls[step];
    }
    return calls;
}

TEST_P(SaveKill, EveryStepLeavesOneWholeRevision) {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    const std::string kind = GetParam();
    // Files of another owner are made only by root. "foreign" is saved by the user nobody (strace
    // -u), who may write the file but not own it.
    const bool root = ::geteuid() == 0;
    if (!root && (kind == "owned" || kind == "foreign")) GTEST_SKIP() << "files of another owner need root";
    const std::vector<std::string> steps = {"fchmod",    "fchown", "write",      "fsync",
                                            "link",      "rename", "setxattr",   "pwrite64",
                                            "ftruncate", "unlink", "removexattr"};
    const std::set<std::string> whole =
        kind == "new" ? std::set<std::string>{"none", "new"} : std::set<std::string>{"old", "new"};
    // One whole save, its calls listed: the kill points, and the save that nothing cut.
    testsupport::TempDir first;
    ASSERT_EQ(0, RunProgram({kProbe, "prepare", kind, first.Path()})) << kind;
    const std::string listing = first.File("calls.txt");
    const int status = TracedSave(kind, first.Path(), steps, 0, listing);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kind;
    std::map<std::string, int> calls = CallsPerStep(listing, steps);
    std::string opened;
    ASSERT_EQ(0, RunProgram({kProbe, "open", kind, first.Path()}, &opened));
    EXPECT_EQ("new new", opened) << kind;
    // A folder per kill point, all laid out by one probe and opened by one after the saves: the probe
    // opens each twice, and what the first open repaired stays repaired.
    struct Point {
        std::string step;
        int n;
        bool killed;
    };
    std::vector<Point> points;
    for (const std::string& step : steps)
        for (int n = 1; n <= calls[step]; ++n) points.push_back({step, n, false});
    std::vector<std::unique_ptr<testsupport::TempDir>> folders;
    std::vector<std::string> prepare = {kProbe, "prepare", kind}, open = {kProbe, "open", kind};
    for (size_t i = 0; i < points.size(); ++i) {
        folders.push_back(std::make_unique<testsupport::TempDir>());
        prepare.push_back(folders.back()->Path());
        open.push_back(folders.back()->Path());
    }
    if (points.empty()) return;
    ASSERT_EQ(0, RunProgram(prepare)) << kind;
    for (size_t i = 0; i < points.size(); ++i) {
        const int saved = TracedSave(kind, folders[i]->Path(), {points[i].step}, points[i].n);
        points[i].killed = WIFSIGNALED(saved) && WTERMSIG(saved) == SIGKILL;
        if (!points[i].killed) {
            ASSERT_TRUE(WIFEXITED(saved) && WEXITSTATUS(saved) == 0) << kind << " " << points[i].step;
        }
    }
    ASSERT_EQ(0, RunProgram(open, &opened));
    std::istringstream lines(opened);
    std::map<std::string, int> kills;
    std::map<std::string, std::string> cells;
    for (const Point& point : points) {
        std::string seen, again;
        ASSERT_TRUE(lines >> seen >> again) << opened;
        EXPECT_TRUE(whole.count(seen))
            << kind << ", killed at " << point.step << " #" << point.n << ": " << seen;
        EXPECT_EQ(seen, again) << kind << " " << point.step << " #" << point.n;
        if (!point.killed) {
            EXPECT_EQ("new", seen) << kind << " " << point.step << " #" << point.n;
            continue;
        }
        ++kills[point.step];
        cells[point.step] += (cells[point.step].empty() ? "" : ",") + seen;
    }
    std::string row = kind + ":";
    for (const std::string& step : steps) row += " " + step + "=" + (cells[step].empty() ? "-" : cells[step]);
    std::printf("%s\n", row.c_str());
    // The steps that once tore a linked file were reached.
    if (kind == "hardlink" || kind == "layout" || kind == "prefs-hardlink" || kind == "foreign") {
        for (const char* step : {"link", "pwrite64", "ftruncate", "unlink"})
            EXPECT_GT(kills[step], 0) << step;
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
    fs::remove(copy + ".link");  // the anchor linked the file the copy was made for
}

bool HaveProgram(const std::string& name) {
    return RunProgram({"sh", "-c", "command -v " + name + " >/dev/null"}) == 0;
}

// The files a kept copy left: the copy, its anchor and whatever else is named after it.
std::vector<std::string> KeptFiles(const std::string& root) {
    return Named(root, ".orbkept-");
}

// The kept copy itself (not its anchor) under root.
std::vector<std::string> KeptCopiesUnder(const std::string& root) {
    std::vector<std::string> copies;
    for (const std::string& file : KeptFiles(root))
        if (file.size() < 5 || file.compare(file.size() - 5, 5, ".link") != 0) copies.push_back(file);
    return copies;
}

// Makes file the holder of the copy's inode: when the file system gave it that inode, nothing
// changes; otherwise the copy is renamed to name the file's inode, as if it had.
void TakesInodeOf(const std::string& copy, const std::string& file, bool mustReuse) {
    std::string name = fs::path(copy).filename().string();
    const size_t at = name.rfind(".orbkept-") + 9;
    const uint64_t kept = std::strtoull(name.c_str() + at, nullptr, 16);
    if (mustReuse) {
        EXPECT_EQ(kept, InodeOf(file)) << file << " did not take the freed inode";
    }
    Retarget(copy, file);
}

// The layouts in which a kept copy meets a show, and what opening that show must do. Each runs in a
// fresh folder of the file system under test; births says whether it records birth times.
struct KeptCopyCase {
    std::string name;
    // Lays out root and returns the show to open (empty: the case cannot run here).
    std::function<std::string(const std::string& root)> setup;
    bool finished;              // the show opens as the cut-off save (its links too)
    bool finishedWithoutBirth;  // the same where the file system records no birth times
    size_t aside;               // copies set aside
    size_t asideWithoutBirth;   // the same where the file system records no birth times
    const char* asideAs;        // the name of the copy set aside
};

void RunKeptCopyTable(const std::function<std::string()>& newFolder, bool births) {
    const std::string oldRev = "the old revision of the show, longer than the new one";
    const std::string newRev = "the new revision";
    std::unique_ptr<testsupport::SmallFileSystem> other;
    // A show with a second link (named link), its save cut off; the kept copy.
    const auto cutShow = [&](const std::string& folder, const std::string& link = "link.obm") {
        const std::string show = folder + "/show.obm";
        Put(show, oldRev);
        EXPECT_EQ(0, ::link(show.c_str(), (folder + "/" + link).c_str()));
        EXPECT_TRUE(Save(show, newRev, true));
        const std::vector<std::string> kept = KeptCopiesUnder(folder);
        EXPECT_EQ(1u, kept.size());
        return kept.empty() ? std::string() : kept[0];
    };
    // The same, then the show and its link deleted: its file is gone.
    const auto cutAndDelete = [&](const std::string& folder, bool withAnchor) {
        const std::string kept = cutShow(folder);
        // Saves of older versions made no anchor.
        if (!withAnchor) {
            EXPECT_TRUE(fs::remove(kept + ".link"));
        }
        fs::remove(folder + "/show.obm");
        fs::remove(folder + "/link.obm");
        return kept;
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
    // What takes the inode of a show whose file is gone.
    const std::pair<const char*, std::function<void(const std::string&)>> newcomers[] = {
        {"a backup of the old revision copied in", [&](const std::string& file) { Put(file, oldRev); }},
        {"an empty file", [&](const std::string& file) { Put(file, ""); }},
        {"an unrelated save", [&](const std::string& file) { EXPECT_TRUE(Save(file, "an unrelated show")); }},
    };
    std::vector<KeptCopyCase> cases = {
        {"cut off", [&](const std::string& root) { return cutShow(root), root + "/show.obm"; }, true, true, 0,
         0, ""},
        {"cut off, opened through a link in another folder",
         [&](const std::string& root) {
             fs::create_directory(root + "/a");
             fs::create_directory(root + "/b");
             Put(root + "/a/show.obm", oldRev);
             EXPECT_EQ(0, ::link((root + "/a/show.obm").c_str(), (root + "/b/other.obm").c_str()));
             EXPECT_TRUE(Save(root + "/a/show.obm", newRev, true));
             return root + "/b/other.obm";
         },
         true, true, 0, 0, ""},
        {"cut off, made by an older version, opened through another name",
         [&](const std::string& root) {
             const std::string kept = cutShow(root, "c.obm");
             EXPECT_TRUE(fs::remove(kept + ".link"));
             return root + "/c.obm";
         },
         true, false, 0, 1, "show (kept copy).obm"},
        {"deleted, its inode taken by a new show",
         [&](const std::string& root) {
             const std::string kept = cutShow(root);
             fs::remove(root + "/show.obm");
             fs::remove(root + "/link.obm");
             Put(root + "/b.obm", "show B");
             Retarget(kept, root + "/b.obm");
             return root + "/b.obm";
         },
         false, false, 0, 1, "show (kept copy).obm"},
        {"deleted, its inode taken by another show's save",
         [&](const std::string& root) {
             Put(root + "/c.obm", "show C");
             // With its anchor the copy would go with that save.
             const std::string kept = cutAndDelete(root, false);
             EXPECT_TRUE(Save(root + "/c.obm", "show C, saved again"));
             Retarget(kept, root + "/c.obm");
             return root + "/c.obm";
         },
         false, false, 0, 1, "show (kept copy).obm"},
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
         false, false, 1, 1, "show (kept copy).obm"},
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
         false, false, 1, 1, "show (kept copy).obm"},
        {"a copy that names the inode alone, of another save",
         [&](const std::string& root) {
             return oldStyleCopy(root, "show E", "an older save of another show");
         },
         false, false, 1, 1, "old (kept copy).obm"},
        {"a copy that names the inode alone, of the file as it is",
         [&](const std::string& root) { return oldStyleCopy(root, "show F", "show F"); }, false, false, 0, 0,
         ""},
    };
    // The show deleted after the cut, and a new file in its folder: with the anchor the inode stays
    // taken and the copy goes; without (older versions) the newcomer takes the inode for real where
    // the file system hands it on, and the copy is either proven another's (birth times) or set aside.
    for (const auto& [what, make] : newcomers) {
        for (const bool anchor : {true, false}) {
            const std::string name =
                std::string("deleted") + (anchor ? "" : " (no anchor)") + ", then " + what;
            cases.push_back({name,
                             [&, make = make, anchor](const std::string& root) {
                                 const std::string kept = cutAndDelete(root, anchor);
                                 const std::string file = root + "/newcomer.obm";
                                 make(file);
                                 if (!anchor) TakesInodeOf(kept, file, !births);
                                 return file;
                             },
                             false, false, 0, anchor ? 0u : 1u, "show (kept copy).obm"});
        }
    }
    // The show deleted and its inode never reused: the copy goes when another show of its folder
    // is opened.
    cases.push_back({"deleted, another show opened",
                     [&](const std::string& root) {
                         Put(root + "/other.obm", "show G");
                         cutAndDelete(root, true);
                         return root + "/other.obm";
                     },
                     false, false, 0, 0, ""});
    for (const KeptCopyCase& c : cases) {
        const std::string top = newFolder();
        const std::string show = c.setup(top);
        if (show.empty()) {
            std::printf("%s: skipped (no private mount namespace)\n", c.name.c_str());
            continue;
        }
        const std::string root = fs::path(show).parent_path().string();
        std::map<std::string, std::string> before;
        for (const std::string& r : {top, root})
            for (const std::string& file : Named(r, ".obm"))
                if (file.find(".orbkept-") == std::string::npos) before[file] = Contents(file);
        std::string out;
        plat::SaveRecovery recovery = plat::SaveRecovery::kNone;
        std::vector<std::string> setAside;
        ASSERT_EQ(plat::ReadFileResult::kOk, plat::ReadSavedFile(show, 1 << 20, out, &recovery, &setAside))
            << c.name;
        const bool finished = births ? c.finished : c.finishedWithoutBirth;
        for (const auto& [file, text] : before) {
            const bool linked = InodeOf(file) == InodeOf(show);
            EXPECT_EQ(finished && linked ? newRev : text, Contents(file)) << c.name << ": " << file;
        }
        EXPECT_EQ(Contents(show), out) << c.name;
        EXPECT_EQ(finished ? plat::SaveRecovery::kWrittenBack : plat::SaveRecovery::kNone, recovery)
            << c.name;
        for (const std::string& r : {top, root}) EXPECT_EQ(0u, KeptFiles(r).size()) << c.name;
        const size_t aside = births ? c.aside : c.asideWithoutBirth;
        EXPECT_EQ(aside, setAside.size()) << c.name;
        for (const std::string& file : setAside) {
            EXPECT_EQ(c.asideAs, fs::path(file).filename().string()) << c.name;
            EXPECT_TRUE(fs::exists(file)) << file;
        }
        other.reset();
    }
}

}  // namespace

// A save of a linked show cut off leaves a kept copy beside it. Every other way such a copy can
// meet a show (its file deleted and the inode taken by a new file or another show's save, the show
// linked from a second folder and saved whole there, a copy from another disk, a copy of an older
// version) must leave every show as it was: the copy is removed or set aside, never written.
TEST(KeptCopy, IsOnlyWrittenBackOverTheSaveItWasKeptFor) {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    std::vector<std::unique_ptr<testsupport::TempDir>> dirs;
    RunKeptCopyTable(
        [&] {
            dirs.push_back(std::make_unique<testsupport::TempDir>());
            return dirs.back()->Path();
        },
        true);
}

// The same where the file system records no birth times (ext4 with 128-byte inodes) and a deleted
// file's inode goes to the next new file: only a copy's anchor proves whose it is.
TEST(KeptCopy, IsOnlyWrittenBackOverTheSaveItWasKeptForWithoutBirthTimes) {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    if (!HaveProgram("mkfs.ext4")) GTEST_SKIP() << "mkfs.ext4 is not installed";
    // A fresh image per case: the next new file takes the lowest free inode, the one just freed.
    std::unique_ptr<testsupport::SmallFileSystem> ext4;
    const auto fresh = [&] {
        ext4.reset();
        ext4 = std::make_unique<testsupport::SmallFileSystem>(
            8 << 20, testsupport::SmallFileSystem::Kind::kExt4WithoutBirthTimes);
        return ext4->Ready() ? ext4->Path() : std::string();
    };
    if (fresh().empty()) GTEST_SKIP() << "mounting a file system image needs root and a loop device";
    struct statx sx;
    ASSERT_EQ(0, ::statx(AT_FDCWD, ext4->Path().c_str(), 0, STATX_BTIME, &sx));
    ASSERT_EQ(0u, sx.stx_mask & STATX_BTIME) << "the image records birth times";
    RunKeptCopyTable(
        [&] {
            const std::string root = fresh();
            EXPECT_FALSE(root.empty());
            return root;
        },
        false);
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
