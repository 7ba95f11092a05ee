// The Colours window as an operator reaches it: a click on a parameter's colour well in the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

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

    // The well of Rings' colour, from the top-left of the console's client window (its first size).
    static constexpr int kWellLeft = 91, kWellTop = 186, kWellWidth = 100, kWellHeight = 13;
    // Rings' default colour (1, 0.5, 0.25).
    static constexpr uint32_t kRingColour = 0xFF8040;
    // The Colours window's parts, from the top-left of its client window.
    static constexpr int kMargin = 10, kSwatchHeight = 40, kSliderLeft = 66, kSliderTop = 56;
    static constexpr int kRowHeight = 28, kSliderHeight = 20;
};

// Rings' colour well opens the Colours window drawn on the window's face, its sliders named, its swatch
// in the parameter's colour; the Red slider dragged to its left end takes the red out of the well.
TEST_F(OperatorColourPanelTest, TheWellOpensTheColoursWindowWhoseSliderSetsTheColour) {
    // Edit > Add Composition > Graphic Animation > Patterns > Rings.
    ASSERT_TRUE(AddComposition(3, 0));
    ASSERT_TRUE(session->WaitUntil([&] { return Near(Well(), kRingColour); }, 60))
        << "no well in Rings' colour: " << std::hex << Well();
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
}

}  // namespace
}  // namespace operatortest
