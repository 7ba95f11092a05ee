// The channel previews follow their cells: File > Settings > Show Control Assignments widens the
// console's cells, and the layer's preview (a GL surface of its own) shows its picture over the
// whole new width, centred, in a still show where nothing else draws it again; narrowed and widened
// once more, the same. Judged by the preview surface's place in the server and its pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/support/basics/TempDir.h"

namespace operatortest {
namespace {

bool Red(uint32_t p) {
    return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
}

class OperatorPreviewPlaceTest : public ShowFixture {
protected:
    // A show with one Image layer whose input is a red 64 x 32 picture beside it.
    OperatorSession::Options SessionOptions() override {
        WriteRedImageShow(shows, "still.obm", "red.png");
        OperatorSession::Options options;
        options.arguments = {shows.File("still.obm")};
        return options;
    }

    // The layer's preview: the highest viewable GL surface in the console's left column (the
    // input's preview lies below it); zero-sized when none is up.
    XWindowAttributes LayerPreview(const WindowInfo& console) {
        return ChildSurface(console, [](const XWindowAttributes& a, const XWindowAttributes& best) {
            return a.x < 100 && a.width > 60 && a.height > 30 && (best.width == 0 || a.y < best.y);
        });
    }

    // The red run along the preview's middle row, in the preview's pixels; empty when none.
    struct Run {
        int first = -1, last = -1;
    };
    Run RedRun(const WindowInfo& console, const XWindowAttributes& preview) {
        const Shot row = session->Capture(console.x + preview.x, console.y + preview.y + preview.height / 2,
                                          preview.width, 1);
        Run run;
        for (int x = 0; x < row.Width(); ++x)
            if (Red(row.Pixel(x, 0))) {
                if (run.first < 0) run.first = x;
                run.last = x;
            }
        return run;
    }

    // Waits until the preview shows the picture whole and centred in its width (the picture is
    // twice as wide as high, so it fills the height of a wide preview); describes what it showed last.
    bool PictureCentred(const WindowInfo& console, std::string& seen) {
        return session->WaitUntil(
            [&] {
                const XWindowAttributes p = LayerPreview(console);
                if (p.width == 0) {
                    seen = "no preview";
                    return false;
                }
                const Run r = RedRun(console, p);
                seen = "red " + std::to_string(r.first) + ".." + std::to_string(r.last) + " in a preview " +
                       std::to_string(p.width) + " wide";
                const int offCentre = (r.first + r.last) - (p.width - 1);
                return r.first >= 0 && r.last - r.first >= 40 && offCentre >= -6 && offCentre <= 6;
            },
            30);
    }

    testsupport::TempDir shows;
};

TEST_F(OperatorPreviewPlaceTest, TheLayerPreviewFollowsItsCellWhenTheAssignmentsWidenIt) {
    const WindowInfo console = Console();
    ASSERT_NE(console.id, 0u);
    std::string seen;
    // The layer is built off the main thread; its preview shows the picture once it is.
    ASSERT_TRUE(PictureCentred(console, seen)) << "the layer preview never showed the picture: " << seen;
    const int narrow = LayerPreview(console).width;
    // Wider, narrower, wider again: each change of the cells' width moves the preview with them.
    for (int round = 0; round < 3; ++round) {
        const bool wide = round % 2 == 0;
        SCOPED_TRACE(wide ? "widened" : "narrowed");
        FocusConsoleBesideLayers();
        ASSERT_EQ(session->Focused(), console.id)
            << "the console never got the keyboard; " << KeyboardState();
        ASSERT_TRUE(ChooseItem({"FILE", "SHOW", "cCtlAssign"})) << menuFailure;
        ASSERT_TRUE(session->WaitUntil(
            [&] {
                const int w = LayerPreview(console).width;
                return wide ? w > narrow + 60 : w == narrow;
            },
            60))
            << "the preview is " << LayerPreview(console).width << " wide, was " << narrow;
        EXPECT_TRUE(PictureCentred(console, seen)) << "the preview did not follow its cell: " << seen;
    }
}

}  // namespace
}  // namespace operatortest
