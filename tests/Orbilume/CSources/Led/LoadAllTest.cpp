/*
 * Runs the definition store and the definition menu against real folders built in a temporary
 * directory. Each test writes small XML files, loads or scans the folders, then compares what can
 * be found, what was reported as unusable and which titles appear. The store tests cover
 * precedence, naming, limits on size and depth, and the shipped definitions. The library tests
 * cover menu order, the path made from a name and the result codes of removing a folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Orbilume/CSources/Led/CDimDefLibrary.h"
#include "Orbilume/CSources/Led/CDimDefStore.h"
#include "tests/support/basics/TempDir.h"

namespace {

using T = CDimTypes;

// Builds the smallest file the tests need: a single self-closed root with a name and a grid size.
// Nothing is checked here, so a zero or oversized grid can be written on purpose.
std::string DefText(const char* name, uint32_t columns, uint32_t rows) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_DIDF dfid=\"" + std::string(name) +
           "\" dthz=\"" + std::to_string(columns) + "\" dtvt=\"" + std::to_string(rows) + "\"/>\n";
}

// Compares whole paths, so the folder part must be spelled exactly as it was passed to the loader.
bool Reported(const CDimDefStore& store, const std::string& path) {
    for (const auto& p : store.LoadReport())
        if (p.path == path) return true;
    return false;
}

// The two files called Same differ in columns, 2 built in and 5 from the user, so the count read
// back tells which one was kept.
TEST(DimDefLoad, BuiltInWinsHiddenSkippedSubFoldersAndReport) {
    testsupport::TempDir dir;
    const std::string builtIn = dir.File("builtin"), user = dir.File("user");
    ASSERT_EQ(mkdir(builtIn.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(user.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((user + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((user + "/.hidden").c_str(), 0755), 0);
    dir.Write("builtin/Same", DefText("Same", 2, 1));
    dir.Write("user/Same", DefText("Same", 5, 1));
    dir.Write("user/.secret", DefText("secret", 1, 1));
    dir.Write("user/.hidden/Inner", DefText("Inner", 1, 1));
    dir.Write("user/sub/Deep", DefText("Other name inside", 3, 3));
    // The root element is never closed, while the next file is well formed but has another root.
    dir.Write("user/Damaged", "<?xml version=\"1.0\"?>\n<YOBM_DIDF dthz=\"2\"");
    dir.Write("user/Wrong root", "<?xml version=\"1.0\"?>\n<YOBM_DIMS/>\n");
    dir.Write("user/Flat", DefText("Flat", 0, 4));
    // One column more than 170, the largest grid side the edit tests accept.
    dir.Write("user/Huge grid", DefText("Huge", 171, 1));
    // The definition itself is valid; the padding alone takes the file over the byte limit by the
    // length of its text.
    dir.Write("user/Big", DefText("Big", 1, 1) + std::string(CDimDefStore::kMaxFileBytes, ' '));

    CDimDefStore store;
    store.LoadAll(builtIn, user);
    ASSERT_NE(store.Find("Same"), nullptr);
    EXPECT_EQ(store.Find("Same")->GetUInt(T::kDidfColumns), 2u);
    EXPECT_EQ(store.Find("Same")->GetByte(T::kDidfUser), 0);
    EXPECT_EQ(store.Find("secret"), nullptr);
    EXPECT_EQ(store.Find(".secret"), nullptr);
    EXPECT_EQ(store.Find("Inner"), nullptr);
    // Named after its file, with the file remembered.
    ASSERT_NE(store.Find("Deep"), nullptr);
    EXPECT_EQ(store.Find("Other name inside"), nullptr);
    EXPECT_EQ(store.Find("Deep")->GetByte(T::kDidfUser), 1);
    EXPECT_EQ(store.FileOf("Deep"), user + "/sub/Deep");
    // A built-in definition has no file to give back, so the answer is an empty string.
    EXPECT_EQ(store.FileOf("Same"), "");
    // Only Same and Deep remain.
    EXPECT_EQ(store.Count(), 2u);
    for (const char* bad : {"Damaged", "Wrong root", "Flat", "Huge grid", "Big"})
        EXPECT_TRUE(Reported(store, user + "/" + bad)) << bad;
    // Exactly the five bad files: neither the hidden entries nor the user's losing copy of Same
    // may add a line.
    EXPECT_EQ(store.LoadReport().size(), 5u);
}

TEST(DimDefLoad, LinkLoopsAndHugeFoldersEndWithinBounds) {
    testsupport::TempDir dir;
    const std::string root = dir.File("defs");
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    // The link points back at the folder that holds it, so a walk that follows it without a bound
    // would not end.
    ASSERT_EQ(symlink(root.c_str(), (root + "/loop").c_str()), 0);
    dir.Write("defs/One", DefText("One", 1, 1));
    std::string deep = root;
    // Twelve nested folders, each with one file: Level0 lies one folder below the root, Level7
    // eight below.
    for (int i = 0; i < 12; ++i) {
        deep += "/d";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
        // Write takes a path relative to the temporary directory, so its path and the slash after
        // it are cut off.
        dir.Write(deep.substr(dir.Path().size() + 1) + "/Level" + std::to_string(i), DefText("x", 1, 1));
    }
    CDimDefStore store;
    store.LoadFolder(root, true);
    EXPECT_NE(store.Find("One"), nullptr);
    EXPECT_NE(store.Find("Level0"), nullptr);
    EXPECT_NE(store.Find("Level6"), nullptr);
    EXPECT_EQ(store.Find("Level7"), nullptr);  // depth 8

    const std::string many = dir.File("many");
    ASSERT_EQ(mkdir(many.c_str(), 0755), 0);
    // Empty files are enough here, since the test is about the number of entries and not their
    // content.
    for (int i = 0; i < 20000; ++i) {
        const std::string p = many + "/f" + std::to_string(i);
        FILE* f = fopen(p.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    CDimDefStore big;
    const auto start = std::chrono::steady_clock::now();
    big.LoadFolder(many, true);
    EXPECT_LE(big.LoadReport().size(), CDimDefStore::kMaxEntries);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(DimDefLoad, EveryShippedDefinitionLoads) {
    const std::string folder = std::string(SHARED_SUPPORT_DIR) + "/diminst";
    CDimDefStore store;
    store.LoadAll(folder, "");
    EXPECT_TRUE(store.LoadReport().empty());
    EXPECT_EQ(store.Count(), 5u);
    struct Row {
        const char* name;
        uint64_t footprint;
    };
    // The footprint is the number of slots one device takes; the 16 x 16 matrix with three
    // channels per dot needs 256 x 3 = 768.
    const Row rows[] = {{"Pixel-RGB", 3},
                        {"Strip-RGB-8", 24},
                        {"Pixel-RGB-255", 4},
                        {"Matrix-RGB-16x16", 768},
                        {"Spot-Codes", 6}};
    for (const Row& row : rows) {
        const CRecord* def = store.Find(row.name);
        ASSERT_NE(def, nullptr) << row.name;
        EXPECT_EQ(CDimDefStore::Footprint(def), row.footprint) << row.name;
    }
    // Index 16 is the first dot of the second row. Plain order would give 17; 32 shows that this
    // row is numbered from its far end.
    EXPECT_EQ(CDimDefStore::DotOrder(store.Find("Matrix-RGB-16x16"), 16), 32);
}

// Titles of the menu, a submenu's in brackets after its item.
std::string Titles(const LMenu& menu) {
    std::string out;
    for (uint32_t i = 0; i < menu.ItemCount(); ++i) {
        const LMenuItem* item = menu.ItemAt(i);
        if (!out.empty()) out += ", ";
        out += item->Text().CStr();
        // An item that lacks the command gets a mark, so a wrong command shows up as a difference
        // in the text.
        if (!item->HasCommand(CDimDefLibrary::kCommand)) out += "!";
        if (item->Submenu()) out += " [" + Titles(*item->Submenu()) + "]";
    }
    return out;
}

TEST(DimDefLibrary, FolderScanListsBuiltInThenUserSkippingHidden) {
    testsupport::TempDir dir;
    const std::string builtIn = dir.File("builtin"), user = dir.File("user");
    ASSERT_EQ(mkdir(builtIn.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(user.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((user + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((user + "/.hidden").c_str(), 0755), 0);
    dir.Write("builtin/Strip", DefText("Strip", 8, 1));
    dir.Write("builtin/Pixel", DefText("Pixel", 1, 1));
    dir.Write("user/Mine", DefText("Mine", 2, 2));
    dir.Write("user/.secret", DefText("secret", 1, 1));
    dir.Write("user/.hidden/Inner", DefText("Inner", 1, 1));
    dir.Write("user/sub/Deep", DefText("Deep", 3, 3));
    // The link leads back to the folder being scanned. It must come out as a plain item, which the
    // missing brackets after "loop" show.
    ASSERT_EQ(symlink(user.c_str(), (user + "/sub/loop").c_str()), 0);

    LMenu menu(nullptr, LString("Definitions"));
    CDimDefLibrary::ScanFolder(builtIn, &menu, CDimDefLibrary::kCommand, false);
    // Both scans append to the same menu, so the order of the calls puts the built-in titles
    // first. Within a folder the titles are sorted: Strip is written before Pixel but listed after
    // it.
    CDimDefLibrary::ScanFolder(user, &menu, CDimDefLibrary::kCommand, true);
    EXPECT_EQ(Titles(menu), "Pixel, Strip, Mine, sub [Deep, loop]");

    // Without recursion a folder is a plain item.
    LMenu flat(nullptr, LString("Flat"));
    CDimDefLibrary::ScanFolder(user, &flat, CDimDefLibrary::kCommand, false);
    EXPECT_EQ(Titles(flat), "Mine, sub");
    // A missing folder lists nothing.
    LMenu none(nullptr, LString("None"));
    EXPECT_EQ(CDimDefLibrary::ScanFolder(dir.File("missing"), &none, CDimDefLibrary::kCommand, true), 0u);
    EXPECT_EQ(none.ItemCount(), 0u);
}

TEST(DimDefLibrary, PathsOnlyForPlainNames) {
    testsupport::TempDir dir;
    CDimDefLibrary library(nullptr, dir.Path());
    EXPECT_EQ(library.UserFolder(), dir.Path() + "/ObDimInstruments");
    // The explicit length 3 keeps the zero byte inside the string; 300 characters are more than
    // the 255 allowed for a name.
    const std::string bad[] = {
        "", ".", "..", "../x", "a/b", "/abs", std::string("a\0b", 3), std::string(300, 'n')};
    for (const std::string& name : bad) {
        EXPECT_EQ(library.DefinitionPath(name, true), "") << name;
        // The name has to be checked before the folder is created, even though the flag asks for
        // creation.
        EXPECT_NE(access(library.UserFolder().c_str(), F_OK), 0) << "nothing is made for " << name;
    }
    EXPECT_EQ(library.DefinitionPath(std::string(255, 'n'), false),
              library.UserFolder() + "/" + std::string(255, 'n'));
    // The first call with a good name and the flag set, so the folder found below was made by it.
    EXPECT_EQ(library.DefinitionPath("My Strip", true), library.UserFolder() + "/My Strip");
    struct stat st;
    EXPECT_EQ(stat(library.UserFolder().c_str(), &st), 0);
}

// The result is 0 when the folder was removed, 1 when something is there but cannot be removed
// this way, and 2 when nothing is there.
TEST(DimDefLibrary, RemoveFolder) {
    testsupport::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("full").c_str(), 0755), 0);
    dir.Write("full/x", "x");
    dir.Write("file", "x");
    EXPECT_EQ(CDimDefLibrary::RemoveFolder(dir.File("empty")), 0);
    EXPECT_EQ(CDimDefLibrary::RemoveFolder(dir.File("full")), 1);
    EXPECT_EQ(CDimDefLibrary::RemoveFolder(dir.File("file")), 1);
    EXPECT_EQ(CDimDefLibrary::RemoveFolder(dir.File("missing")), 2);
}

}  // namespace
