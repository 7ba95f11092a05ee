/*
 * Exercises the dimmer layout document from the outside: canvas size, loading and saving, the
 * dirty flag and the menu commands. A Fixture supplies the document, a scratch folder, settings
 * and a main loop, while Current() holds queued dialog answers and records the messages and
 * questions that came up. A typical test makes a document, queues answers, runs a command or a
 * direct call, then checks the records, the files and those counters. Answers must be queued
 * before the command that asks for them; a save or open panel with none queued acts as cancelled.
 * Some state is static, namely the add values and the fake universe window's log, so the tests
 * that use it reset it themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Common/ObjC/CSaveChangesDialog.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Orbilume/CSources/DmxIn/CUvAdTypes.h"
#include "Orbilume/CSources/Led/DimWindows.h"
#include "Platform/Foundation/FileIO.h"
#include "Platform/Foundation/StandardFolders.h"
#include "tests/Orbilume/CSources/Led/DimDocumentFixture.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/SmallFileSystem.h"

namespace {

using dimdoc::Current;
using T = CDimTypes;

// The tests below count on five devices, five definitions and one universe row in this layout,
// with sACN switched on; a change to the fixture file has to keep those numbers or update the
// tests.
const std::string kLayout = std::string(LED_FIXTURES) + "/layout.obdim";

std::string ReadAll(const std::string& path) {
    // A file that cannot be opened yields an empty string and no error, so a comparison of two
    // results does not by itself prove that the files exist.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after the last hit, so overlapping matches count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// ---- canvas

TEST(DimCanvas, SizesFromAspectDivisionGapAndStretch) {
    // The longer side of the aspect gets the division and the other is scaled: 32 * 1080 / 1920 =
    // 18. A gap of 2 makes every dot three pixels wide, so 32 x 18 turns into 96 x 54. Stretch
    // gives both sides the longer one's size. The cap of 4096 passed below is applied to the two
    // sides separately, which is why a huge division at 1920 x 1080 ends as a square.
    struct Case {
        uint32_t aw, ah, division, gap;
        bool stretch;
        uint32_t w, h;
    } const cases[] = {
        {1920, 1080, 32, 0, false, 32, 18},
        {1920, 1080, 32, 2, false, 96, 54},
        {1920, 1080, 32, 2, true, 96, 96},
        {1080, 1920, 32, 0, false, 18, 32},
        {1, 100000, 32, 0, false, 1, 32},  // the short side rounds down to 0 and becomes 1
        {1920, 1080, 1000000000, 0, false, 4096, 4096},
        {1920, 1080, 0xFFFFFFFFu, 255, true, 4096, 4096},  // k needs more than 32 bits
        {0, 0, 32, 0, false, 32, 32},                      // 0 counts as 1
    };
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        CDimInstruments::CanvasSize(c.aw, c.ah, c.division, c.gap, c.stretch, 4096, w, h);
        EXPECT_EQ(w, c.w) << c.aw << "x" << c.ah << " div " << c.division << " gap " << c.gap;
        EXPECT_EQ(h, c.h) << c.aw << "x" << c.ah << " div " << c.division << " gap " << c.gap;
    }
}

// The division comes from the smallest dot side. The bar is 1.0 wide with 10 columns and 0.1 high
// with 1 row, so its dot measures 0.1 both ways, and 2 / 0.1 = 20. Without a device whose
// definition is known there is no dot to measure and the result is 500.
TEST(DimCanvas, AutoDivisionFromTheSmallestDot) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    EXPECT_EQ(CDimInstruments::AutoDivision(f.Root(), doc.Defs()), 500u);  // no devices
    f.AddDevice("Bar-10", 0, 0, 1.0f, 0.1f);
    EXPECT_EQ(CDimInstruments::AutoDivision(f.Root(), doc.Defs()), 500u);  // no known definition
    f.AddDefinition("Bar-10", 10, 1);
    EXPECT_EQ(CDimInstruments::AutoDivision(f.Root(), doc.Defs()), 20u);

    // The document writes it without undo and without making the layout dirty.
    doc.SetAspect(1000, 1000);
    ASSERT_TRUE(doc.DoCommand(LString("cDimAutoDiv")));
    // The flag is cleared after the command, so a dirty document further down could come only from
    // UpdateCanvas writing the division.
    doc.Dims().SetModified(false);
    doc.UpdateCanvas();
    EXPECT_EQ(f.Root()->GetUInt(T::kDimsDivision), 20u);
    EXPECT_EQ(doc.CanvasWidth(), 20u);
    EXPECT_FALSE(doc.IsDirty());
    EXPECT_FALSE(doc.Undo().CanUndo());
}

TEST(DimCanvas, FollowsTheAspectAndTheToggles) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    // A new document starts with division 32 and gap 0, hence 32 x 18. The size must agree in
    // three places: the document, its root record and the output.
    doc.SetAspect(1920, 1080);
    EXPECT_EQ(doc.CanvasWidth(), 32u);
    EXPECT_EQ(doc.CanvasHeight(), 18u);
    EXPECT_EQ(f.Root()->GetUInt(T::kDimsCanvasWidth), 32u);
    EXPECT_EQ(f.Root()->GetUInt(T::kDimsCanvasHeight), 18u);
    EXPECT_EQ(doc.Output().CanvasWidth(), 32u);
    ASSERT_TRUE(doc.DoCommand(LString("cDimGap2")));
    // The tests call UpdateCanvas after a command that changes the canvas so that they see the new
    // size at once, without running the main loop.
    doc.UpdateCanvas();
    EXPECT_EQ(doc.CanvasWidth(), 96u);
    EXPECT_EQ(doc.CanvasHeight(), 54u);
    ASSERT_TRUE(doc.DoCommand(LString("cDimStretch")));
    doc.UpdateCanvas();
    EXPECT_EQ(doc.CanvasHeight(), 96u);
    // Gap 2 and stretch are still on, so the square is 32 * 3 = 96 on both sides.
    doc.SetAspect(0, 0);  // becomes 1 x 1
    EXPECT_EQ(doc.CanvasWidth(), 96u);
    EXPECT_EQ(doc.CanvasHeight(), 96u);
}

TEST(DimCanvas, HugeDivisionFromAFileStaysWithinTheCap) {
    dimdoc::Fixture f;
    f.dir.Write(
        "huge.obdim",
        "<?xml version=\"1.0\"?>\n<YOBM_DIMS dvsn=\"1000000000\" dgap=\"2\"><YOBM_DIMS_uvas><YQLH_UVAS/>"
        "</YOBM_DIMS_uvas></YOBM_DIMS>\n");
    CDimInstruments& doc = f.Make(f.dir.File("huge.obdim"));
    // The value from the file is kept as it was read; the limit applies to the canvas computed
    // from it, not to the stored division.
    EXPECT_EQ(f.Root()->GetUInt(T::kDimsDivision), 1000000000u);
    doc.SetAspect(1920, 1080);
    EXPECT_LE(doc.CanvasWidth(), CDimInstruments::kMaxCanvasSide);
    EXPECT_LE(doc.CanvasHeight(), CDimInstruments::kMaxCanvasSide);
    EXPECT_GE(doc.CanvasHeight(), 1u);
}

TEST(DimCanvas, ABurstOfInsertionsRecomputesOnce) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    // The aspect is square, so the canvas width equals the division: 500 while no device exists,
    // then 2 / 0.5 = 4 once the 0.5 dots are counted.
    doc.SetAspect(100, 100);
    ASSERT_TRUE(doc.DoCommand(LString("cDimAutoDiv")));
    doc.UpdateCanvas();
    f.AddDefinition("Dot", 1, 1);
    doc.UpdateCanvas();
    for (int i = 0; i < 50; ++i) f.AddDevice("Dot", 0, 0, 0.5f, 0.5f);
    // Adding devices marks the canvas as pending and leaves the old size standing, so fifty
    // insertions cost one computation and not fifty.
    EXPECT_TRUE(doc.CanvasPending());
    EXPECT_EQ(doc.CanvasWidth(), 500u);  // not yet
    // The main loop runs the recompute once.
    EXPECT_TRUE(f.main.RunUntil([&] { return !doc.CanvasPending(); }));
    EXPECT_EQ(doc.CanvasWidth(), 4u);
}

// ---- files

TEST(DimFiles, LoadMovesTheDefinitionsIntoTheStore) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make(kLayout);
    EXPECT_EQ(doc.LastFile(), kLayout);
    EXPECT_EQ(f.DeviceCount(), 5u);
    // After loading, the root record's own array is empty: the definitions live in the store, and
    // saving has to collect them from there.
    EXPECT_EQ(f.Root()->ArrayCount(T::kDimsDefinitions), 0u);
    ASSERT_NE(doc.Defs().Find("Matrix-RGB-16x16"), nullptr);
    // The flags tell where a definition belongs: the matrix is marked as embedded and the strip as
    // the user's.
    EXPECT_EQ(doc.Defs().Find("Matrix-RGB-16x16")->GetByte(T::kDidfEmbedded), 1);
    EXPECT_EQ(doc.Defs().Find("Strip-RGB-8")->GetByte(T::kDidfUser), 1);
    EXPECT_FALSE(doc.IsDirty());
    EXPECT_EQ(f.Root()->GetByte(T::kDimsSacn), 1);
    EXPECT_EQ(f.Root()->GetSubRecord(T::kDimsUniverses)->ArrayCount(CUvAdTypes::kUvasList), 1u);
    EXPECT_TRUE(Current().messages.empty());
}

TEST(DimFiles, SavingWritesEachDefinitionOnceAndTheSameBytesTwice) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    f.AddDefinition("Pixel", 1, 1);
    f.AddDefinition("Unused", 2, 2);
    for (int i = 0; i < 3; ++i) f.AddDevice("Pixel", 0.1f * i, 0, 0.1f, 0.1f);
    ASSERT_TRUE(doc.Save(f.dir.File("a.obdim")));
    const std::string a = ReadAll(f.dir.File("a.obdim"));
    // The count matches opening tags alone, since a closing tag has a slash after the bracket.
    // "Pixel" appears four times, once per device and once in its definition. "Unused" has no
    // device and is left out of the file.
    EXPECT_EQ(Count(a, "<YOBM_DIDF"), 1u);
    EXPECT_EQ(Count(a, "dfid=\"Pixel\""), 4u);
    EXPECT_EQ(Count(a, "Unused"), 0u);
    ASSERT_TRUE(doc.Save(f.dir.File("b.obdim")));
    // Equal bytes from two saves show that the output depends on the content alone, not on the
    // file name or on how often it was saved.
    EXPECT_EQ(ReadAll(f.dir.File("b.obdim")), a);
    EXPECT_EQ(doc.LastFile(), f.dir.File("b.obdim"));

    // A loaded layout saved unchanged gives its bytes back.
    dimdoc::Fixture g;
    CDimInstruments& again = g.Make(f.dir.File("a.obdim"));
    ASSERT_TRUE(again.Save(g.dir.File("c.obdim")));
    // This second document read its definition from the file instead of getting it from
    // AddDefinition, and still writes the same bytes.
    EXPECT_EQ(ReadAll(g.dir.File("c.obdim")), a);
}

TEST(DimFiles, SaveWithoutALastFileAsksForOneAndCancelWritesNothing) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    f.AddDevice("X", 0, 0, 0.1f, 0.1f);
    ASSERT_TRUE(doc.IsDirty());
    Current().savePaths.push_back("");
    // Cancelling the panel still counts as handling the command, so DoCommand returns true; the
    // outcome shows in the dirty flag and in the empty folder.
    ASSERT_TRUE(doc.DoCommand(LString("LStdCmd_Save")));
    EXPECT_EQ(Current().askedSavePath, 1u);
    // As a new show's: Documents, a default name with the layout's extension.
    EXPECT_EQ(Current().saveStart,
              plat::StandardFolderPath(plat::StandardFolder::kDocuments, false) + "/untitled.obdim");
    EXPECT_TRUE(doc.IsDirty());
    EXPECT_EQ(testsupport::CommandOutput("ls -A " + f.dir.Path() + " | wc -l"), "0\n");

    Current().savePaths.push_back(f.dir.File("new.obdim"));
    ASSERT_TRUE(doc.DoCommand(LString("LStdCmd_Save")));
    EXPECT_FALSE(doc.IsDirty());
    // A successful save also makes the chosen path the last file, which later saves use without
    // asking.
    EXPECT_EQ(doc.LastFile(), f.dir.File("new.obdim"));
}

TEST(DimFiles, AFailedWriteKeepsTheOldFileAndTheDirtyFlag) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    f.AddDevice("X", 0, 0, 0.1f, 0.1f);
    // A full disk and a read-only one: the message names the file and why.
    testsupport::SmallFileSystem fs(64 * 1024);
    // The small disk needs a mount of its own. Where the system does not allow one, the whole test
    // is skipped, including the parts further down that do not use that disk.
    if (!fs.Ready()) GTEST_SKIP() << "no private mount namespace here";
    const std::string path = fs.File("layout.obdim");
    { std::ofstream(path) << "old bytes"; }
    // The old file is written before the disk is filled, so both failing saves have something to
    // preserve: first there is no space left, then the disk refuses writing altogether.
    ASSERT_TRUE(fs.Fill());
    ASSERT_FALSE(doc.Save(path));
    ASSERT_TRUE(fs.MakeReadOnly());
    ASSERT_FALSE(doc.Save(path));
    EXPECT_EQ(ReadAll(path), "old bytes");
    EXPECT_TRUE(doc.IsDirty());
    // A failed save must not adopt its path, or the next Save would go to a file that was never
    // written.
    EXPECT_TRUE(doc.LastFile().empty());
    ASSERT_EQ(Current().messages.size(), 2u);
    EXPECT_EQ(Current().messages[0],
              "The dimmer layout \"" + path +
                  "\" cannot be saved: the disk is full. The file on disk was not changed.");
    EXPECT_NE(Current().messages[1].find("the disk is read-only"), std::string::npos);

    // A name of 255 bytes saves.
    const std::string name = std::string(248, 'l') + ".obdim";
    ASSERT_TRUE(doc.Save(f.dir.File(name)));
    EXPECT_FALSE(doc.IsDirty());
    f.AddDevice("Z", 0, 0, 0.1f, 0.1f);

    // "Save" to a last file that fails falls back to Save As.
    ASSERT_TRUE(doc.Save(f.dir.File("ok.obdim")));
    f.AddDevice("Y", 0, 0, 0.1f, 0.1f);
    ASSERT_EQ(::unlink(f.dir.File("ok.obdim").c_str()), 0);
    ASSERT_EQ(::mkdir(f.dir.File("ok.obdim").c_str(), 0755), 0);  // renaming over a folder fails
    Current().savePaths.push_back(f.dir.File("other.obdim"));
    ASSERT_TRUE(doc.DoCommand(LString("LStdCmd_Save")));
    // The saves above passed their path directly and asked for nothing, so the single question
    // comes from the fallback.
    EXPECT_EQ(Current().askedSavePath, 1u);
    EXPECT_EQ(doc.LastFile(), f.dir.File("other.obdim"));
    EXPECT_FALSE(doc.IsDirty());
}

TEST(DimFiles, AReadOnlyLayoutIsReplacedOnlyWhenTheUserSaysSo) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    f.AddDevice("X", 0, 0, 0.1f, 0.1f);
    const std::string path = f.dir.File("locked.obdim");
    ASSERT_TRUE(doc.Save(path));
    // The bytes are kept from before the second device is added; a refused save must leave exactly
    // these, and a confirmed one must change them.
    const std::string before = ReadAll(path);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    f.AddDevice("Y", 0, 0, 0.1f, 0.1f);
    Current().confirmAnswer = false;
    // Declining the question makes Save return false and leaves the layout dirty, just as a failed
    // write does.
    EXPECT_FALSE(doc.Save(path));
    ASSERT_EQ(Current().confirmations.size(), 1u);
    EXPECT_NE(Current().confirmations[0].find("is read-only"), std::string::npos);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_TRUE(doc.IsDirty());
    Current().confirmAnswer = true;
    EXPECT_TRUE(doc.Save(path));
    EXPECT_FALSE(doc.IsDirty());
    EXPECT_NE(ReadAll(path), before);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);  // it stays read-only
}

TEST(DimFiles, AHardLinkedLayoutCutOffWhileSavedLoadsAsTheCompleteSave) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    f.AddDevice("X", 0, 0, 0.1f, 0.1f);
    ASSERT_TRUE(doc.Save(f.dir.File("new.obdim")));
    const std::string saved = ReadAll(f.dir.File("new.obdim"));
    const std::string original = ReadAll(kLayout);
    // The saved layout has to be shorter than the fixture, so the file really shrinks; with one
    // device against five the two are also told apart by their device count after loading.
    ASSERT_LT(saved.size(), original.size());
    // Killed part way through the in-place write, the whole new text in the kept copy.
    const std::string path = f.dir.File("stage.obdim");
    std::ofstream(path, std::ios::binary) << original;
    // The second name shares the file's content. Replacing the file by a rename would separate the
    // two names, so the recovery has to write in place, and both are compared below.
    ASSERT_EQ(::link(path.c_str(), f.dir.File("other.obdim").c_str()), 0);
    // The name of the kept copy is derived from the path, the new bytes and their length, so the
    // test has to pass the very text that was being saved.
    const std::string kept = plat::KeptCopyPath(path, saved.data(), saved.size());
    ASSERT_FALSE(kept.empty());
    std::ofstream(kept, std::ios::binary) << saved;
    // Opening the stream truncates the file, so it now holds the first third of the new text and
    // nothing of the old one.
    std::ofstream(path, std::ios::binary) << saved.substr(0, saved.size() / 3);

    ASSERT_TRUE(doc.Load(path));
    // One device means that the complete new text was loaded; the fixture's layout would give
    // five. Loading also repairs the file under both names and removes the kept copy.
    EXPECT_EQ(f.DeviceCount(), 1u);
    EXPECT_FALSE(doc.IsDirty());
    EXPECT_TRUE(Current().messages.empty());
    EXPECT_EQ(ReadAll(path), saved);
    EXPECT_EQ(ReadAll(f.dir.File("other.obdim")), saved);
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(DimFiles, BadFilesLeaveTheLayoutAsItWas) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make(kLayout);
    const std::string good = ReadAll(kLayout);
    std::string nested = "<?xml version=\"1.0\"?>\n<YOBM_DIMS><YOBM_DIMS_devs>";
    // The 400 pairs stand inside two outer elements, so 802 elements are open at the deepest
    // point.
    for (int i = 0; i < 400; ++i) nested += "<YOBM_DIDV><YOBM_DIDV_prms>";
    for (int i = 0; i < 400; ++i) nested += "</YOBM_DIDV_prms></YOBM_DIDV>";
    nested += "</YOBM_DIMS_devs></YOBM_DIMS>\n";
    // Every message must contain the file name and the text in says. The binary case passes its
    // length of 10 explicitly, because its first byte is zero and would otherwise end the string
    // at once.
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"truncated.obdim", good.substr(0, good.size() / 2), "line"},
        {"foreign.obdim", "<?xml version=\"1.0\"?>\n<YOBM_OBMX/>\n", "no dimmer layout"},
        {"html.obdim", "<html><body>hello</body></html>", "no dimmer layout"},
        {"binary.obdim", std::string("\0\1\2garbage", 10), "cannot be opened"},
        {"nested.obdim", nested, "nest too deeply"},
        {"empty.obdim", "", "cannot be opened"},
    };
    for (const auto& c : cases) {
        f.dir.Write(c.name, c.bytes);
        // This unsaved edit has to survive the refused load: the position, the dirty flag, the
        // last file and the definitions are all checked afterwards. A load therefore may not touch
        // the document before the new file has been accepted.
        f.Device(0).SetFloat(&doc, T::kDidvPosX, 0.25f);  // dirty
        Current().messages.clear();
        EXPECT_FALSE(doc.Load(f.dir.File(c.name))) << c.name;
        ASSERT_EQ(Current().messages.size(), 1u) << c.name;
        EXPECT_NE(Current().messages[0].find(c.name), std::string::npos) << Current().messages[0];
        EXPECT_NE(Current().messages[0].find(c.says), std::string::npos) << Current().messages[0];
        EXPECT_EQ(f.DeviceCount(), 5u) << c.name;
        EXPECT_EQ(doc.LastFile(), kLayout) << c.name;
        EXPECT_TRUE(doc.IsDirty()) << c.name;
        EXPECT_FLOAT_EQ(f.Device(0)->GetFloat(T::kDidvPosX), 0.25f);
        EXPECT_EQ(doc.Defs().Count(), 5u);
    }
    // A huge file is refused before it is read.
    {
        std::ofstream out(f.dir.File("huge.obdim"), std::ios::binary);
        // Seeking to the limit and writing one byte gives a file of kMaxFileBytes + 1 bytes
        // without writing all its content. The block closes the stream, so the byte is on disk
        // before Load looks at the size.
        out.seekp(static_cast<std::streamoff>(CDimInstruments::kMaxFileBytes));
        out.put('x');
    }
    Current().messages.clear();
    EXPECT_FALSE(doc.Load(f.dir.File("huge.obdim")));
    ASSERT_EQ(Current().messages.size(), 1u);
    EXPECT_NE(Current().messages[0].find("too large"), std::string::npos);
    EXPECT_EQ(f.DeviceCount(), 5u);
}

// The depth limit counts open elements, the root included: the limit itself is read, one more
// is refused with no tree.
TEST(DimFiles, TheDepthLimitIsExact) {
    for (const uint32_t depth : {CDimInstruments::kMaxElementDepth - 1, CDimInstruments::kMaxElementDepth,
                                 CDimInstruments::kMaxElementDepth + 1}) {
        std::string text = "<YOBM_DIMS>";
        // The loop starts at 1 because the root is already open: for a depth of 3 it adds two
        // elements, three in all.
        for (uint32_t i = 1; i < depth; ++i) text += "<YOBM_DIMS_devs>";
        for (uint32_t i = 1; i < depth; ++i) text += "</YOBM_DIMS_devs>";
        text += "</YOBM_DIMS>";
        CRecord* tree = nullptr;
        // The 7 is a marker: a refused depth must set the line to 0, which an untouched variable
        // would not show.
        uint32_t line = 7;
        const char* reason = CDimInstruments::ReadLayout(text, tree, line);
        if (depth <= CDimInstruments::kMaxElementDepth) {
            EXPECT_EQ(reason, nullptr) << depth;
            EXPECT_NE(tree, nullptr) << depth;
        } else {
            ASSERT_NE(reason, nullptr);
            EXPECT_NE(std::string(reason).find("nest too deeply"), std::string::npos);
            EXPECT_EQ(tree, nullptr);
            EXPECT_EQ(line, 0u);
        }
        // The tree from ReadLayout belongs to the caller. In the refused case the pointer is null
        // here.
        CRecord::Delete(tree);
    }
}

// A "lastfile" that is missing, damaged or unreadable is reported once, naming the file; the
// layout starts empty and the setting stays for the next start.
TEST(DimFiles, ADamagedLastFileStartsEmptyAndKeepsTheSetting) {
    enum Kind { kMissing, kDamaged, kNoPermission, kFolder };
    const struct {
        const char* what;
        Kind kind;
        const char* reason;
    } cases[] = {
        {"missing", kMissing, "does not exist"},
        {"damaged", kDamaged, "(line"},
        {"no read permission", kNoPermission, "cannot be read"},
        // Unreadable for root too.
        {"a folder in its place", kFolder, "cannot be read"},
    };
    for (const auto& c : cases) {
        // Root reads a file whatever its mode, so this case would load the damaged text and report
        // another reason. Only this case is left out; the others still run.
        if (c.kind == kNoPermission && geteuid() == 0) {
            std::printf("skipped \"%s\": root reads a file of mode 000\n", c.what);
            continue;
        }
        dimdoc::Fixture f;
        const std::string path = f.dir.File("last.obdim");
        // The text leaves both elements open, which makes it damaged. Its division of 3 must not
        // come through: the check below expects the default of 32.
        if (c.kind == kDamaged || c.kind == kNoPermission)
            f.dir.Write("last.obdim", "<YOBM_DIMS dvsn=\"3\"><YOBM_DIMS_devs>");
        if (c.kind == kNoPermission) {
            ASSERT_EQ(chmod(path.c_str(), 0), 0);
        }
        if (c.kind == kFolder) {
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        }
        CDimInstruments& doc = f.Make(path);
        EXPECT_EQ(f.DeviceCount(), 0u) << c.what;
        EXPECT_EQ(f.Root()->GetUInt(T::kDimsDivision), 32u) << c.what;
        EXPECT_EQ(doc.LastFile(), path) << c.what;
        EXPECT_FALSE(doc.IsDirty()) << c.what;
        ASSERT_EQ(Current().messages.size(), 1u) << c.what;
        // The quotes are part of the search, so the message has to give the full path in quotes.
        EXPECT_NE(Current().messages[0].find("\"" + path + "\""), std::string::npos) << Current().messages[0];
        EXPECT_NE(Current().messages[0].find(c.reason), std::string::npos) << Current().messages[0];
        // The document is destroyed before the settings are read, so this also covers whatever it
        // stores while closing: the path must still be there for the next start.
        f.doc.reset();
        EXPECT_STREQ(UDimPrefs::GetLastFile(f.Settings()).CStr(), path.c_str()) << c.what;
        if (c.kind == kNoPermission) (void)chmod(path.c_str(), 0644);
    }
}

TEST(DimFiles, DifferingEmbeddedDefinitionsAreNamedAndTheLibraryWins) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    // The library is filled before the load, so the layout's embedded definitions meet existing
    // ones of the same name. The strip keeps the library's 4 columns and is named in the message,
    // while an equal definition is not worth mentioning.
    f.AddDefinition("Strip-RGB-8", 4, 1);  // the library's differs from the layout's (8 x 1)
    f.AddDefinition("Pixel-RGB", 1, 1);    // the same
    ASSERT_TRUE(doc.Load(kLayout));
    ASSERT_EQ(Current().messages.size(), 1u);
    EXPECT_NE(Current().messages[0].find("\"Strip-RGB-8\""), std::string::npos) << Current().messages[0];
    // The closing quote ends the name in this search, so a longer name that merely begins with
    // Pixel-RGB would not match.
    EXPECT_EQ(Current().messages[0].find("Pixel-RGB\""), std::string::npos) << Current().messages[0];
    EXPECT_EQ(doc.Defs().Find("Strip-RGB-8")->GetUInt(T::kDidfColumns), 4u);
}

TEST(DimFiles, RefusedEmbeddedDefinitionsLeaveTheirDevicesWithout) {
    dimdoc::Fixture f;
    f.dir.Write(
        "bad.obdim",
        "<?xml version=\"1.0\"?>\n<YOBM_DIMS><YOBM_DIMS_devs><YOBM_DIDV dfid=\"Big\"/></YOBM_DIMS_devs>"
        "<YOBM_DIMS_defs><YOBM_DIDF dfid=\"Big\" dthz=\"171\"/><YOBM_DIDF dfid=\"Zero\" dtvt=\"0\"/>"
        "</YOBM_DIMS_defs></YOBM_DIMS>\n");
    CDimInstruments& doc = f.Make(f.dir.File("bad.obdim"));
    // Refusing a definition does not refuse the layout: the device stays, and looking up its
    // definition name finds nothing.
    EXPECT_EQ(f.DeviceCount(), 1u);
    EXPECT_EQ(doc.Defs().Find("Big"), nullptr);
    EXPECT_EQ(doc.Defs().Find("Zero"), nullptr);
}

// ---- dirty flag

TEST(DimDirty, EveryEditOfASavedPartEnablesSave) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make(kLayout);
    // The universe record is fetched once, before the edits, and the row edit below reaches into
    // it through this pointer.
    CRecord* uvas = f.Root()->GetSubRecord(T::kDimsUniverses);
    // The order matters for the last entry: undo needs an earlier edit to take back. The flag is
    // cleared before each entry, so every edit has to set it on its own.
    const struct {
        const char* what;
        std::function<void()> edit;
    } edits[] = {
        {"move a device", [&] { (void)f.Device(1).SetFloat(&doc, T::kDidvPosX, 0.5f); }},
        {"dot gap", [&] { (void)doc.DoCommand(LString("cDimGap1")); }},
        {"protocol", [&] { (void)doc.DoCommand(LString("cDimArtNet")); }},
        {"soft", [&] { (void)doc.DoCommand(LString("cDimSoft")); }},
        {"universe row",
         [&] {
             CRecordRef row(&(*uvas->GetRecordArray(CUvAdTypes::kUvasList))[0]);
             (void)row.SetUInt(&doc, CUvAdTypes::kUvadFollowing, 7);
         }},
        {"device parameter",
         [&] {
             CRecordRef params(&f.Device(0)->Slot(T::kDidvParams).record);
             CParamSet::SetString(params, &doc, LString("anuniv"), LString("9"));
         }},
        {"undo", [&] { (void)doc.DoCommand(LString("LStdCmd_Undo")); }},
    };
    for (const auto& e : edits) {
        doc.Dims().SetModified(false);
        e.edit();
        EXPECT_TRUE(doc.IsDirty()) << e.what;
    }
    // Run-time fields do not.
    doc.Dims().SetModified(false);
    (void)f.Device(0).SetByte(nullptr, T::kDidvSelected, 1);
    (void)doc.DoCommand(LString("cDimLyo"));
    // The new aspect changes the canvas size held in the root record, but that size is computed
    // and not part of the saved layout, so it must not enable Save.
    doc.SetAspect(640, 480);
    doc.UpdateCanvas();
    EXPECT_FALSE(doc.IsDirty());
}

TEST(DimDirty, QuittingAsksUntilSaved) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    // A clean document lets the application quit without a question.
    EXPECT_TRUE(doc.AskToSave(2));
    EXPECT_EQ(Current().askedSaveChanges, 0u);
    f.AddDevice("X", 0, 0, 0.1f, 0.1f);
    Current().saveChanges.push_back(SDimDialogs::kCancel);
    EXPECT_FALSE(doc.AskToSave(2));
    Current().saveChanges.push_back(SDimDialogs::kDiscard);
    // Discard allows quitting but does not clear the dirty flag, so the next call asks again.
    EXPECT_TRUE(doc.AskToSave(2));
    // Save runs Save As; cancelling that keeps the application.
    Current().saveChanges.push_back(SDimDialogs::kSave);
    // No path is queued, so the save panel is cancelled and nothing is written; AskToSave must
    // return false or the changes would be lost.
    EXPECT_FALSE(doc.AskToSave(2));
    Current().saveChanges.push_back(SDimDialogs::kSave);
    Current().savePaths.push_back(f.dir.File("q.obdim"));
    EXPECT_TRUE(doc.AskToSave(2));
    // The four questions are cancel, discard and twice save. The two save answers opened the
    // panel, the first without success.
    EXPECT_EQ(Current().askedSaveChanges, 4u);
    EXPECT_EQ(Current().askedSavePath, 2u);
    EXPECT_EQ(Current().saveChangesCase, CSaveChangesDialog::kDimmerSettingsMessage);
    EXPECT_TRUE(doc.AskToSave(2));
    EXPECT_EQ(Current().askedSaveChanges, 4u);
    // With a file of its own, Save writes it there without a panel.
    const std::string first = ReadAll(f.dir.File("q.obdim"));
    f.AddDevice("X", 0.5f, 0.5f, 0.1f, 0.1f);
    Current().saveChanges.push_back(SDimDialogs::kSave);
    EXPECT_TRUE(doc.AskToSave(2));
    EXPECT_EQ(Current().askedSaveChanges, 5u);
    EXPECT_EQ(Current().askedSavePath, 2u);
    EXPECT_FALSE(doc.IsDirty());
    EXPECT_NE(ReadAll(f.dir.File("q.obdim")), first);
}

TEST(DimDirty, OpenAsksFirstAndACancelledPanelDoesNothing) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    f.AddDevice("X", 0, 0, 0.1f, 0.1f);
    // No answer is queued for the save question, which counts as cancel, so the open panel is not
    // reached.
    ASSERT_TRUE(doc.DoCommand(LString("LStdCmd_Open")));  // save changes: cancel
    EXPECT_EQ(Current().askedOpenPath, 0u);
    Current().saveChanges.push_back(SDimDialogs::kDiscard);
    ASSERT_TRUE(doc.DoCommand(LString("LStdCmd_Open")));  // panel cancelled
    EXPECT_EQ(Current().askedOpenPath, 1u);
    EXPECT_EQ(f.DeviceCount(), 1u);
    Current().saveChanges.push_back(SDimDialogs::kDiscard);
    Current().openPaths.push_back(kLayout);
    ASSERT_TRUE(doc.DoCommand(LString("LStdCmd_Open")));
    EXPECT_EQ(f.DeviceCount(), 5u);
    EXPECT_FALSE(doc.IsDirty());
    // The undo entries refer to the layout that was replaced, so a successful load leaves none
    // behind.
    EXPECT_FALSE(doc.Undo().CanUndo());
}

// ---- commands

struct Bar {
    LMenuBar bar{nullptr};
    LMenu* menu;
    // The order of this list is the order of the items in the menu, and so of the words that Ready
    // returns; the expected strings below depend on it.
    static constexpr const char* kCommands[] = {
        "LStdCmd_Open", "LStdCmd_Save",   "LStdCmd_SaveAs", "cDimArr",      "cDimArrMeanW", "cDimArrEvenW",
        "cDimArrAlgnL", "cDimArrAlgnR",   "cDimArrMeanH",   "cDimArrEvenH", "cDimArrAlgnT", "cDimArrAlgnB",
        "cDimAlign",    "cDimAlDot",      "cDimAlGrp",      "cDimAlSqr",    "cDimAsn",      "cDimLyo",
        "cDimSortCh",   "cDimShowDotBnd", "cDimAutoDiv",    "cDimLyoDiv",   "cDimDevAdd",   "cDimDefEdit",
        "cDimSoft",     "cDimStretch",    "cDimGap0",       "cDimGap1",     "cDimGap2",     "cDimUvAd",
        "cDimArtNet",   "cDimSACN",       "cDimDmxSig",
    };
    Bar() {
        menu = new LMenu(&bar, LString("Dimmer"));
        bar.AppendMenu(menu);
        for (const char* c : kCommands) {
            auto* item = new LMenuItem(menu);
            item->SetCommand(c);
            // The command name doubles as the item's text.
            item->SetTexts(LString(c));
            menu->AppendItem(item);
        }
    }
    // "+" enabled, "*" enabled and checked, per command in order.
    std::string Ready(CDimInstruments& doc) {
        // The states are reset first, so an item that the document leaves alone does not keep its
        // mark or readiness from an earlier call.
        bar.ResetItemStates();
        doc.MenuReady(&bar);
        std::string s;
        for (LMenuItem* i = menu->FirstItem(); i; i = menu->NextItem(i))
            if (i->IsEnabled()) s += std::string(i->GetFirstCommand().CStr()) + (i->IsMarked() ? "* " : " ");
        return s;
    }
};

TEST(DimCommands, ReadinessAndChecks) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    Bar bar;
    // These items are ready even without a device. cDimUvAd is missing from them because no window
    // factory is set here; the universe window's test sets one and finds it ready.
    const std::string always =
        "cDimAsn* cDimLyo cDimShowDotBnd cDimAutoDiv cDimDevAdd cDimSoft cDimStretch cDimGap0* cDimGap1 "
        "cDimGap2 "
        "cDimArtNet* cDimSACN cDimDmxSig ";
    EXPECT_EQ(bar.Ready(doc), "LStdCmd_Open LStdCmd_SaveAs " + always);

    CRecordRef a = f.AddDevice("X", 0, 0, 0.1f, 0.1f);
    // The new device makes the layout dirty, which enables Save. Nothing is selected yet, so the
    // align, sort and arrange commands stay off.
    EXPECT_EQ(bar.Ready(doc), "LStdCmd_Open LStdCmd_Save LStdCmd_SaveAs " + always);
    (void)a.SetByte(nullptr, T::kDidvSelected, 1);
    CRecordRef b = f.AddDevice("X", 0, 0, 0.1f, 0.1f);
    // With the flag cleared Save goes away again, and the one selected device brings in the align
    // commands and cDimSortCh. The cDimArr group appears further down, when both devices are
    // selected.
    doc.Dims().SetModified(false);
    EXPECT_EQ(
        bar.Ready(doc),
        "LStdCmd_Open LStdCmd_SaveAs cDimAlign cDimAlDot cDimAlGrp cDimAlSqr cDimAsn* cDimLyo cDimSortCh "
        "cDimShowDotBnd cDimAutoDiv cDimDevAdd cDimSoft cDimStretch cDimGap0* cDimGap1 cDimGap2 "
        "cDimArtNet* cDimSACN cDimDmxSig ");
    (void)b.SetByte(nullptr, T::kDidvSelected, 1);
    // After these commands the marks have moved within their groups: from cDimAsn to cDimLyo, from
    // cDimGap0 to cDimGap2 and from cDimArtNet to cDimSACN. cDimLyoDiv, disabled until now, is
    // ready and checked.
    for (const char* c : {"cDimLyo", "cDimShowDotBnd", "cDimAutoDiv", "cDimLyoDiv", "cDimSoft", "cDimStretch",
                          "cDimGap2", "cDimSACN"})
        ASSERT_TRUE(doc.DoCommand(LString(c))) << c;
    EXPECT_EQ(
        bar.Ready(doc),
        "LStdCmd_Open LStdCmd_Save LStdCmd_SaveAs cDimArr cDimArrMeanW cDimArrEvenW cDimArrAlgnL "
        "cDimArrAlgnR cDimArrMeanH cDimArrEvenH cDimArrAlgnT cDimArrAlgnB cDimAlign cDimAlDot cDimAlGrp "
        "cDimAlSqr cDimAsn cDimLyo* cDimSortCh cDimShowDotBnd* cDimAutoDiv* cDimLyoDiv* cDimDevAdd "
        "cDimSoft* cDimStretch* cDimGap0 cDimGap1 cDimGap2* cDimArtNet cDimSACN* cDimDmxSig ");
    // View mode, auto division, soft, stretch, gap and protocol leave no undo entry.
    EXPECT_FALSE(doc.Undo().CanUndo());
    // An unknown command returns false, unlike a known one whose dialog was cancelled.
    EXPECT_FALSE(doc.DoCommand(LString("cSomethingElse")));
}

TEST(DimCommands, SelectionThroughTheMenuReachesTheDocument) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    Bar bar;
    (void)bar.Ready(doc);
    LMenuItem* item = nullptr;
    for (LMenuItem* i = bar.menu->FirstItem(); i; i = bar.menu->NextItem(i))
        if (i->HasCommand("cDimGap1")) item = i;
    ASSERT_NE(item, nullptr);
    // The message carries the item and not a command name, so the document has to take the command
    // from the item that sent it.
    LHandler::Dispatch(LMessage(LMenuItem_Selected, item, &doc));
    EXPECT_EQ(f.Root()->GetByte(T::kDimsDotGap), 1);
}

// The universe-address window as the document makes and drives it.
struct FakeUvAd : IDimUvAdWindow {
    // The members are static because the factory is a plain function without a context and the
    // document owns the window it makes; the test reads the log here, without a pointer to that
    // window. They outlive a test and need a reset before use.
    static inline SDimUvAdArgs made;
    static inline uint32_t makes = 0;
    static inline std::vector<bool> sacn;  // every SetSacn
    static inline bool visible = false;
    static inline uint32_t selects = 0;
    LHandler handler;
    LHandler* Handler() override { return &handler; }
    void Show() override { visible = true; }
    void Hide() override { visible = false; }
    bool IsVisible() const override { return visible; }
    void Select() override { ++selects; }
    CLRect Frame() const override { return {}; }
    void SetFrame(const CLRect&) override {}
    void SetTitle(const LString&) override {}
    void SetSacn(bool on) override { sacn.push_back(on); }
    static std::unique_ptr<IDimUvAdWindow> Make(const SDimUvAdArgs& args) {
        made = args;
        ++makes;
        return std::make_unique<FakeUvAd>();
    }
};

TEST(DimCommands, TheUniverseWindowIsMadeOnceAndFollowsTheProtocol) {
    FakeUvAd::makes = 0;
    FakeUvAd::sacn.clear();
    FakeUvAd::visible = false;
    FakeUvAd::selects = 0;
    SDimWindowFactories factories;
    factories.universeAddresses = &FakeUvAd::Make;
    // The factories are a local variable. The inner block ends the document first, and the pointer
    // is set back to null at the end, so neither can reach the variable after it is gone.
    SetDimWindowFactories(&factories);
    {
        dimdoc::Fixture f;
        CDimInstruments& doc = f.Make();
        Bar bar;
        // The space in the search belongs to the check: a checked item would read "cDimUvAd* " and
        // not match.
        EXPECT_NE(bar.Ready(doc).find("cDimUvAd "), std::string::npos);
        // sACN is on before the window exists: it is made in sACN columns.
        ASSERT_TRUE(doc.DoCommand(LString("cDimSACN")));
        // Switching the protocol does not create the window; it is made when its own command is
        // chosen.
        EXPECT_EQ(doc.UniverseWindow(), nullptr);
        EXPECT_TRUE(FakeUvAd::sacn.empty());
        Bar menu;
        (void)menu.Ready(doc);
        LMenuItem* item = nullptr;
        for (LMenuItem* i = menu.menu->FirstItem(); i; i = menu.menu->NextItem(i))
            if (i->HasCommand("cDimUvAd")) item = i;
        ASSERT_NE(item, nullptr);
        LHandler::Dispatch(LMessage(LMenuItem_Selected, item, &doc));
        ASSERT_NE(doc.UniverseWindow(), nullptr);
        EXPECT_EQ(FakeUvAd::makes, 1u);
        // The window learns the protocol twice: through the arguments it is made with and through
        // one SetSacn call, which is the single entry in the log below.
        EXPECT_TRUE(FakeUvAd::made.sacn);
        EXPECT_EQ(FakeUvAd::made.upper, &doc);
        EXPECT_EQ(FakeUvAd::made.dims, &doc.Dims());
        // The window gets the document's own universe record and settings, not copies, which the
        // pointer comparisons check.
        EXPECT_EQ(FakeUvAd::made.uvas, f.Root()->GetSubRecord(T::kDimsUniverses));
        EXPECT_EQ(FakeUvAd::made.settings.Get(), UDimPrefs::UniverseAddressSet(f.Settings()));
        EXPECT_TRUE(FakeUvAd::visible);
        EXPECT_EQ(FakeUvAd::selects, 1u);
        EXPECT_EQ(FakeUvAd::sacn, (std::vector<bool>{true}));

        // Each change of 'saco' switches the columns, by command, by undo-less set or by a load.
        ASSERT_TRUE(doc.DoCommand(LString("cDimArtNet")));
        ASSERT_TRUE(doc.DoCommand(LString("cDimSACN")));
        (void)doc.Dims().RootRef().SetByte(nullptr, T::kDimsSacn, 0);
        // The first entry dates from the making of the window; the other three are the two
        // commands and the direct write of 0.
        EXPECT_EQ(FakeUvAd::sacn, (std::vector<bool>{true, false, true, false}));
        f.dir.Write("sacn.obdim", "<?xml version=\"1.0\"?>\n<YOBM_DIMS saco=\"1\"/>\n");
        ASSERT_TRUE(doc.Load(f.dir.File("sacn.obdim")));
        // Only the last entry is checked, so a load may report the protocol more than once as long
        // as it ends with the file's value.
        EXPECT_EQ(FakeUvAd::sacn.back(), true);

        // Hidden and asked for again: the same window comes forward.
        FakeUvAd::visible = false;
        ASSERT_TRUE(doc.DoCommand(LString("cDimUvAd")));
        // Hiding keeps the window alive, so the count of makes stays at 1 while Select has run a
        // second time.
        EXPECT_EQ(FakeUvAd::makes, 1u);
        EXPECT_TRUE(FakeUvAd::visible);
        EXPECT_EQ(FakeUvAd::selects, 2u);
    }
    SetDimWindowFactories(nullptr);
}

TEST(DimCommands, SignalDialogPutsTheOldValuesBackUnlessOk) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    ASSERT_TRUE(doc.DoCommand(LString("cDimDmxSig")));
    EXPECT_EQ(Current().signalRuns, 1u);
    // The dialog is not confirmed in this run, so the break time stays at 84; the same dialog
    // confirmed below leaves 200 in the settings.
    EXPECT_EQ(UDimPrefs::GetDmxTiming(f.Settings()).breakTime, 84);
    Current().signalOk = true;
    ASSERT_TRUE(doc.DoCommand(LString("cDimDmxSig")));
    EXPECT_EQ(UDimPrefs::GetDmxTiming(f.Settings()).breakTime, 200);
}

TEST(DimCommands, AddDevicesKeepsItsValuesAndSelectsTheNewDevices) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make();
    f.AddDefinition("Big", 1, 1);
    CRecordRef old = f.AddDevice("X", 0, 0, 0.1f, 0.1f);
    (void)old.SetByte(nullptr, T::kDidvSelected, 1);
    // The history is emptied so that the undo below can take back nothing but the adding.
    doc.Undo().Clear();
    UDimArrange::AddValues v;
    v.name = LString("Big");
    // Three across and one down make three new devices, which with the old one gives four. The old
    // device loses its selection, so the new ones alone are selected.
    v.across = 3;
    v.down = 1;
    Current().adds.push_back(v);
    ASSERT_TRUE(doc.DoCommand(LString("cDimDevAdd")));
    ASSERT_EQ(f.DeviceCount(), 4u);
    EXPECT_EQ(f.Device(0)->GetByte(T::kDidvSelected), 0);
    for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(f.Device(i)->GetByte(T::kDidvSelected), 1);
    EXPECT_STREQ(CDimInstruments::AddValues().name.CStr(), "Big");
    EXPECT_EQ(CDimInstruments::AddValues().across, 3u);
    ASSERT_TRUE(doc.DoCommand(LString("LStdCmd_Undo")));
    EXPECT_EQ(f.DeviceCount(), 1u);
    // One undo removed all three devices and no entry is left, so the adding is recorded as a
    // single step.
    EXPECT_FALSE(doc.Undo().CanUndo());
    // The values are shared by all documents and would otherwise show up in a later test, so the
    // defaults are put back.
    CDimInstruments::AddValues() = UDimArrange::AddValues();
}

TEST(DimFilesPeer, SavedLayoutsPassXmllint) {
    dimdoc::Fixture f;
    CDimInstruments& doc = f.Make(kLayout);
    (void)f.Device(0).SetFloat(&doc, T::kDidvPosX, 0.125f);
    ASSERT_TRUE(doc.Save(f.dir.File("lint.obdim")));
    // Error output is merged in and the exit code is printed last, so "0\n" means that xmllint
    // succeeded without a word. The tool has to be installed, or the shell's own error makes the
    // test fail.
    EXPECT_EQ(testsupport::CommandOutput("xmllint --noout " + f.dir.File("lint.obdim") + " 2>&1; echo $?"),
              "0\n");
}

}  // namespace
