// scripts/skipped-report over ctest's JUnit file: every skipped case listed under its entry, and a
// skip for a missing tool fails the report while other skips do not.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"

namespace {

std::string Entry(const std::string& name, const std::string& output) {
    return "<testcase name=\"" + name + "\" status=\"run\"><system-out>" + output +
           "</system-out></testcase>\n";
}

std::string Skip(const std::string& test, const std::string& why) {
    return "[ RUN      ] " + test + "\ntests/x/XTest.cpp:12: Skipped\n" + why + "\n\n[  SKIPPED ] " + test +
           " (0 ms)\n";
}

// The report on a JUnit file of the entries; its output followed by "exit N".
std::string Report(const testsupport::TempDir& dir, const std::string& entries) {
    dir.Write("results.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"t\">\n" +
                                 entries + "</testsuite>\n");
    return testsupport::CommandOutput("python3 '" + std::string(ORBILUME_SOURCE_DIR) +
                                      "/scripts/skipped-report' '" + dir.File("results.xml") +
                                      "' 2>&1; echo \"exit $?\"");
}

TEST(SkippedReportTest, ListsEverySkipAndFailsOnlyForAMissingTool) {
    testsupport::TempDir dir;
    const std::string ok = "[ RUN      ] A.Runs\n[       OK ] A.Runs (1 ms)\n";
    struct Case {
        const char* name;
        std::string entries;
        std::string expected;  // a line of the output
        int exit;
    } cases[] = {
        {"nothing skipped", Entry("test_a", ok), "skipped-report: 0 cases skipped", 0},
        {"a skip with a reason of its own",
         Entry("test_a", ok + Skip("A.Order", "the order is checked in debug builds")),
         "  A.Order: the order is checked in debug builds", 0},
        {"a skip for a missing tool", Entry("test_b", Skip("B.Drive", "xdotool is not installed") + ok),
         "  test_b B.Drive: xdotool is not installed", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Report(dir, c.entries);
        EXPECT_NE(out.find(c.expected + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("exit " + std::to_string(c.exit)), std::string::npos) << out;
    }
    EXPECT_NE(Report(dir, "<testsuite").find("exit 2"), std::string::npos) << "an unreadable file";
}

}  // namespace
