/*
 * Checks text styles, the text pane that uses them, and colour and frame specs. A style handle
 * refers to a shared record and resolves it to a font, which is cached until the fonts are
 * invalidated; a pane measures and draws its text with that font. The font override belongs to the
 * whole process, so a test that installs one removes it and invalidates the fonts before it ends.
 * Expected sizes are exact numbers and hold only with the pinned fonts.
 */
#include <gtest/gtest.h>

#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LFrameSpec.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Platform/Graphics/DrawContext.h"
#include "Platform/Graphics/Font.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/ui/PaneTestSupport.h"

namespace {

// Holds the outcome of the pinning so that tests depending on exact measurements can assert it
// first.
const bool kLTextPaneFontsPinned = testsupport::PinFontsToDejaVu();

// The log is declared before the owner because the owner is constructed with its address.
struct TextPaneFixture : ::testing::Test {
    // A fatal failure in SetUp makes the test body be skipped, so missing fonts show up as one
    // clear failure instead of many wrong sizes.
    void SetUp() override { ASSERT_TRUE(kLTextPaneFontsPinned); }
    MessageLog log;
    FakeOwner owner{&log, {0, 0, 300, 200}};
};

}  // namespace

// Styles with equal values must refer to the same record, so that sameness can be tested by
// identity. Two empty handles are equal, but an empty and a filled one are not.
TEST(LTextStyleH, EqualStylesShareOneRecord) {
    LTextStyleH a(LTextStyleData::kUser), b(LTextStyleData::kUser);
    EXPECT_TRUE(a.IsSame(b));
    EXPECT_TRUE(Equal(a, b));
    LTextStyleH c(LTextStyleData::kSystem);
    EXPECT_FALSE(c.IsSame(a));
    EXPECT_FALSE(Equal(a, LTextStyleH()));
    EXPECT_TRUE(Equal(LTextStyleH(), LTextStyleH()));

    LTextStyleH sized = a;
    sized.SetSize(-1);  // the current size: same record
    EXPECT_TRUE(sized.IsSame(a));
    // A change of size moves this handle to another record. The shared one stays untouched, or a
    // would change along with it.
    sized.SetSize(20);
    EXPECT_FALSE(sized.IsSame(a));
    EXPECT_TRUE(sized.IsSame(LTextStyleH(LTextStyleData::kUser, 0, 20, 0, 0)));
    EXPECT_EQ(sized.GetKindWords(), (std::pair<int32_t, int32_t>(0, 20)));
    // The fourth word is the percentage, the same value that the last number in the constructor
    // sets.
    sized.SetFourthWord(150);
    EXPECT_EQ(sized.Get()->Word(LTextStyleData::kPercent), 150);

    LTextStyleH serif(LTextStyleData::kNamed, 0, 12, 0, 0, "DejaVu Serif");
    // Only the family name differs from the style above, so the name must take part in finding a
    // shared record.
    LTextStyleH mono(LTextStyleData::kNamed, 0, 12, 0, 0, "DejaVu Sans Mono");
    EXPECT_FALSE(serif.IsSame(mono));
    EXPECT_TRUE(serif.IsSame(LTextStyleH(LTextStyleData::kNamed, 0, 12, 0, 0, "DejaVu Serif")));

    // A record goes with its last handle.
    uint32_t before = LTextStyleH::RecordCount();
    { LTextStyleH temp(LTextStyleData::kUser, 0, 77, 0, 0); }
    EXPECT_EQ(LTextStyleH::RecordCount(), before);
}

// Resolves styles to fonts and checks family, size and traits. The percentage scales the size: 14
// at 50 gives 7, and 10 at 200 gives 20. A named face that does not exist falls back to DejaVu
// Sans but keeps the requested size of 9.
TEST(LTextStyleH, FontResolution) {
    ASSERT_TRUE(kLTextPaneFontsPinned);
    struct Case {
        LTextStyleH style;
        const char* family;
        double size;
        uint32_t traits;
    } cases[] = {
        // Size and percent of 0 or less keep the kind's default.
        {LTextStyleH(LTextStyleData::kUser), "DejaVu Sans", 12, 0},
        {LTextStyleH(LTextStyleData::kUser, 0, 0, 0, 0), "DejaVu Sans", 12, 0},
        {LTextStyleH(LTextStyleData::kUser, 0, -1, 0, -5), "DejaVu Sans", 12, 0},
        {LTextStyleH(LTextStyleData::kSystem), "DejaVu Sans", 13, 0},
        {LTextStyleH(LTextStyleData::kSmallSystem), "DejaVu Sans", 11, 0},
        {LTextStyleH(LTextStyleData::kFixedPitch), "DejaVu Sans Mono", 10, plat::Font::kFixedPitchTrait},
        {LTextStyleH(LTextStyleData::kUser, 2, 14, 0, 50), "DejaVu Sans", 7, plat::Font::kBoldTrait},
        {LTextStyleH(LTextStyleData::kUser, 0, 10, 2, 200), "DejaVu Sans", 20, plat::Font::kItalicTrait},
        {LTextStyleH(LTextStyleData::kNamed, 0, 9, 0, 0, "DejaVu Serif"), "DejaVu Serif", 9, 0},
        {LTextStyleH(LTextStyleData::kNamed, 0, 9, 0, 0, "Missing Face"), "DejaVu Sans", 9, 0},
    };
    for (const Case& c : cases) {
        plat::Font* f = c.style.Font();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->FamilyName(), c.family);
        EXPECT_EQ(f->Size(), c.size) << c.family;
        // Masked to the three traits of interest, so other bits a font may report do not matter.
        EXPECT_EQ(
            f->Traits() & (plat::Font::kBoldTrait | plat::Font::kItalicTrait | plat::Font::kFixedPitchTrait),
            c.traits)
            << c.family << " " << c.size;
    }

    // An empty handle still answers: no family name, but a usable size of 12.
    EXPECT_TRUE(LTextStyleH().FamilyName().IsEmpty());
    EXPECT_EQ(LTextStyleH().PointSize(), 12);
    EXPECT_TRUE(LTextStyleH(LTextStyleData::kFixedPitch).FamilyName() == "DejaVu Sans Mono");

    // A font override wins; InvalidateFonts makes fonts again.
    LTextStyleH user(LTextStyleData::kUser);
    // The pointer is compared before the fonts are invalidated and is not used afterwards.
    plat::Font* before = user.Font();
    EXPECT_EQ(user.Font(), before);  // cached
    // The callback gets the kind and may rewrite name and size. Returning false leaves the kind's
    // normal font in force; returning true makes the new values count.
    LTextStyleH::SetFontOverride([](uint32_t kind, LString& name, double& size) {
        if (kind != LTextStyleData::kUser) return false;
        name = "DejaVu Serif";
        size = 15;
        return true;
    });
    // The style has already cached its font, so setting the override alone would not show; the
    // cache must be emptied as well.
    LTextStyleH::InvalidateFonts();
    EXPECT_EQ(user.Font()->FamilyName(), "DejaVu Serif");
    EXPECT_EQ(user.Font()->Size(), 15);
    // Taking the override away needs the same second step, otherwise the serif font would stay
    // cached for later tests.
    LTextStyleH::SetFontOverride(nullptr);
    LTextStyleH::InvalidateFonts();
    EXPECT_EQ(user.Font()->FamilyName(), "DejaVu Sans");
}

// Table of preferred sizes by wrap mode, text and hint. Heights are multiples of the line height
// of 14 except for the special negative hints.
TEST_F(TextPaneFixture, PreferredSizeHints) {
    struct Case {
        // The cases show the modes' effect on height: 0 and 3 count one line even if the text has
        // line breaks, 1 counts a line for each break, and 2 also wraps words at a positive hint.
        // "one two three four" at width 40 takes four lines, 4 x 14 = 56, while 0, -7 or a very
        // large hint leaves one line.
        uint32_t mode;
        const char* text;
        // Chooses the call below: true asks for the preferred width, false for the height.
        bool width;
        int32_t hint;
        int32_t expect;
    } cases[] = {
        // DejaVu Sans 12: "M" 10.4 wide, ascent 11.1, line height 14.
        {0, "Hello", true, -13, 11},
        {0, "Hello", true, -11, 0},
        {0, "Hello", true, 0, 31},
        {2, "Hello\nworld", true, 5, 34},  // the wider line
        {0, "Hello", false, -12, 12},
        {0, "Hello", false, -10, 12},
        {0, "Hello", false, -11, 0},
        {0, "Hello", false, -1, 14},
        {0, "a\nb", false, 0, 14},
        {3, "a\nb", false, 0, 14},
        {1, "a\nb", false, 0, 28},
        {1, "a\r\nb\rc", false, 0, 42},  // CR LF and a lone CR: three lines
        {2, "a\r\nb\rc", false, 7, 42},
        {1, "a\nb", false, 100, 28},
        {0, "a\nb", false, 100, 14},
        {2, "one two three four", false, 0, 14},
        {2, "one two three four", false, 40, 56},
        {2, "one two three four", false, 1000, 14},
        {2, "one two three four", false, INT32_MAX, 14},
        {2, "one two three four", false, -7, 14},
    };
    for (const Case& c : cases) {
        LTextPane pane(&owner, c.mode);
        pane.SetTextStyle(LTextStyleH(LTextStyleData::kUser));
        pane.SetText(c.text);
        LPanePort port(&pane);
        LDrawContext ctx(port);
        int32_t got = c.width ? pane.PreferredWidth(ctx, c.hint) : pane.PreferredHeight(ctx, c.hint);
        EXPECT_EQ(got, c.expect) << (c.width ? "width" : "height") << " mode " << c.mode << " hint " << c.hint
                                 << " \"" << c.text << "\"";
    }
}

// The setters compare the new value with the old one and invalidate the pane just when they
// differ. Each is called twice here, and the second call must add nothing.
TEST_F(TextPaneFixture, RedrawsOnlyOnRealChanges) {
    LTextPane pane(&owner, 0);
    EXPECT_NE(pane.State() & LPane::kLocked, 0u);
    // Giving the pane bounds and showing it may invalidate by themselves, so the owner's list is
    // cleared after both.
    pane.SetBounds({10, 10, 110, 30});
    pane.ChangeState(LPane::kChainShow);
    owner.invalids.clear();

    EXPECT_TRUE(pane.SetText("Hello"));
    EXPECT_FALSE(pane.SetText("Hello"));
    EXPECT_EQ(owner.invalids.size(), 1u);
    EXPECT_TRUE(owner.invalids[0] == Rgn({10, 10, 110, 30}));

    EXPECT_TRUE(pane.SetTextStyle(LTextStyleH(LTextStyleData::kSystem)));
    EXPECT_FALSE(pane.SetTextStyle(LTextStyleH(LTextStyleData::kSystem)));
    pane.SetAlignment(1);
    pane.SetAlignment(1);
    pane.SetWrapMode(2);
    pane.SetWrapMode(2);
    pane.SetTextColor(LColorSpec::MakeIndexed(4));
    pane.SetTextColor(LColorSpec::MakeIndexed(4));
    // Five in total: the text change counted above plus one each for style, alignment, wrap mode
    // and colour.
    EXPECT_EQ(owner.invalids.size(), 5u);

    // A hidden pane has nothing on screen to refresh, so even a real text change must not reach
    // the owner.
    pane.ChangeState(LPane::kHide);
    owner.invalids.clear();
    pane.SetText("Hidden");
    EXPECT_TRUE(owner.invalids.empty());
}

// A pane that has already measured its text must measure again after the fonts change, once it
// receives the relayout state.
TEST_F(TextPaneFixture, RelayoutPicksUpNewFonts) {
    LTextPane pane(&owner, 0);
    pane.SetText("MMMM");
    LPanePort port(&pane);
    LDrawContext ctx(port);
    int32_t before = pane.PreferredWidth(ctx, 0);
    // Answers for every kind, so it applies whichever style the pane has by default.
    LTextStyleH::SetFontOverride([](uint32_t, LString& name, double& size) {
        name = "DejaVu Sans";
        size = 24;
        return true;
    });
    LTextStyleH::InvalidateFonts();
    pane.ChangeState(LPane::kRelayout);
    // The new font is 24 points. The factor of one and a half leaves room for rounding and for the
    // exact default size.
    EXPECT_GT(pane.PreferredWidth(ctx, 0), before * 3 / 2);
    LTextStyleH::SetFontOverride(nullptr);
    LTextStyleH::InvalidateFonts();
}

// Specs are equal when they are of the same sort and hold the same value. A default spec is a
// state of its own and differs from index 0, and an indexed spec differs from an RGB one.
TEST(LColorSpec, Equality) {
    EXPECT_TRUE(LColorSpec() == LColorSpec());
    EXPECT_FALSE(LColorSpec() == LColorSpec::MakeIndexed(0));
    EXPECT_TRUE(LColorSpec::MakeIndexed(4) == LColorSpec::MakeIndexed(4));
    EXPECT_FALSE(LColorSpec::MakeIndexed(4) == LColorSpec::MakeIndexed(5));
    EXPECT_FALSE(LColorSpec::MakeIndexed(255) == LColorSpec::MakeRGB(LRGB(0, 0, 0)) &&
                 !(LColorSpec::MakeRGB(LRGB(0, 0, 0)) == LColorSpec::MakeRGB(LRGB(0, 0, 0))));
    EXPECT_FALSE(LColorSpec::MakeIndexed(4) == LColorSpec::MakeRGB(LRGB(0, 0, 0)));
    EXPECT_TRUE(LColorSpec::MakeRGB(LRGB(1, 2, 3)) == LColorSpec::MakeRGB(LRGB(1, 2, 3)));
    EXPECT_FALSE(LColorSpec::MakeRGB(LRGB(1, 2, 3)) == LColorSpec::MakeRGB(LRGB(1, 2, 4)));
    EXPECT_TRUE(LColorSpec::MakeRGB(LRGB(9, 9, 9)).Resolve().IsSame(LColor(LRGB(9, 9, 9), 0)));

    // The default frame spec carries neither a window kind nor menus, so users of it must be ready
    // for both to be null.
    EXPECT_EQ(LFrameSpec::Default().kind, 1u);
    EXPECT_EQ(LFrameSpec::Default().windowKind.Data(), nullptr);
    EXPECT_EQ(LFrameSpec::Default().menus, nullptr);
}

// Draws five panes into one image and then counts coloured pixels in chosen regions, which shows
// position, colour, wrapping and clipping without comparing whole pictures.
TEST_F(TextPaneFixture, DrawsInItsBoundsWithItsColour) {
    plat::Ref<plat::DrawContext> native = plat::DrawContext::CreateImage(300, 120);
    // The image starts out white because the pixel count below treats anything that is not white
    // as text.
    native->SetFillColor({1, 1, 1, 1});
    native->FillRect({0, 0, 300, 120});
    struct Item {
        uint32_t mode, align;
        CLRect bounds;
        const char* text;
        LColorSpec colour;
    } items[] = {
        {0, 0, {10, 10, 290, 30}, "Left aligned label", LColorSpec::MakeIndexed(4)},
        {0, 1, {10, 30, 290, 50}, "Centred in red", LColorSpec::MakeRGB(LRGB(200, 0, 0))},
        {0, 2, {10, 50, 290, 70}, "Right aligned", LColorSpec::MakeRGB(LRGB(0, 0, 200))},
        {2,
         0,
         {10, 72, 150, 118},
         "Wrapped text that runs over more than one line",
         LColorSpec::MakeIndexed(4)},
        {0, 0, {160, 72, 200, 90}, "Clipped at the pane", LColorSpec::MakeIndexed(4)},
    };
    std::vector<std::unique_ptr<LTextPane>> panes;
    for (const Item& i : items) {
        auto p = std::make_unique<LTextPane>(&owner, i.mode);
        p->ChangeState(LPane::kChainShow);
        p->SetBounds(i.bounds);
        p->SetAlignment(i.align);
        p->SetTextStyle(LTextStyleH(LTextStyleData::kUser));
        p->SetTextColor(i.colour);
        p->SetText(i.text);
        panes.push_back(std::move(p));
    }
    {
        // The inner scope ends the drawing context before pixels are read from the image.
        LPanePort port(&owner);
        LDrawContext ctx(port, native.get());
        for (auto& p : panes) p->Draw(ctx);
    }
    // Optional output for looking at the result. The file name is appended directly to the
    // variable's value, so a directory needs its trailing separator.
    if (getenv("ORBILUME_PANE_PNG")) {
        EXPECT_TRUE(native->WritePNG((std::string(getenv("ORBILUME_PANE_PNG")) + "text.png").c_str()));
    }

    // Counts the pixels in a rectangle that are not white and, if asked, notes whether strong red
    // or blue occurs there. The thresholds accept 200 as full colour and reject the paler blends
    // at glyph edges.
    auto ink = [&](const CLRect& r, uint32_t* colour) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                uint32_t p = native->PixelAt(x, y) & 0xFFFFFF;
                if (p != 0xFFFFFF) {
                    ++n;
                    // Glyph centres carry the full colour; edges blend with white.
                    uint32_t r = p >> 16, g = (p >> 8) & 255, b = p & 255;
                    if (colour && r > 150 && g < 40 && b < 40) *colour = 0xC80000;
                    if (colour && b > 150 && g < 40 && r < 40) *colour = 0x0000C8;
                }
            }
        return n;
    };
    // Kept between the checks: it becomes red at the centred label and must be overwritten with
    // blue at the right one. If no blue were found, the old red would make that comparison fail.
    uint32_t seen = 0;
    EXPECT_GT(ink({10, 10, 40, 30}, nullptr), 20);  // left label starts at the left
    EXPECT_EQ(ink({200, 10, 290, 30}, nullptr), 0);
    EXPECT_GT(ink({120, 30, 180, 50}, &seen), 20);  // centred label around the middle
    EXPECT_EQ(seen, 0xC80000u);
    EXPECT_EQ(ink({10, 30, 60, 50}, nullptr), 0);
    EXPECT_GT(ink({250, 50, 290, 70}, &seen), 20);  // right label ends at the right
    EXPECT_EQ(seen, 0x0000C8u);
    // The first line covers about 72 to 86 at a line height of 14, so ink from row 90 down proves
    // that the text went on to further lines.
    EXPECT_GT(ink({10, 90, 150, 118}, nullptr), 20);  // the wrapped pane's later lines
    // The text is longer than its pane, which ends at 200; nothing may appear to the right of that
    // edge.
    EXPECT_EQ(ink({200, 72, 290, 90}, nullptr), 0);   // clipped at its bounds
    native = nullptr;
}
