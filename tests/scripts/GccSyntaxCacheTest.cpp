#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kCacheTreeSource = ORBILUME_SOURCE_DIR;

const char* const kTwiceHeader = "inline int Twice(int v) { return 2 * v; }\n";
const char* const kFirstSource = "#include \"tests/cached/Twice.h\"\nint First() { return Twice(1); }\n";
const char* const kSecondSource = "int Second() { return 2; }\n";
// A warning g++ gives and clang does not (a variable set but not used, in a template).
const char* const kPlanted =
    "template <class V> int SetOnly(V v) { V kept{}; kept = v; return 0; }\n"
    "inline int Planted() { return SetOnly(1); }\n";
const char* const kClashing = "namespace {\n    int Local() { return 1; }\n}  // namespace\n";

// Trees of two sources (one including a header) with their compile entries, checked by
// scripts/gcc-syntax --all through one result cache; g++ is a wrapper that logs each run.
class GccSyntaxCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tools.File("bin"));
        tools.Write("bin/g++",
                    "#!/bin/sh\necho \"$*\" >> '" + tools.File("runs") + "'\nexec /usr/bin/g++ \"$@\"\n");
        fs::permissions(tools.File("bin/g++"), fs::perms::owner_all);
        MakeTree(tree);
    }

    static void MakeTree(const testsupport::TempDir& at) {
        for (const char* folder : {"scripts", "tests/cached", "build"})
            fs::create_directories(at.File(folder));
        for (const char* script : {"scripts/gcc-syntax", "scripts/tidy"})
            fs::copy(kCacheTreeSource + "/" + script, at.File(script));
        at.Write("tests/cached/Twice.h", kTwiceHeader);
        at.Write("tests/cached/First.cpp", kFirstSource);
        at.Write("tests/cached/Second.cpp", kSecondSource);
        std::string entries = "[";
        for (const char* name : {"First", "Second"}) {
            std::string file = at.File(std::string("tests/cached/") + name + ".cpp");
            entries += std::string(entries.size() > 1 ? "," : "") + "{\"directory\": \"" + at.File("build") +
                       "\", \"command\": \"clang++ -I" + at.Path() +
                       " -Wall -Wextra -Werror -o CMakeFiles/t.dir/" + name + ".o -c " + file +
                       "\", \"file\": \"" + file + "\"}";
        }
        at.Write("build/compile_commands.json", entries + "]");
    }

    // Runs the pass over every source of the tree; answers its output followed by "exit N".
    std::string Check(const testsupport::TempDir& at) {
        fs::remove(tools.File("runs"));
        return testsupport::CommandOutput(
            "cd '" + at.Path() + "' && PATH='" + tools.File("bin") +
            "':\"$PATH\" ORBILUME_GCC_SYNTAX_CACHE='" + tools.File("cache") +
            "' python3 scripts/gcc-syntax -p build --all -j2 2>&1; echo \"exit $?\"");
    }

    // How many g++ runs compiled (rather than preprocessed) since the last Check.
    int Compiles() {
        std::string runs = fs::exists(tools.File("runs")) ? tools.Read("runs") : "";
        int count = 0;
        for (size_t at = runs.find("-fsyntax-only"); at != std::string::npos;
             at = runs.find("-fsyntax-only", at + 1))
            ++count;
        return count;
    }

    testsupport::TempDir tools;
    testsupport::TempDir tree;
};

TEST_F(GccSyntaxCacheTest, ACleanTreeCheckedAgainCompilesNothing) {
    std::string out = Check(tree);
    EXPECT_NE(
        out.find("0 of 2 entries failed (0 of 2 sources), 1 merged and 0 single checks, 0 of them clean in "
                 "the cache"),
        std::string::npos)
        << out;
    EXPECT_EQ(Compiles(), 1);
    out = Check(tree);
    EXPECT_NE(
        out.find("0 of 2 entries failed (0 of 2 sources), 1 merged and 0 single checks, 1 of them clean in "
                 "the cache"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
    EXPECT_EQ(Compiles(), 0);
}

// With the clean result cached, a warning planted in a source or only in the header it includes
// fails the run, and again in the run after (a warning is never kept).
TEST_F(GccSyntaxCacheTest, AChangeInASourceOrItsHeaderIsCheckedAgain) {
    struct Plant {
        const char* file;
        std::string text;
        const char* reported;
    };
    for (const Plant& plant :
         {Plant{"tests/cached/First.cpp", std::string(kFirstSource) + kPlanted, "First.cpp:3:"},
          Plant{"tests/cached/Twice.h", std::string(kTwiceHeader) + kPlanted, "Twice.h:2:"}}) {
        SCOPED_TRACE(plant.file);
        tree.Write("tests/cached/First.cpp", kFirstSource);
        tree.Write("tests/cached/Twice.h", kTwiceHeader);
        std::string out = Check(tree);
        ASSERT_NE(out.find("exit 0"), std::string::npos) << out;
        tree.Write(plant.file, plant.text);
        for (int run = 0; run < 2; ++run) {
            out = Check(tree);
            EXPECT_NE(out.find(std::string(plant.reported) + "41: error: variable"), std::string::npos)
                << out;
            EXPECT_NE(out.find("[-Werror=unused-but-set-variable]"), std::string::npos) << out;
            EXPECT_NE(out.find("1 of 2 entries failed"), std::string::npos) << out;
            EXPECT_NE(out.find("exit 1"), std::string::npos) << out;
            EXPECT_GE(Compiles(), 1);
        }
    }
}

TEST_F(GccSyntaxCacheTest, TheSameTreeInAnotherFolderHitsTheCache) {
    std::string out = Check(tree);
    ASSERT_NE(out.find("exit 0"), std::string::npos) << out;
    testsupport::TempDir clone;
    MakeTree(clone);
    out = Check(clone);
    EXPECT_NE(out.find("1 of them clean in the cache"), std::string::npos) << out;
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
    EXPECT_EQ(Compiles(), 0);
}

// Two sources with the same internal name (indented, which the pass's guess does not read) clash when
// merged: the chunk's failure is kept, so the next run takes it apart without compiling it, and each
// source is still checked alone.
TEST_F(GccSyntaxCacheTest, AClashingChunkIsTakenApartFromTheCacheAndItsPartsCheckedAgain) {
    tree.Write("tests/cached/First.cpp", std::string(kFirstSource) + kClashing);
    tree.Write("tests/cached/Second.cpp", std::string(kSecondSource) + kClashing);
    std::string out = Check(tree);
    EXPECT_NE(out.find("0 of 2 entries failed"), std::string::npos) << out;
    EXPECT_NE(out.find("(0 failed chunks read from the cache"), std::string::npos) << out;
    EXPECT_EQ(Compiles(), 3);  // the chunk, then each source
    out = Check(tree);
    EXPECT_NE(out.find("0 of 2 entries failed"), std::string::npos) << out;
    EXPECT_NE(out.find("(1 failed chunks read from the cache"), std::string::npos) << out;
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
    EXPECT_EQ(Compiles(), 0);
    // A warning planted in the part that did not clash is found though its chunk's failure is kept.
    tree.Write("tests/cached/Twice.h", std::string(kTwiceHeader) + kPlanted);
    out = Check(tree);
    EXPECT_NE(out.find("[-Werror=unused-but-set-variable]"), std::string::npos) << out;
    EXPECT_NE(out.find("exit 1"), std::string::npos) << out;
}

}  // namespace
