// The Colours window as an operator reaches it: a click on a parameter's colour well in the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/operator/ShownTexts.h"

namespace operatortest {
namespace {

class OperatorColourPanelTest : public ShownTextsFixture {
protected:
    void TearDown() override {
        // The colour changed: the quit's question is answered Don't Save.
        QuitAnsweringDontSave();
        ShownTextsFixture::TearDown();
    }
    static int Channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }
    static bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
        for (int shift : {16, 8, 0})
            if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
        return true;
    }
    // The colour most of a rectangle (root coordinates) shows; 0xFF000000 when no colour holds most of it.
    uint32_t Solid(int x, int y, int width, int height) {
        const Shot shot = session->Capture(x, y, width, height);
        if (shot.DominantShare() < 0.6) return 0xFF000000u;
        return shot.Pixel(width / 2, height / 2);
    }
    // The first channel's colour well (Rings' "Ring colour"), inside its frame.
    uint32_t Well() {
        const WindowInfo c = Console();
        return Solid(c.x + kWellLeft + 4, c.y + kWellTop + 3, kWellWidth - 8, kWellHeight - 6);
    }

    // Each channel's share of the output picture's light (red, green, blue, summing to 1; 0s when it
    // is black): a patch of the monitor left of the console and the Colours window, under its strip.
    struct Hue {
        double red = 0, green = 0, blue = 0;
    };
    Hue PictureHue() {
        const WindowInfo m = Monitor();
        const Shot patch = session->Capture(m.x + 8, m.y + 40, 160, 120);
        double sum[3] = {0, 0, 0};
        for (int y = 0; y < patch.Height(); ++y)
            for (int x = 0; x < patch.Width(); ++x)
                for (int i = 0; i < 3; ++i) sum[i] += Channel(patch.Pixel(x, y), 16 - 8 * i);
        const double all = sum[0] + sum[1] + sum[2];
        if (!(all > 0)) return {};
        return {sum[0] / all, sum[1] / all, sum[2] / all};
    }
    static std::string Describe(const Hue& h) {
        return "red " + std::to_string(h.red) + ", green " + std::to_string(h.green) + ", blue " +
               std::to_string(h.blue);
    }

    // Closes the Colours window, so that nothing of it lies over the console.
    bool CloseColours() {
        return session->CloseWindows([&] {
            std::vector<WindowInfo> open;
            for (const WindowInfo& w : session->Windows())
                if (w.title == "Colours") open.push_back(w);
            return open;
        });
    }

    // The well of Rings' colour, from the top-left of the console's client window (its first size).
    static constexpr int kWellLeft = 91, kWellTop = 186, kWellWidth = 100, kWellHeight = 13;
    // Rings' default colour (1, 0.5, 0.25).
    static constexpr uint32_t kRingColour = 0xFF8040;
    // The Colours window's parts, from the top-left of its client window.
    static constexpr int kMargin = 10, kSwatchHeight = 40, kSliderLeft = 66, kSliderTop = 56;
    static constexpr int kRowHeight = 28, kSliderHeight = 20;
};

// Rings' colour well opens the Colours window drawn on the window's face, its sliders named, its swatch
// in the parameter's colour; the Red slider dragged to its left end takes the red out of the well and
// out of the output's picture.
TEST_F(OperatorColourPanelTest, TheWellOpensTheColoursWindowWhoseSliderSetsTheColour) {
    // Edit > Add Composition > Graphic Animation > Patterns > Rings.
    ASSERT_TRUE(AddComposition(3, 0));
    ASSERT_TRUE(session->WaitUntil([&] { return Near(Well(), kRingColour); }, 60))
        << "no well in Rings' colour: " << std::hex << Well();
    // The picture in Rings' orange (1, 0.5, 0.25): red twice green, green twice blue.
    Hue hue;
    EXPECT_TRUE(session->WaitUntil(
        [&] {
            hue = PictureHue();
            return hue.red > 0.5 && hue.green > 0.2 && hue.green < 0.4 && hue.blue < 0.2;
        },
        60))
        << "the output is not orange: " << Describe(hue);
    session->Settle();
    const WindowInfo c = Console();
    session->Click(c.x + kWellLeft + kWellWidth / 2, c.y + kWellTop + kWellHeight / 2);
    const WindowInfo panel =
        session->WaitForWindow([](const WindowInfo& w) { return w.title == "Colours"; }, 30);
    ASSERT_NE(panel.id, 0u) << "the well opened no Colours window";
    session->Settle();

    // Not black: the window's face holds most of it, and it is light.
    const Shot all = session->Capture(panel);
    EXPECT_GT(all.DominantShare(), 0.4);
    const uint32_t ground = all.Pixel(2, 2);
    EXPECT_GT(Channel(ground, 16) + Channel(ground, 8) + Channel(ground, 0), 3 * 180) << std::hex << ground;
    // The swatch shows the parameter's colour.
    const uint32_t swatch =
        Solid(panel.x + kMargin + 4, panel.y + kMargin + 4, panel.width - 2 * kMargin - 8, kSwatchHeight - 8);
    EXPECT_TRUE(Near(swatch, kRingColour)) << "the swatch shows " << std::hex << swatch;
    // Each slider named at its left, whole.
    for (const char* name : {"Red", "Green", "Blue", "Opacity"}) {
        bool whole = false;
        for (const ShownTexts::Text& t : texts.Read())
            whole = whole || (t.title == "Colours" && t.text == name && t.whole);
        EXPECT_TRUE(whole) << "\"" << name << "\" is not shown whole in the Colours window";
    }
    EXPECT_EQ(ShownTexts::Describe(texts.Cut("Colours")), "");

    // Red from its slider's right end (255) to its left end: the well loses its red, keeps the rest.
    const int y = panel.y + kSliderTop + kSliderHeight / 2;
    session->Drag(panel.x + panel.width - kMargin - 4, y, panel.x + kSliderLeft - 20, y);
    EXPECT_TRUE(session->WaitUntil([&] { return Near(Well(), kRingColour & 0x00FFFF); }, 30))
        << "the well shows " << std::hex << Well() << " after Red went to 0";
    const uint32_t changed =
        Solid(panel.x + kMargin + 4, panel.y + kMargin + 4, panel.width - 2 * kMargin - 8, kSwatchHeight - 8);
    EXPECT_TRUE(Near(changed, kRingColour & 0x00FFFF)) << "the swatch shows " << std::hex << changed;
    // The output's rings in the new colour (0, 0.5, 0.25): no red, green twice blue.
    EXPECT_TRUE(session->WaitUntil(
        [&] {
            hue = PictureHue();
            return hue.red < 0.02 && hue.green > 0.55 && hue.blue > 0.2 && hue.blue < 0.45;
        },
        30))
        << "the output's colour did not follow: " << Describe(hue);
}

// Solid colour's well (its one parameter, two rows above Rings' third) shows a colour chosen in the
// Colours window as an even rectangle of it: every pixel between its first and last row and column
// in the colour, no seam or slant across it.
TEST_F(OperatorColourPanelTest, TheSolidColourWellIsAnEvenRectangleOfItsColour) {
    constexpr int kSolidWellTop = kWellTop - 32;
    // Edit > Add Composition > Graphic Animation > Fills > Solid colour.
    ASSERT_TRUE(AddComposition(0, 1));
    const auto well = [&] {
        const WindowInfo c = Console();
        return Solid(c.x + kWellLeft + 4, c.y + kSolidWellTop + 3, kWellWidth - 8, kWellHeight - 6);
    };
    ASSERT_TRUE(session->WaitUntil([&] { return Near(well(), 0x000000); }, 60))
        << "no well in Solid colour's black: " << std::hex << well();
    session->Settle();
    const WindowInfo c = Console();
    session->Click(c.x + kWellLeft + kWellWidth / 2, c.y + kSolidWellTop + kWellHeight / 2);
    const WindowInfo panel =
        session->WaitForWindow([](const WindowInfo& w) { return w.title == "Colours"; }, 30);
    ASSERT_NE(panel.id, 0u) << "the well opened no Colours window";
    session->Settle();
    // Red from its slider's left end (0) past its right end: pure red.
    const int y = panel.y + kSliderTop + kSliderHeight / 2;
    session->Drag(panel.x + kSliderLeft + 6, y, panel.x + panel.width + 20, y);
    ASSERT_TRUE(session->WaitUntil([&] { return Near(well(), 0xFF0000); }, 30))
        << "the well shows " << std::hex << well() << " after Red went to 255";
    ASSERT_TRUE(CloseColours()) << "the Colours window stayed";
    session->Settle();

    // The red pixels around the well: their bounding box, then what of it is not red.
    const WindowInfo at = Console();
    const int left = at.x + kWellLeft - 6, top = at.y + kSolidWellTop - 6;
    const Shot around = session->Capture(left, top, kWellWidth + 12, kWellHeight + 12);
    int x0 = around.Width(), y0 = around.Height(), x1 = -1, y1 = -1;
    for (int py = 0; py < around.Height(); ++py)
        for (int px = 0; px < around.Width(); ++px)
            if (Near(around.Pixel(px, py), 0xFF0000)) {
                x0 = std::min(x0, px), x1 = std::max(x1, px);
                y0 = std::min(y0, py), y1 = std::max(y1, py);
            }
    ASSERT_GE(x1 - x0 + 1, kWellWidth - 8) << "the red is not as wide as the well";
    ASSERT_GE(y1 - y0 + 1, kWellHeight - 5) << "the red is not as high as the well";
    int other = 0;
    for (int py = y0; py <= y1; ++py)
        for (int px = x0; px <= x1; ++px) other += !Near(around.Pixel(px, py), 0xFF0000);
    EXPECT_EQ(other, 0) << "pixels inside the well's " << x1 - x0 + 1 << " x " << y1 - y0 + 1
                        << " are not its colour";
    if (other) session->SaveEvidence("solid-well", around);
}

}  // namespace
}  // namespace operatortest
