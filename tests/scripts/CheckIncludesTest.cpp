/*
 * Runs the repository's include checker as a child process and judges it by its printed text
 * alone. The real source tree is checked once as it stands; the other checks run on a temporary
 * copy that the suite makes once and shares. A case writes small files into that copy, runs the
 * checker, then searches the output for the expected message and for the exit status appended to
 * it. Since the copy is shared, a test must put back what it changes, or later tests would judge a
 * different tree.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = ORBILUME_SOURCE_DIR;

// Runs scripts/check-includes on a tree; answers its output followed by "exit N".
std::string CheckIncludes(const std::string& root) {
    // The status is echoed into the same stream because the caller gets only text back; 2>&1 puts
    // the script's error output there too, so a crash shows up in the failure message. The paths
    // stand in single quotes, which copes with spaces but not with a path that itself holds a
    // single quote.
    return testsupport::CommandOutput("python3 '" + kSource + "/scripts/check-includes' '" + root +
                                      "' 2>&1; echo \"exit $?\"");
}

// A copy of the product folders and the edge list, in which each case adds one file.
class CheckIncludesTest : public ::testing::Test {
protected:
    // googletest calls this once before the first test of the suite, so the recursive copy is paid
    // for once and not per test. Only the edge list is copied from scripts/; the checker itself
    // always runs from the source tree.
    static void SetUpTestSuite() {
        copy = new testsupport::TempDir;
        for (const char* top : {"Platform", "Lib3", "Common", "Orbilume"})
            fs::copy(kSource + "/" + top, copy->File(top), fs::copy_options::recursive);
        // fs::copy does not create the parent folder of a single file, so scripts/ has to exist
        // first.
        fs::create_directories(copy->File("scripts"));
        fs::copy(kSource + "/scripts/include-edges", copy->File("scripts/include-edges"));
    }
    static void TearDownTestSuite() {
        delete copy;
        copy = nullptr;
    }
    // Adds the files (and their folders), runs the check, and takes the files away again.
    static std::string CheckWith(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [path, text] : files) {
            // Some cases name folders that the copy lacks, such as Platform/Nowhere, so the
            // parents are made before writing.
            fs::create_directories(fs::path(copy->File(path)).parent_path());
            copy->Write(path, text);
        }
        std::string out = CheckIncludes(copy->Path());
        // Only the files go; folders made for them stay behind empty.
        for (const auto& [path, text] : files) fs::remove(copy->File(path));
        return out;
    }
    static std::string Include(const char* path) { return std::string("#include \"") + path + "\"\n"; }

    static testsupport::TempDir* copy;
};

testsupport::TempDir* CheckIncludesTest::copy = nullptr;

TEST_F(CheckIncludesTest, TheTreeKeepsTheRules) {
    std::string out = CheckIncludes(kSource);
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
    // The untouched copy must pass as well, otherwise an "exit 1" in the other tests could not be
    // put down to the files they add.
    out = CheckIncludes(copy->Path());
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
}

TEST_F(CheckIncludesTest, AWrongIncludeFailsTheCheck) {
    std::string out = CheckWith({{"Platform/Foundation/Wrong.h", Include("Platform/AppKit/Window.h")}});
    EXPECT_NE(out.find("Platform/Foundation/Wrong.h:1: includes \"Platform/AppKit/Window.h\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("exit 1"), std::string::npos) << out;
}

// All the wrong files are added together and checked in one run, so the checker must report every
// fault and not stop at the first. Each case needs its own file path, because the results are
// looked up by file.
TEST_F(CheckIncludesTest, EachRuleNamesTheIncludeThatBreaksIt) {
    struct Case {
        const char* file;
        const char* include;
        const char* rule;
    } cases[] = {
        {"Platform/Foundation/Wrong.h", "Platform/AppKit/Window.h", "Platform/Foundation includes only"},
        {"Platform/Graphics/Wrong.cpp", "Platform/GL/GLContext.h", "Platform/Graphics includes only"},
        {"Platform/Video/Wrong.cpp", "Platform/Composer/Value.h", "Platform/Video includes only"},
        {"Platform/GL/Wrong.cpp", "Lib3/LSources/CoreData/LHandler.h", "Platform/ includes nothing above it"},
        {"Platform/Nowhere/Wrong.cpp", "Platform/Foundation/RunLoop.h", "Platform/Nowhere has no level"},
        {"Platform/AppKit/x11/Wrong.cpp", "Platform/AppKit/headless/HeadlessBackend.h",
         "backend x11 includes the sibling backend headless"},
        {"Common/Container/Wrong.cpp", "Orbilume/CSources/CMainApp.h", "the framework (Lib3/, Common/)"},
        {"Lib3/LSources/CoreData/Wrong.cpp", "Common/ObjC/CMacWindowMgr.h",
         "new framework edge Lib3/LSources/CoreData -> Common/ObjC"},
        {"Common/Memory/Wrong.cpp", "../../Orbilume/CSources/CMainApp.h", "the framework (Lib3/, Common/)"},
        {"Lib3/LSources/CoreUI/Wrong.cpp", "tests/support/basics/TempDir.h",
         "product code never includes tests/"},
        {"Orbilume/CSources/Wrong.cpp", "Pelvane/Fluid.h", "Orbilume/ includes only"},
        {"Orbilume/CSources/Media/Wrong.cpp", "Orbilume/CSources/Engine/CMixEngine.h",
         "the area Media includes only the areas below it, not Engine"},
        {"Orbilume/CSources/Osc/Wrong.cpp", "Orbilume/CSources/Engine/CMixEngine.h",
         "the area Osc includes only the areas below it, not Engine"},
        {"Orbilume/CSources/App/Wrong.cpp", "Orbilume/CSources/CMainApp.h",
         "the area App includes only the areas below it, not (application)"},
        {"Orbilume/CSources/Nowhere/Wrong.cpp", "Orbilume/CSources/Net/CUDPPort.h",
         "the area Nowhere has no level"},
        {"Pelvane/Wrong.cpp", "Lib3/LSources/CoreData/LHandler.h", "Pelvane/ includes only its own files"},
        {"Melquor/Wrong.cpp", "Platform/Composer/Composition.h", "Melquor/ includes only its own files"},
        {"Dunmire/Wrong.cpp", "Specific/NDI5/Ndi.h", "Dunmire/ includes only its own files"},
        {"Specific/NDI5/Wrong.cpp", "Common/Posix/CMutex.h", "Specific/ includes only its own files"},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (const Case& c : cases) files.emplace_back(c.file, Include(c.include));
    std::string out = CheckWith(files);
    EXPECT_NE(out.find("exit 1"), std::string::npos) << out;
    std::istringstream lines(out);
    std::map<std::string, std::string> faults;  // file -> its line of output
    // A line such as Platform/GL/Wrong.cpp:1: includes "..." is stored under
    // Platform/GL/Wrong.cpp, the text before the colon. Lines without that marker, like the final
    // "exit 1", are passed over.
    for (std::string line; std::getline(lines, line);)
        if (size_t colon = line.find(":1: includes"); colon != std::string::npos)
            faults[line.substr(0, colon)] = line;
    for (const Case& c : cases) {
        // ASSERT stops here if a file was not reported; going on would let faults[c.file] insert
        // an empty entry and upset the size comparison below.
        ASSERT_TRUE(faults.count(c.file)) << c.file << "\n" << out;
        EXPECT_NE(faults[c.file].find(std::string("\"") + c.include + "\""), std::string::npos)
            << faults[c.file];
        EXPECT_NE(faults[c.file].find(c.rule), std::string::npos) << faults[c.file];
    }
    // Equal sizes mean that no file beyond the added ones was reported, so the copied code raised
    // no such fault.
    EXPECT_EQ(faults.size(), std::size(cases)) << out;
}

TEST_F(CheckIncludesTest, AreasIncludeTheirOwnFilesAndTheAreasBelow) {
    // A file directly in Orbilume/CSources may include an area, here Editors, while the reverse
    // direction, App including CMainApp.h, is a fault in the test above.
    std::string out = CheckWith({
        {"Orbilume/CSources/Wrong.cpp", Include("Orbilume/CSources/Editors/CConsoleWin.h")},
        {"Orbilume/CSources/Editors/Right.cpp",
         Include("Orbilume/CSources/Led/CDimWindow.h") + Include("Orbilume/CSources/Editors/CConsoleWin.h")},
        {"Orbilume/CSources/Engine/Right.cpp",
         Include("Orbilume/CSources/Media/CAVMovie.h") + Include("Orbilume/CSources/Osc/OscParser.h")},
    });
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
}

// An area's library links the areas named in its CMakeLists.txt; the list follows its includes.
TEST_F(CheckIncludesTest, AnAreaLinksExactlyTheAreasItIncludes) {
    const char* const kEngineLine = "Orbilume/CSources/Engine/CMakeLists.txt: Engine includes Net";
    // Net is below the engine, but the engine's library does not link it.
    std::string out =
        CheckWith({{"Orbilume/CSources/Engine/Wrong.cpp", Include("Orbilume/CSources/Net/CUDPPort.h")}});
    EXPECT_NE(out.find(std::string(kEngineLine) + ", which its USES list does not name"), std::string::npos)
        << out;
    EXPECT_NE(out.find("exit 1"), std::string::npos) << out;

    // Each line replaces the whole CMakeLists.txt of Net. The first names an area that Net does
    // not include, the second has no orbilume_area call, and the third has one for Osc, which does
    // not count for Net's folder.
    struct Case {
        const char* line;
        const char* fault;
    } cases[] = {
        {"orbilume_area(Net USES Timecode)\n", "Net names Timecode in USES, which none of its files include"},
        {"target_sources(orbilume-area-net PRIVATE CUDPPort.cpp)\n",
         "has no orbilume_area(Net USES ...) line"},
        {"orbilume_area(Osc USES Net)\n", "has no orbilume_area(Net USES ...) line"},
    };
    const std::string lists = "Orbilume/CSources/Net/CMakeLists.txt";
    std::ifstream in(copy->File(lists));
    // Kept so that the file can be written back, as CheckWith would only delete it. The extra
    // parentheses around the first iterator stop the line from being parsed as a function
    // declaration.
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const Case& c : cases) {
        copy->Write(lists, c.line);
        out = CheckIncludes(copy->Path());
        // EXPECT rather than ASSERT lets the loop run on after a mismatch, so the write that
        // restores the list is still reached.
        EXPECT_NE(out.find(lists + ": " + c.fault), std::string::npos) << c.line << out;
        EXPECT_NE(out.find("exit 1"), std::string::npos) << out;
    }
    copy->Write(lists, original);
    // Passing again shows that the list is restored and that the faults came from the replaced
    // lines.
    EXPECT_NE(CheckIncludes(copy->Path()).find("exit 0"), std::string::npos);
}

TEST_F(CheckIncludesTest, BundlesSeeThePlugInInterfaceTheirOwnFilesAndTheirSharedCode) {
    // Here NDIPlugIn may include Specific/NDI5/Ndi.h, the same header that is a fault when Dunmire
    // includes it: shared code is open to particular bundles, not to all. The angle-bracket
    // include of epoxy must pass too.
    std::string out = CheckWith({
        {"Pelvane/Fluid.cpp", Include("Platform/Composer/PlugInInterface.h") + Include("Pelvane/Fluid.h") +
                                  Include("Specific/Graph/CFD/Solver.h") + "#include <epoxy/gl.h>\n"},
        {"NDIPlugIn/Send.cpp", Include("NDIPlugIn/Send.h") + Include("Specific/NDI5/Ndi.h")},
        {"Specific/Graph/CFD/Solver.cpp", Include("Specific/Graph/CFD/Solver.h")},
        {"Orbilume/CSources/Engine/CMixEngine.cpp",
         Include("Common/ObjC/CMacWindowMgr.h") + Include("Platform/Composer/Composition.h")},
    });
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
}

}  // namespace
