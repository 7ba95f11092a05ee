/*
 * Checks how compositions and ISF shaders from a shared repository and from the bundle's support
 * folder are sorted into numbered lists, then found, loaded and refreshed. A scan fills the lists;
 * Dump flattens their entries to strings so that order, kinds and flags are compared at once.
 * Lookups and loads then use the identifiers from that scan, and a folder watch on the main run
 * loop rescans after changes and reports them through a callback. Two table tests at the end cover
 * fitting a size into a box and reading the number from a video input identifier.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Orbilume/CSources/Engine/CCompoRepoWatch.h"
#include "Orbilume/CSources/Engine/CCompoRepository.h"
#include "Orbilume/CSources/Media/USize.h"
#include "Orbilume/CSources/QCx/MQcComposition_.h"
#include "Platform/Composer/Repository.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileIO.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/Orbilume/CSources/Engine/RepoFixture.h"
#include "tests/support/basics/LStringText.h"

namespace {

using testsupport::Str;

// "identifier kind/filter kind/animator kind/plane/clear" per entry.
std::vector<std::string> Dump(const std::vector<CompoRepoEntry>& list) {
    std::vector<std::string> out;
    for (const CompoRepoEntry& e : list) {
        // Plane and clear are written side by side with no slash between, so "0/0/0/10" ends in
        // plane 1 and clear 0, not ten.
        std::string s = Str(e.identifier) + " " + Str(e.name) + " " + std::to_string(e.kind) + "/" +
                        std::to_string(e.filterKind) + "/" + std::to_string(e.animatorKind) + "/" +
                        std::to_string(e.plane) + std::to_string(e.clear);
        // The suffixes appear only when set, and whole strings are compared, so an unexpected
        // origin, category or file fails a test as surely as a missing one.
        if (e.fromRepository) s += " repo";
        if (!e.makerCategory.IsEmpty()) s += " [" + Str(e.makerCategory) + "]";
        if (!e.file.IsEmpty()) s += " file";
        out.push_back(s);
    }
    return out;
}

class CCompoRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override { repo.Scan(&shared, tree.sharedSupport); }
    // Member order matters: the repository is built from the tree's path, so the tree must come
    // first, and the scanning object, which is handed the repository's address, is destroyed
    // before either.
    repotest::Tree tree;
    plat::Repository shared{{tree.repository}};
    CCompoRepository repo;
};

TEST_F(CCompoRepositoryTest, ScansIntoSevenListsWithFlags) {
    using V = std::vector<std::string>;
    // The order is part of the check: the repository's entry comes first, then the bundle's files,
    // with the file that has no category last.
    EXPECT_EQ(Dump(repo.List(0)),
              (V{"/RepoAnim Repo Anim 0/0/0/10 repo", "a.qtz Alpha 0/0/0/00 [Patterns] file",
                 "b.qtz Beta 0/0/0/00 [Patterns] file", "c.qtz Gamma 0/0/0/00 [Shapes] file",
                 "plain.qtz Plain 0/0/0/00 file"}));
    EXPECT_EQ(Dump(repo.List(1)), (V{"/RepoTrans Repo Trans 0/0/0/01 repo", "wipe.qtz Wipe 0/0/0/00 file"}));
    // A repository filter of kind "other" is left out; a bundle file without protocols is a filter;
    // animators have no protocols either.
    EXPECT_EQ(Dump(repo.List(2)),
              (V{"/RepoFilter Repo Filter 0/2/0/00 repo", "noproto.qtz No Protocol 0/1/0/00 file",
                 "obImageSphere.qtz Sphere 0/3/0/00 file", "col.qtz Colour 1/0/5/00 file",
                 "num.qtz Number 1/0/3/00 file", "num2.qtz Another number 1/0/3/00 file",
                 "txt.qtz Text 1/0/4/00 file"}));
    EXPECT_TRUE(repo.List(3).empty());
    EXPECT_TRUE(repo.List(4).empty());
    // A composition can be in more than one list: /RepoTrans is also in list 1, while wipe.qtz is
    // there alone.
    EXPECT_EQ(Dump(repo.List(5)), (V{"/RepoTrans Repo Trans 0/0/0/01 repo"}));
    EXPECT_TRUE(repo.List(6).empty());
    // One past the last of the seven lists: an index out of range gives an empty list.
    EXPECT_TRUE(repo.List(7).empty());

    // Scanning again starts from empty lists.
    repo.Scan(nullptr, tree.sharedSupport);
    // Without the repository, /RepoAnim drops out and five entries become four. Had the earlier
    // entries been kept, there would be nine.
    EXPECT_EQ(repo.List(0).size(), 4u);
    EXPECT_EQ(repo.List(5).size(), 0u);
}

TEST_F(CCompoRepositoryTest, FindLookupAndLoad) {
    ASSERT_NE(repo.FindEntry(LString("c.qtz")), nullptr);
    EXPECT_EQ(Str(repo.FindEntry(LString("c.qtz"))->name), "Gamma");
    EXPECT_EQ(repo.FindEntry(LString("broken.qtz")), nullptr);
    // This identifier has no entry, as the listed one is obImageSphere.qtz, yet Load accepts it in
    // the table below. A missing entry therefore does not mean that loading fails.
    EXPECT_EQ(repo.FindEntry(LString("obImageSpherer.qtz")), nullptr);
    // With one argument the lookup goes from display name to identifier, the reverse of FindEntry.
    // With two, the first narrows the search: "Wipe" is found as a transition but gives an empty
    // string as an animation.
    EXPECT_EQ(Str(repo.LookupEntry(LString("Beta"))), "b.qtz");
    EXPECT_EQ(Str(repo.LookupEntry(LString("Repo Trans"))), "/RepoTrans");
    EXPECT_TRUE(repo.LookupEntry(LString("Nothing")).IsEmpty());
    EXPECT_EQ(Str(repo.LookupEntry(LString("GraphicTransition"), LString("Wipe"))), "wipe.qtz");
    EXPECT_TRUE(repo.LookupEntry(LString("GraphicAnimation"), LString("Wipe")).IsEmpty());
    EXPECT_EQ(Str(repo.LookupEntry(LString("FilterUtility"), LString("Number"))), "num.qtz");
    EXPECT_EQ(Str(repo.LookupEntry(LString(""), LString("Colour"))), "col.qtz");

    struct Row {
        const char* id;
        const char* name;  // nullptr: no composition
        bool fromFile;
    };
    const Row rows[] = {
        {"a.qtz", "a", true},
        {"obImageSpherer.qtz", "Sphere", true},
        {"/RepoAnim", "Repo Anim", false},
        {"/RepoFilter0", "Repo Filter 0", false},  // not listed, still in the repository
        {"broken.qtz", nullptr, false},
        {"missing.qtz", nullptr, false},
    };
    for (const Row& r : rows) {
        plat::Ref<MQcComposition_> c = plat::Adopt(repo.Load(LString(r.id)));
        if (!r.name) {
            // An unreadable file and an absent one give the same null result. The loop must move
            // on here, since the checks below use the pointer.
            EXPECT_FALSE(c) << r.id;
            continue;
        }
        ASSERT_TRUE(c) << r.id;
        // The name is the loaded composition's own, which can differ from the listed one: a.qtz is
        // listed as Alpha but loads as "a".
        EXPECT_EQ(Str(MQcComposition_::Name(c.get())), r.name);
        // A composition from the repository has an empty path, which is how the two origins are
        // told apart after loading.
        EXPECT_EQ(!c->path().empty(), r.fromFile) << r.id;
    }

    EXPECT_EQ(Str(repo.PrivateCompoSpec("obImageInput.qtz").GetText()),
              tree.sharedSupport + "/privatecompo/obImageInput.qtz");
}

// The flags are asked of the loaded composition here, not of its list entry. The two can differ:
// wipe.qtz is listed with 00 but counts as plane once loaded.
TEST_F(CCompoRepositoryTest, PlaneAndClearFromTheFileOrTheInfo) {
    struct Row {
        const char* id;
        bool plane, clear;
    };
    // obexinfo marks only repository compositions: bundle files are scanned after it is read.
    const Row rows[] = {{"/RepoAnim", true, false},
                        {"/RepoTrans", false, true},
                        {"a.qtz", false, false},
                        {"wipe.qtz", true, false},
                        {"/RepoFilter", false, false}};
    for (const Row& r : rows) {
        plat::Ref<MQcComposition_> c = plat::Adopt(repo.Load(LString(r.id)));
        ASSERT_TRUE(c) << r.id;
        EXPECT_EQ(repo.IsPlane(c.get()), r.plane) << r.id;
        EXPECT_EQ(repo.IsClear(c.get()), r.clear) << r.id;
    }
    EXPECT_FALSE(repo.IsPlane(nullptr));
}

TEST(CCompoRepository, MissingOrBadInfoAndFolders) {
    testsupport::TempDir dir;
    CCompoRepository repo;
    repo.Scan(nullptr, dir.File("none"));
    for (uint32_t i = 0; i < 7; ++i) EXPECT_TRUE(repo.List(i).empty());

    // Not an obexinfo root; then malformed XML: nothing marked, nothing broken.
    ASSERT_TRUE(plat::MakeFolders(dir.File("repository")));
    ASSERT_TRUE(plat::MakeFolders(dir.File("ss/privatecompo")));
    repotest::WriteCompo(dir.File("repository/R.qtz"), {"R", {"graphicAnimation"}});
    plat::Repository shared({dir.File("repository")});
    // The first and last texts must leave the entry unmarked. The second breaks off after a
    // complete plane attribute, which still counts. In the third, " 7 " is read despite its spaces
    // and stored as 1, while "1.5" is not taken as a number and leaves clear at 0.
    for (const char* info :
         {"<other><compo id=\"/R\" plane=\"1\"/></other>", "<obexinfo><compo id=\"/R\" plane=\"1\"",
          "<obexinfo><compo id=\"/R\" plane=\" 7 \" clear=\"1.5\"/></obexinfo>", "\xff\xfe<<<"}) {
        dir.Write("ss/privatecompo/obexinfo", info);
        // Each scan reads the info anew. The last text follows one that set the mark, so it also
        // shows that a mark does not outlive its scan.
        repo.Scan(&shared, dir.File("ss"));
        ASSERT_EQ(repo.List(0).size(), 1u);
        SCOPED_TRACE(info);
        // Picks out the two texts that should mark the entry: the one holding a 7, and the one
        // that starts with a proper root and plane="1". Searching backwards from position 0 tests
        // for a prefix.
        const bool marked = std::string(info).find("7") != std::string::npos ||
                            std::string(info).rfind("<obexinfo><compo id=\"/R\" plane=\"1\"", 0) == 0;
        EXPECT_EQ(repo.List(0)[0].plane, marked ? 1 : 0);
        EXPECT_EQ(repo.List(0)[0].clear, 0);
    }
}

// ISF shaders, in the user's repository folder or among the bundle's compositions, are listed by
// what their inputs make them: generator, filter (under the kind their categories give), transition.
TEST(CCompoRepository, IsfShadersAreListedByTheirKind) {
    testsupport::TempDir dir;
    const std::string user = dir.File("user"), shared = dir.File("SharedSupport");
    ASSERT_TRUE(plat::MakeFolders(user));
    ASSERT_TRUE(plat::MakeFolders(shared + "/compositions/isf"));
    // Starts with the end of a comment because each shader below opens one and puts its JSON
    // header inside.
    const std::string body = "*/\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    dir.Write("user/Glow.fs", R"(/*{"CATEGORIES":["Patterns"]})" + body);
    // The image input called inputImage makes this a filter, and the Blur category gives it filter
    // kind 2. Glow, with no inputs, is a generator; Fade, with a start image, an end image and
    // progress, is a transition.
    dir.Write("user/Soft.fs",
              R"(/*{"CATEGORIES":["Blur"],"INPUTS":[{"NAME":"inputImage","TYPE":"image"}]})" + body);
    dir.Write("user/Fade.fs",
              R"(/*{"INPUTS":[{"NAME":"startImage","TYPE":"image"},{"NAME":"endImage","TYPE":"image"},)"
              R"({"NAME":"progress","TYPE":"float"}]})" +
                  body);
    // The header is not valid JSON, so the shader must show up in none of the lists checked below.
    dir.Write("user/Bad.fs", "/*{nope}" + body);
    // Lies in a subfolder, yet its identifier is the bare file name Bend.fs. Shaders from the
    // user's folder get a leading slash and lose their extension, as in /Glow.
    dir.Write(
        "SharedSupport/compositions/isf/Bend.fs",
        R"(/*{"CATEGORIES":["Distortion Effect"],"INPUTS":[{"NAME":"inputImage","TYPE":"image"}]})" + body);
    plat::Repository shaders({user});
    CCompoRepository repo;
    repo.Scan(&shaders, shared);
    using V = std::vector<std::string>;
    // The first category is the group, in the user's folder as in the shipped one.
    EXPECT_EQ(Dump(repo.List(0)), (V{"/Glow Glow 0/0/0/00 repo [Patterns]"}));
    EXPECT_EQ(Dump(repo.List(1)), (V{"/Fade Fade 0/0/0/00 repo"}));
    EXPECT_EQ(Dump(repo.List(2)),
              (V{"/Soft Soft 0/2/0/00 repo [Blur]", "Bend.fs Bend 0/1/0/00 [Distortion Effect] file"}));
    plat::Ref<MQcComposition_> bend = plat::Adopt(repo.Load(LString("Bend.fs")));
    ASSERT_TRUE(bend);
    plat::Ref<MQcComposition_> glow = plat::Adopt(repo.Load(LString("/Glow")));
    ASSERT_TRUE(glow);
}

// Files dropped into, rewritten in and removed from a watched folder reach the lists when the main
// loop turns; a broken shader is left out; nothing changed refreshes nothing.
TEST(CCompoRepository, WatchedFolderChangesReachTheListsFromTheLoop) {
    testsupport::TempDir dir;
    const std::string user = dir.File("user");
    ASSERT_TRUE(plat::MakeFolders(user));
    const std::string generator = "/*{}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    const std::string filter = R"(/*{"INPUTS":[{"NAME":"inputImage","TYPE":"image"}]}*/)"
                               "\nvoid main() { gl_FragColor = IMG_THIS_PIXEL(inputImage); }\n";
    dir.Write("user/Glow.fs", generator);
    plat::Repository shaders({user});
    CCompoRepository repo;
    repo.Scan(&shaders, std::string());
    // Kept to show that the number grows with each refresh that changes something.
    const uint64_t first = repo.Generation();
    EXPECT_FALSE(repo.Refresh());  // not watching yet

    // Holds on to the repository object, so it is declared after it and destroyed first.
    CCompoRepoWatch watch(repo);
    int changes = 0;
    // The lambda captures nothing, so it can serve as a plain function pointer; the counter
    // reaches it through the void pointer.
    watch.SetChanged([](void* n) { ++*static_cast<int*>(n); }, &changes);
    ASSERT_TRUE(watch.Attach(plat::RunLoop::Main()));
    // A watch attaches once; a second attempt is refused and leaves the first working, as the
    // changes below show.
    EXPECT_FALSE(watch.Attach(plat::RunLoop::Main()));
    // Turns the loop in slices of at most 0.05 seconds, for about five seconds in all. The final
    // test is for equality, so one notification too many fails just as a missing one does.
    auto turnUntilChanged = [&](int wanted) {
        const double end = plat::ClockNow() + 5;
        while (changes < wanted && plat::ClockNow() < end)
            (void)plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.05, true);
        return changes == wanted;
    };
    using V = std::vector<std::string>;

    // Both files are written before the loop turns, and together they must count as one change.
    // Turning the loop between the writes could report two.
    dir.Write("user/Soft.fs", filter);
    dir.Write("user/Broken.fs", "/*{nope*/\nvoid main() {}\n");
    ASSERT_TRUE(turnUntilChanged(1));
    EXPECT_GT(repo.Generation(), first);
    EXPECT_EQ(Dump(repo.List(0)), (V{"/Glow Glow 0/0/0/00 repo"}));
    EXPECT_EQ(Dump(repo.List(2)), (V{"/Soft Soft 0/2/0/00 repo"}));

    // The generator becomes a filter in place; the broken file goes.
    const uint64_t second = repo.Generation();
    // The identifier stays /Glow while the entry has to leave list 0 for list 2, so a refresh must
    // classify a rewritten file again, not just look for new names.
    dir.Write("user/Glow.fs", filter + "// now a filter\n");
    ASSERT_EQ(std::remove(dir.File("user/Broken.fs").c_str()), 0);
    ASSERT_TRUE(turnUntilChanged(2)) << changes;
    EXPECT_GT(repo.Generation(), second);
    EXPECT_TRUE(repo.List(0).empty());
    EXPECT_EQ(Dump(repo.List(2)), (V{"/Glow Glow 0/2/0/00 repo", "/Soft Soft 0/2/0/00 repo"}));
    plat::Ref<MQcComposition_> glow = plat::Adopt(repo.Load(LString("/Glow")));
    EXPECT_TRUE(glow);

    ASSERT_EQ(std::remove(dir.File("user/Soft.fs").c_str()), 0);
    ASSERT_TRUE(turnUntilChanged(3));
    EXPECT_EQ(Dump(repo.List(2)), (V{"/Glow Glow 0/2/0/00 repo"}));
    // The loop has already taken in the last removal, so asking directly finds nothing left to do.
    EXPECT_FALSE(repo.Refresh());
}

// Builds a chain of 20 nested folders with one composition in each, the first directly in the
// compositions folder. The number listed is then the number of levels visited. The chain must stay
// longer than kMaxDepth: with a shorter one the count could not reach the bound, and with an equal
// one nothing would be cut off.
TEST(CCompoRepository, DeepFoldersStopAtTheBound) {
    testsupport::TempDir dir;
    std::string folder = dir.File("ss/compositions");
    for (uint32_t depth = 0; depth < 20; ++depth) {
        ASSERT_TRUE(plat::MakeFolders(folder));
        repotest::WriteCompo(folder + "/d" + std::to_string(depth) + ".qtz",
                             {"Depth " + std::to_string(depth), {"graphicAnimation"}});
        folder += "/sub";
    }
    CCompoRepository repo;
    repo.Scan(nullptr, dir.File("ss"));
    EXPECT_EQ(repo.List(0).size(), CCompoRepository::kMaxDepth);
}

// Without extend, a size too large for the box shrinks in proportion: 1920x1080 in 1280x1280 is
// scaled by 2/3 to 1280x720. With extend, a smaller size keeps one side and grows the other to the
// box's shape: 640x480 in 1920x1080 gives 480 * 1920 / 1080 = 853.3, cut to 853. A zero or
// negative side returns the size unchanged. The last rows need 64-bit products, such as 2000000000
// * 2000000000.
TEST(USize, AspectFitTable) {
    struct Row {
        USize size, box;
        bool extend;
        USize want;
    };
    const Row rows[] = {
        {{1920, 1080}, {1280, 1280}, false, {1280, 720}},
        {{1080, 1920}, {1280, 1280}, false, {720, 1280}},
        {{640, 480}, {1920, 1080}, false, {640, 480}},  // fits: unchanged
        {{640, 480}, {1920, 1080}, true, {853, 480}},
        {{480, 640}, {1080, 1920}, true, {480, 853}},
        {{1920, 1080}, {1280, 720}, true, {1280, 720}},  // not larger both ways: the box
        {{0, 480}, {1920, 1080}, true, {0, 480}},
        {{640, 480}, {-1, 1080}, false, {640, 480}},
        // Products past 32 bits.
        {{2000000000, 1000000000}, {100000, 100000}, false, {100000, 50000}},
        {{3, 2}, {2000000000, 2000000000}, true, {3, 3}},
        {{2000000000, 1}, {2000000000, 2000000000}, true, {2000000000, 2000000000}},
    };
    for (const Row& r : rows) {
        const USize got = USize::AspectFit(r.size, r.box, r.extend);
        EXPECT_EQ(got, r.want) << r.size.width << "x" << r.size.height << " in " << r.box.width << "x"
                               << r.box.height << (r.extend ? " extend" : "") << " -> " << got.width << "x"
                               << got.height;
    }
}

// The prefix must match with its leading dot, otherwise the result is -1, as for null. Digits are
// read up to the first other character, so "12x" gives 12, while no digits, or a minus sign, gives
// 0. A number too large for 32 bits stops at INT32_MAX.
TEST(VideoInputIndex, Table) {
    const std::pair<const char*, int32_t> rows[] = {
        {".videoinput", 0},
        {".videoinput3", 3},
        {".videoinput12x", 12},
        {".videoinputx", 0},
        {".videoinput-2", 0},
        {"videoinput1", -1},
        {"/RepoAnim", -1},
        {"", -1},
        {".videoinput99999999999", INT32_MAX},
        {nullptr, -1},
    };
    // The message swaps in a word for the null row, because a null char pointer must not be
    // streamed.
    for (auto [id, want] : rows) EXPECT_EQ(VideoInputIndex(id), want) << (id ? id : "null");
}

}  // namespace
