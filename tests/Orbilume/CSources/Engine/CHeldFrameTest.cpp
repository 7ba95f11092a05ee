// The held frame: a frame that would show what the last drawn one showed is skipped; the first
// frame, a change noted since, and a layer that looks otherwise are drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Orbilume/CSources/Engine/CHeldFrame.h"

namespace {

struct SLook {
    int layer;  // which of kLayers
    float opacity;
    uint32_t mixFunc;
};

// Three layers: only their addresses count.
const int kLayers[3] = {};

// Lists the looks as a frame does, asks whether it is drawn, and draws it if so.
bool Frame(CHeldFrame& held, const std::vector<SLook>& looks, bool drewLayers = true) {
    const uint32_t changes = held.Changes();
    held.ClearLooks();
    for (const SLook& l : looks) held.AddLook(&kLayers[l.layer], l.opacity, l.mixFunc);
    if (!held.Changed()) return false;
    (void)held.Drawing(changes);
    held.Drawn(drewLayers);
    return true;
}

TEST(CHeldFrameTest, AStillLayerIsDrawnOnceThenHeld) {
    CHeldFrame held;
    EXPECT_FALSE(held.DrawnOnce());
    EXPECT_TRUE(Frame(held, {{0, 1.0f, 0}})) << "the first frame must draw the layer";
    EXPECT_TRUE(held.DrawnOnce());
    EXPECT_TRUE(held.DrewLayers());
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(Frame(held, {{0, 1.0f, 0}})) << "a still layer drawn again, frame " << i;
    EXPECT_EQ(held.DrawnFrames(), 1u);
}

TEST(CHeldFrameTest, AShowWithoutLayersDrawsItsFirstFrameOnly) {
    CHeldFrame held;
    EXPECT_TRUE(Frame(held, {}, false));
    EXPECT_FALSE(held.DrewLayers());
    EXPECT_FALSE(Frame(held, {}, false));
    EXPECT_EQ(held.DrawnFrames(), 1u);
}

TEST(CHeldFrameTest, AFrameThatLooksOtherwiseIsDrawn) {
    const std::vector<SLook> shown = {{0, 1.0f, 0}, {1, 0.5f, 2}};
    struct Case {
        const char* name;
        std::vector<SLook> next;
    } const cases[] = {
        {"an opacity moved", {{0, 1.0f, 0}, {1, 0.25f, 2}}},
        {"a layer faded out", {{0, 1.0f, 0}, {1, 0.0f, 2}}},
        {"a mix function", {{0, 1.0f, 0}, {1, 0.5f, 3}}},
        {"the order", {{1, 0.5f, 2}, {0, 1.0f, 0}}},
        {"a layer added", {{0, 1.0f, 0}, {1, 0.5f, 2}, {2, 1.0f, 0}}},
        {"a layer removed", {{0, 1.0f, 0}}},
        {"another layer in its place", {{0, 1.0f, 0}, {2, 0.5f, 2}}},
    };
    for (const Case& c : cases) {
        CHeldFrame held;
        ASSERT_TRUE(Frame(held, shown));
        ASSERT_FALSE(Frame(held, shown));
        EXPECT_TRUE(Frame(held, c.next)) << c.name << ": held";
        EXPECT_FALSE(Frame(held, c.next)) << c.name << ": drawn again though it stands";
        EXPECT_TRUE(Frame(held, shown)) << c.name << ": the way back held";
    }
}

TEST(CHeldFrameTest, AChangeNotedDuringAFrameDrawsTheNext) {
    CHeldFrame held;
    ASSERT_TRUE(Frame(held, {{0, 1.0f, 0}}));
    held.NoteChange();
    EXPECT_TRUE(Frame(held, {{0, 1.0f, 0}})) << "a change noted between frames held";
    // Noted after the frame read the count, before it was drawn: the next frame draws it too.
    const uint32_t changes = held.Changes();
    held.NoteChange();
    held.ClearLooks();
    held.AddLook(&kLayers[0], 1.0f, 0);
    ASSERT_TRUE(held.Changed());
    EXPECT_TRUE(held.Drawing(changes)) << "a frame was drawn before this one";
    held.Drawn(true);
    EXPECT_TRUE(Frame(held, {{0, 1.0f, 0}})) << "the change noted during the frame was lost";
    EXPECT_FALSE(Frame(held, {{0, 1.0f, 0}}));
}

}  // namespace
