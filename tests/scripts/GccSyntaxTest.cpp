#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kSourceRoot = ORBILUME_SOURCE_DIR;

// A tree with scripts/gcc-syntax and a build folder of two sources that clash when read as one
// chunk (one name with internal linkage in both, on a line the chunking's guess does not read).
class GccSyntaxTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tree.File("scripts"));
        fs::create_directories(tree.File("tests/clash"));
        fs::create_directories(tree.File("build"));
        for (const char* script : {"scripts/gcc-syntax", "scripts/tidy"})
            fs::copy(kSourceRoot + "/" + script, tree.File(script));
    }
    // Writes the two sources and their compile entries, runs the pass over every source; answers its
    // output followed by "exit N".
    std::string Check(const std::string& first, const std::string& second) {
        tree.Write("tests/clash/First.cpp", first);
        tree.Write("tests/clash/Second.cpp", second);
        std::string entries = "[";
        for (const char* name : {"First", "Second"}) {
            std::string file = tree.File(std::string("tests/clash/") + name + ".cpp");
            entries += std::string(entries.size() > 1 ? "," : "") + "{\"directory\": \"" +
                       tree.File("build") +
                       "\", \"command\": \"clang++ -Wall -Wextra -Werror -o CMakeFiles/t.dir/" + name +
                       ".o -c " + file + "\", \"file\": \"" + file + "\"}";
        }
        tree.Write("build/compile_commands.json", entries + "]");
        return testsupport::CommandOutput(
            "cd '" + tree.Path() +
            "' && python3 scripts/gcc-syntax -p build --all --no-cache -j2 2>&1; echo \"exit $?\"");
    }

    testsupport::TempDir tree;
};

// A warning g++ gives only in a template it makes at the unit's end (a variable set but not used),
// which it leaves out once the chunk has an error.
const char* const kSetOnly = "template <class V> int SetOnly(V v) { V kept{}; kept = v; return 0; }\n";

TEST_F(GccSyntaxTest, AWarningInTheEntryBeforeAClashFailsThePass) {
    std::string out = Check(std::string("namespace { int Shared() { return 1; } }\n") + kSetOnly +
                                "int First() { return SetOnly(1) + Shared(); }\n",
                            "namespace { int Shared() { return 2; } }\nint Second() { return Shared(); }\n");
    // The locale picks g++'s quotes.
    EXPECT_NE(out.find("tests/clash/First.cpp:2:41: error: variable"), std::string::npos) << out;
    EXPECT_NE(out.find("[-Werror=unused-but-set-variable]"), std::string::npos) << out;
    EXPECT_EQ(out.find("Second.cpp:1:17: error: redefinition"), std::string::npos) << out;
    EXPECT_NE(out.find("exit 1"), std::string::npos) << out;
}

TEST_F(GccSyntaxTest, ACleanClashPasses) {
    std::string out = Check("namespace { int Shared() { return 1; } }\nint First() { return Shared(); }\n",
                            "namespace { int Shared() { return 2; } }\nint Second() { return Shared(); }\n");
    EXPECT_NE(out.find("1 clashes taken apart"), std::string::npos) << out;
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
}

}  // namespace
