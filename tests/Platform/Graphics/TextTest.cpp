/*
 * Measures and draws text in DejaVu fonts and checks widths, line counts and the place of the ink.
 * Each test starts from the fixture's white 120 x 60 canvas and 12-unit font. Drawing tests paint
 * black text and scan the canvas for dark pixels, so they must repaint it white before drawing
 * again. Expected positions depend on the metrics of the pinned fonts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Graphics/DrawContext.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Text.h"
#include "tests/support/basics/PinnedFonts.h"

using namespace plat;

namespace {
// Initialised at namespace scope, so the fonts are pinned before any test creates one; SetUp stops
// the test if that failed.
const bool kTextFontsPinned = testsupport::PinFontsToDejaVu();

struct TextFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(kTextFontsPinned);
        font = Font::CreateUser(12);
        ctx = DrawContext::CreateImage(120, 60);
        ctx->SetFillColor({1, 1, 1, 1});
        ctx->FillRect({0, 0, 120, 60});
    }
    double Width(const char* s) { return TextWidth(*font, s, std::strlen(s)); }
    double Height(const char* s, double w) { return TextHeightForWidth(*font, s, std::strlen(s), w); }
    // Leftmost and rightmost columns with dark ink between rows y0 and y1.
    std::pair<int, int> InkColumns(int y0, int y1) {
        // With no ink the result stays {1000, -1}, so a second value of -1 means blank rows. y1
        // itself is not scanned.
        int lo = 1000, hi = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < ctx->Width(); ++x)
                if ((ctx->PixelAt(x, y) & 0xFF) < 128) lo = std::min(lo, x), hi = std::max(hi, x);
        return {lo, hi};
    }
    int InkRows() {
        int rows = 0;
        for (int y = 0; y < ctx->Height(); ++y)
            for (int x = 0; x < ctx->Width(); ++x)
                if ((ctx->PixelAt(x, y) & 0xFF) < 128) {
                    ++rows;
                    // One dark pixel is enough; leaving the row here counts it once.
                    break;
                }
        return rows;
    }
    Ref<Font> font;
    Ref<DrawContext> ctx;
};
}  // namespace

TEST_F(TextFixture, WidthsOfThePinnedFont) {
    EXPECT_NEAR(Width("M"), 10.36, 0.05);  // DejaVu Sans "M" advance: 0.863 em
    EXPECT_EQ(Width(""), 0);
    EXPECT_NEAR(Width("MM"), 2 * Width("M"), 0.01);
    EXPECT_NEAR(Width("MM\nM"), Width("MM"), 0.01);  // the widest line
    EXPECT_GT(Width("\xff\xfe"), 0);                 // invalid bytes draw as replacement characters
}

// Widths are kept per font and text: asked again, in any order and past the bound of kept texts,
// each answer is that of the text in that font, as a new font of the same kind measures it.
TEST_F(TextFixture, KeptWidthsAreEachTextsInItsFont) {
    const Ref<Font> big = Font::CreateUser(24);
    const std::string longLine(300, 'W');
    std::vector<std::string> texts = {"Play", "Play On", "Pl", "ay", "M", "\xff\xfe", longLine};
    // With the seven texts above this makes 607 per font, enough to push earlier widths out.
    for (int i = 0; i < 600; ++i) texts.push_back("item " + std::to_string(i));
    auto measure = [](const Font& f, const std::string& t) { return TextWidth(f, t.data(), t.size()); };
    std::vector<double> first, firstBig;
    for (const std::string& t : texts) {
        first.push_back(measure(*font, t));
        // The two fonts take turns on the same text, so a width kept by text alone would be
        // returned for the wrong size and show up here.
        firstBig.push_back(measure(*big, t));
    }
    const Ref<Font> fresh = Font::CreateUser(12), freshBig = Font::CreateUser(24);
    for (size_t round = 0; round < 2; ++round)
        for (size_t i = texts.size(); i-- > 0;) {
            EXPECT_EQ(measure(*font, texts[i]), first[i]) << texts[i];
            EXPECT_EQ(measure(*big, texts[i]), firstBig[i]) << texts[i];
            // The first ten are the seven special texts and items 0 to 2. The new fonts have not
            // measured them before, so their answers cannot come from an earlier call on the same
            // font object.
            if (round == 0 && i < 10) {
                EXPECT_EQ(measure(*fresh, texts[i]), first[i]) << texts[i];
                EXPECT_EQ(measure(*freshBig, texts[i]), firstBig[i]) << texts[i];
            }
        }
    EXPECT_NEAR(first[1], first[0] + Width(" On"), 0.5);
    // Index 4 is "M": 24 units against 12 doubles its width. Index 6 is the line of 300 W's.
    EXPECT_NEAR(firstBig[4], 2 * first[4], 0.05);
    EXPECT_NEAR(first[6], 300 * Width("W"), 1);
}

TEST_F(TextFixture, LineBreaksAndWrapping) {
    double line = Height("x", 0);
    EXPECT_NEAR(line, font->LineHeight(), 0.5);
    EXPECT_NEAR(Height("a\r\nb\rc", 0), 3 * line, 0.01);  // CR LF and a lone CR break once each
    // The empty line between the two breaks has full height too.
    EXPECT_NEAR(Height("a\n\nb", 0), 3 * line, 0.01);
    const char* words = "one two three four five six";
    EXPECT_NEAR(Height(words, 10000), line, 0.01);
    EXPECT_NEAR(Height(words, 1e12), line, 0.01);  // beyond what Pango holds: unwrapped
    EXPECT_NEAR(Height(words, std::nan("")), line, 0.01);
    double narrow = Height(words, 40);
    EXPECT_GE(narrow, 3 * line - 0.01);
    // The height must be a whole number of lines, whatever their count.
    EXPECT_NEAR(narrow / line, std::round(narrow / line), 0.01);
}

TEST_F(TextFixture, AlignmentPlacesInkInTheBox) {
    // The box spans x 10 to 110 and "MM" is about 20.7 wide, so its left edge falls near 10, 49.6
    // or 89.3. The ranges leave room for the blank margin beside the letter.
    struct Case {
        TextAlign align;
        int minLeft, maxLeft;
    } cases[] = {
        {TextAlign::kLeft, 10, 12},
        {TextAlign::kCenter, 49, 52},
        {TextAlign::kRight, 88, 92},
    };
    double w = Width("MM");
    for (const Case& c : cases) {
        ctx->SetFillColor({1, 1, 1, 1});
        ctx->FillRect({0, 0, 120, 60});
        TextDrawSpec spec;
        spec.box = {10, 10, 100, 30};
        spec.align = c.align;
        spec.colour = {0, 0, 0, 1};
        DrawText(*ctx, *font, "MM", 2, spec);
        auto [lo, hi] = InkColumns(0, 60);
        EXPECT_GE(lo, c.minLeft) << int(c.align);
        EXPECT_LE(lo, c.maxLeft) << int(c.align);
        // The width counts the blank margins at both ends and the ink does not, hence the wide
        // tolerance.
        EXPECT_NEAR(hi - lo, w, 5);
    }
}

TEST_F(TextFixture, SingleLineSitsOnItsBaselineAndClipsAtTheSides) {
    TextDrawSpec spec;
    spec.box = {0, 0, 30, 60};
    spec.singleLine = true;
    spec.baseline = 30;
    spec.colour = {0, 0, 0, 1};
    // Six M's need about 62 units and the box has 30, so the text must be cut at column 29.
    DrawText(*ctx, *font, "MMMMMM", 6, spec);
    auto [lo, hi] = InkColumns(0, 60);
    EXPECT_LE(hi, 29);  // clipped at the box's right side
    // "M" stands on the baseline: ink in the rows just above it, none below.
    EXPECT_LT(InkColumns(25, 30).second, 30);
    // Proves there is ink above the baseline; without it the check before would pass on a blank
    // canvas.
    EXPECT_GE(InkColumns(25, 30).second, 0);
    EXPECT_EQ(InkColumns(31, 60).second, -1);
    (void)lo;
}

TEST_F(TextFixture, WrappedDrawingUsesSeveralLinesAndSlantMovesInk) {
    TextDrawSpec spec;
    // Three "MM" words need over 62 units, so they cannot fit on one line of 45.
    spec.box = {0, 0, 45, 60};
    spec.wrap = true;
    spec.colour = {0, 0, 0, 1};
    DrawText(*ctx, *font, "MM MM MM", 8, spec);
    // One line of 12-unit capitals covers fewer than 12 rows, so it cannot pass this alone.
    EXPECT_GT(InkRows(), 20);  // at least two lines of capitals

    plat::Ref<Font> light = Font::CreateWithName("DejaVu Sans Light", 24);
    plat::Ref<Font> slanted = light->CopyWithTrait(Font::kItalicTrait);
    // Makes sure the slant measured below is the synthetic one and not that of a separate italic
    // face.
    ASSERT_TRUE(slanted->SyntheticSlant());
    int right[2];
    // Borrowed pointers: light and slanted must keep their references until the loop is done.
    Font* fonts[2] = {light.get(), slanted.get()};
    for (int i = 0; i < 2; ++i) {
        ctx->SetFillColor({1, 1, 1, 1});
        ctx->FillRect({0, 0, 120, 60});
        TextDrawSpec s;
        s.box = {10, 0, 100, 60};
        s.singleLine = true;
        s.baseline = 40;
        s.colour = {0, 0, 0, 1};
        DrawText(*ctx, *fonts[i], "l", 1, s);
        // Rows 24 to 27 lie 13 to 16 above the baseline, where a slant has moved the stem of the
        // "l" furthest right; near the baseline the two would hardly differ.
        right[i] = InkColumns(24, 28).second;  // well above the baseline
        // When set, the variable is a path prefix: the upright drawing goes to prefix0.png and the
        // slanted one to prefix1.png, for looking at by eye.
        if (getenv("ORBILUME_TEXT_PNG")) {
            EXPECT_TRUE(ctx->WritePNG(
                (std::string(getenv("ORBILUME_TEXT_PNG")) + std::to_string(i) + ".png").c_str()));
        }
    }
    EXPECT_GT(right[1], right[0] + 2);
    light = nullptr;
    slanted = nullptr;
}
