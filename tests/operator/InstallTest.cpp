// The program as a desktop has it: installed into a fresh prefix with `cmake --install`, its desktop
// entry valid, its MIME types known to the desktop's database, and a show and an LED layout opened
// the way a file manager opens them (the entry's Exec line, the file in place of %F).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/operator/OperatorSession.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"

namespace operatortest {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The build folder of the program under test: <build>/Orbilume/bin/orbilume.
std::string BuildFolder() {
    std::string path = ORBILUME_BINARY;
    for (int i = 0; i < 3; ++i) path = path.substr(0, path.find_last_of('/'));
    return path;
}

// The extension a save panel typed by the string list gives its files: the third of the entry's
// lines ("type\ncreator\nextension\nlabel", the first entry of Resources/Strings/<list>.cst).
std::string SavedExtension(const std::string& list) {
    std::istringstream in(Slurp(std::string(ORBILUME_SOURCE_DIR) + "/Resources/Strings/" + list + ".cst"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("%%", 0) == 0 || line.empty()) continue;
        std::vector<std::string> fields;
        for (size_t from = 0;;) {
            const size_t at = line.find("\\n", from);
            fields.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos) break;
            from = at + 2;
        }
        return fields.size() > 2 ? fields[2] : std::string();
    }
    return {};
}

// The value of a key in the desktop entry's main group.
std::string EntryValue(const std::string& entry, const std::string& key) {
    std::istringstream in(entry);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string wm = OperatorSession::DefaultWindowManager();
        for (const char* tool : {"Xvfb", "cmake", "desktop-file-validate", "update-mime-database", "xdg-mime",
                                 "mimetype", wm.c_str()})
            if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
        const std::string install =
            "cmake --install '" + BuildFolder() + "' --prefix '" + prefix.Path() + "'";
        ASSERT_EQ(std::system((install + " >/dev/null").c_str()), 0) << install;
        share = prefix.Path() + "/share";
        ASSERT_EQ(std::system(("update-mime-database '" + share + "/mime'").c_str()), 0);
        entryPath = share + "/applications/orbilume.desktop";
        entry = Slurp(entryPath);
        ASSERT_FALSE(entry.empty()) << "no desktop entry at " << entryPath;
    }

    // What the desktop's tools answer with the prefix's data first and no user data.
    std::string Desktop(const std::string& command) const {
        return Trimmed(testsupport::CommandOutput("XDG_DATA_DIRS='" + share + ":/usr/share' XDG_DATA_HOME='" +
                                                  home.Path() + "' " + command + " 2>&1"));
    }

    // The program the entry's Exec line starts, as a launcher finds it: on PATH, the prefix's bin first.
    std::string ExecProgram() const {
        const std::string exec = EntryValue(entry, "Exec");
        const std::string name = exec.substr(0, exec.find(' '));
        return prefix.Path() + "/bin/" + name;
    }

    testsupport::TempDir prefix;
    testsupport::TempDir home;
    testsupport::TempDir files;
    std::string share;
    std::string entryPath;
    std::string entry;
};

TEST_F(InstallTest, TheEntryIsValidAndTheFileTypesAreKnown) {
    const std::string check = "desktop-file-validate '" + entryPath + "' 2>&1";
    EXPECT_EQ(testsupport::CommandOutput(check), "") << "the validator's findings";
    EXPECT_EQ(EntryValue(entry, "Exec"), "orbilume %F");
    EXPECT_EQ(Slurp(share + "/icons/hicolor/64x64/apps/orbilume.png").substr(1, 3), "PNG") << "no icon";

    const std::string fixtures = std::string(ORBILUME_SOURCE_DIR) + "/tests/Orbilume/CSources/fixtures/";
    const std::string layout =
        Slurp(std::string(ORBILUME_SOURCE_DIR) + "/fuzz/corpus/DimDocument/layout.xml");
    // Named as the program's save panels name them: the show's and the LED window's.
    const std::string show = "show." + SavedExtension("OBFFMT"), stage = "stage." + SavedExtension("DIMFFMT");
    files.Write(show, Slurp(fixtures + "show.obm"));
    files.Write(stage, layout);
    struct Case {
        std::string file;
        const char* type;
    } cases[] = {
        {show, "application/x-orbilume-show"},
        {stage, "application/x-orbilume-led-layout"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Desktop("xdg-mime query filetype '" + files.File(c.file) + "'"), c.type) << c.file;
    ASSERT_EQ(std::system(("update-desktop-database '" + share + "/applications'").c_str()), 0);
    for (const char* type : {"application/x-orbilume-show", "application/x-orbilume-led-layout"})
        EXPECT_EQ(Desktop(std::string("xdg-mime query default ") + type), "orbilume.desktop") << type;
}

TEST_F(InstallTest, TheInstalledProgramOpensAShowAndALayoutFromTheEntry) {
    const std::string fixtures = std::string(ORBILUME_SOURCE_DIR) + "/tests/Orbilume/CSources/fixtures/";
    for (const char* f : {"fill.qtz", "tint.qtz", "picture.qtz", "source.qtz", "wave.qtz"})
        files.Write(f, Slurp(fixtures + f));
    files.Write("concert.obm", Slurp(fixtures + "show.obm"));
    const std::string stage = "stage." + SavedExtension("DIMFFMT");
    files.Write(stage, Slurp(std::string(ORBILUME_SOURCE_DIR) + "/fuzz/corpus/DimDocument/layout.xml"));

    OperatorSession::Options options;
    options.program = ExecProgram();
    options.arguments = {files.File("concert.obm"), files.File(stage)};  // %F
    OperatorSession s(options);
    ASSERT_EQ(s.Failure(), "");
    const auto titled = [&](const std::string& a, const std::string& b) {
        return s.WaitForWindow(
            [&](const WindowInfo& w) {
                return w.ours && w.title.find(a) != std::string::npos && w.title.find(b) != std::string::npos;
            },
            90);
    };
    const WindowInfo show = titled("concert", "");
    const WindowInfo layout = titled("stage", "LED Dimmer");
    if (!show.id || !layout.id) s.SaveEvidence("installed-program");
    EXPECT_NE(show.id, 0u) << "no window of the show";
    EXPECT_NE(layout.id, 0u) << "no LED window titled with the layout";
    for (const WindowInfo& w : s.Windows())
        EXPECT_EQ(w.title.find("untitled"), std::string::npos)
            << "an untitled show opened beside: " << w.title;
    const int status = s.Quit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s.Errors();
    EXPECT_FALSE(s.HasSanitizerReport()) << s.Errors();
}

}  // namespace
}  // namespace operatortest
