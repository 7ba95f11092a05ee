/*
 * Runs the drawing primitives against real bitmaps and reads pixels back, and also checks border
 * regions and the bounds of a C to Pascal string copy. Tests that paint on a Surface wrap its port
 * and native context in an LDrawContext, draw in local coordinates and probe window pixels just
 * inside and outside the expected shape. The off-screen tests instead lock a buffer, paint, unlock
 * and take its image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LOffscreen.h"
#include "Lib3/LSources/CoreUI/LPaint.h"
#include "Lib3/LSources/CoreUI/LPaneBorder.h"
#include "Lib3/LSources/CoreUI/LPolyline.h"
#include "Lib3/LSources/CoreUI/LRectFrame.h"
#include "Lib3/LSources/CoreUI/UMacStr.h"
#include "Platform/Graphics/BitmapImage.h"
#include "Platform/Graphics/DrawContext.h"
#include "tests/support/ui/PaneTestSupport.h"

namespace {

const LColor kRed(LRGB(255, 0, 0), 0);
const LColor kBlue(LRGB(0, 0, 255), 0);
const LColor kGrey(LRGB(128, 128, 128), 0);

// A 60 x 40 white surface seen through a port whose origin is (offset, offset).
struct Surface {
    // The white fill goes straight to the native context, where no port origin or clip applies, so
    // the whole surface starts white whatever the offset.
    explicit Surface(int32_t offset = 0) : native(plat::DrawContext::CreateImage(60, 40)) {
        native->SetFillColor({1, 1, 1, 1});
        native->FillRect({0, 0, 60, 40});
        port.clip = CRgn(CLRect{0, 0, 60, 40});
        port.origin = {offset, offset};
    }
    // Masks off the alpha byte so that colours compare as 0xRRGGBB.
    uint32_t At(int x, int y) { return native->PixelAt(x, y) & 0xFFFFFF; }
    plat::Ref<plat::DrawContext> native;
    LPanePort port;
};

}  // namespace

TEST(LPaint, BlendModesOverGrey) {
    // Expected values per channel over grey 128: difference gives 255 - 128 = 127 (0x7F) and 128 -
    // 0 = 128 (0x80); multiply gives 128 * 128 / 255 = 64 (0x40); screen gives 128 + 128 - 64 =
    // 192 (0xC0).
    struct Case {
        uint32_t mode;
        LRGB colour;
        uint32_t expect;
    } cases[] = {
        {LPaint::kNormal, LRGB(255, 0, 0), 0xFF0000},       {4, LRGB(255, 0, 0), 0xFF0000},  // 4: normal too
        {LPaint::kDifference, LRGB(255, 255, 0), 0x7F7F80}, {LPaint::kMultiply, LRGB(255, 128, 0), 0x804000},
        {LPaint::kScreen, LRGB(255, 128, 0), 0xFFC080},
    };
    for (const Case& c : cases) {
        Surface s;
        LDrawContext ctx(s.port, s.native.get());
        LPaint(CRgn(CLRect{0, 0, 60, 40}), kGrey).Fill(ctx);
        // Only the left half is blended, so x = 40 must still show the plain grey.
        LPaint(CRgn(CLRect{0, 0, 30, 40}), LColor(c.colour, 0), c.mode).Fill(ctx);
        uint32_t got = s.At(10, 10);
        // Compares blue, green and red in turn, allowing one step of rounding in each.
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR((got >> shift) & 255, (c.expect >> shift) & 255, 1)
                << c.mode << " " << std::hex << got;
        EXPECT_EQ(s.At(40, 10), 0x808080u);
        // The blend mode does not outlive the fill.
        LPaint(CRgn(CLRect{40, 0, 60, 40}), kBlue).Fill(ctx);
        EXPECT_EQ(s.At(50, 10), 0x0000FFu);
    }
}

TEST(LRectFrame, OutlineThicknessFollowsThePen) {
    Surface s;
    LDrawContext ctx(s.port, s.native.get());
    LRectFrame frame;
    frame.rect = {10, 10, 40, 30};
    frame.penWidth = 2;
    frame.penHeight = 3;
    frame.colour = kRed;
    frame.Draw(ctx);
    // The outline lies wholly inside the rectangle: the upright sides cover x 10-11 and 38-39, the
    // level ones y 10-12 and 27-29. The right and bottom edges are exclusive, so x = 40 and y = 30
    // stay white.
    struct Probe {
        int x, y;
        bool ink;
    } probes[] = {
        {10, 20, true},  {11, 20, true},  {12, 20, false}, {39, 20, true},  {38, 20, true},
        {37, 20, false}, {20, 10, true},  {20, 12, true},  {20, 13, false}, {20, 29, true},
        {20, 27, true},  {20, 26, false}, {9, 20, false},  {40, 20, false}, {20, 30, false},
    };
    for (const Probe& p : probes) EXPECT_EQ(s.At(p.x, p.y) == 0xFF0000u, p.ink) << p.x << "," << p.y;

    // No larger than twice the pen: the whole rectangle.
    frame.rect = {50, 5, 54, 11};
    // The width 4 is twice the pen width 2 and the height 6 twice the pen height 3, so opposite
    // sides meet and leave no hole at the centre.
    frame.Draw(ctx);
    EXPECT_EQ(s.At(52, 8), 0xFF0000u);
}

TEST(LRoundRectStroke, CornersAreRounded) {
    Surface s;
    LDrawContext ctx(s.port, s.native.get());
    LRoundRectStroke stroke;
    stroke.rect = {10, 5, 50, 35};
    stroke.penWidth = stroke.penHeight = 2;
    stroke.colour = kBlue;
    stroke.Draw(ctx);
    EXPECT_EQ(s.At(30, 5), 0x0000FFu);   // top edge
    EXPECT_EQ(s.At(10, 20), 0x0000FFu);  // left edge
    EXPECT_EQ(s.At(10, 5), 0xFFFFFFu);   // the corner point itself is cut off
    // The last pixel inside the exclusive bottom right corner, cut off like the top left one.
    EXPECT_EQ(s.At(49, 34), 0xFFFFFFu);
    EXPECT_EQ(s.At(30, 20), 0xFFFFFFu);  // stroked, not filled
}

TEST(LPolyline, StrokeFillAndTooFewPoints) {
    Surface s;
    LDrawContext ctx(s.port, s.native.get());
    LPolyline one;
    one.colour = kRed;
    one.AddPoint({5, 5});
    one.Draw(ctx);
    EXPECT_EQ(s.At(5, 5), 0xFFFFFFu);

    LPolyline tri;
    tri.colour = kRed;
    // A right triangle whose long side runs along x + y = 45. The point (15, 10) sums to 25 and
    // lies inside; (35, 30) sums to 65 and lies outside.
    for (CLPoint p : {CLPoint{10, 5}, CLPoint{40, 5}, CLPoint{10, 35}}) tri.AddPoint(p);
    tri.Draw(ctx);
    EXPECT_EQ(s.At(15, 10), 0xFFFFFFu);  // stroked only: the inside stays white
    tri.fill = 1;
    tri.Draw(ctx);
    EXPECT_EQ(s.At(15, 10), 0xFF0000u);
    EXPECT_EQ(s.At(35, 30), 0xFFFFFFu);  // outside the triangle
}

TEST(LDrawContext, ScopesRestoreInReverseOrder) {
    Surface s(10);  // local (0, 0) is window (10, 10)
    LDrawContext ctx(s.port, s.native.get());
    {
        LColorScope red(ctx, kRed);
        LClipScope clip(ctx, CLRect{0, 0, 20, 20});
        {
            // C++ destroys these in reverse order of declaration, so the inner clip and colour are
            // undone before the moves they were set under.
            LOriginScope origin(ctx, 5, 5);
            LTranslateScope moved(ctx, {10, 10});
            LColorScope blue(ctx, kBlue);
            LClipScope inner(ctx, CLRect{0, 0, 5, 5});
            // The fill is larger than the clip, so the clip alone decides which pixels are
            // painted.
            LPaint(CRgn(CLRect{0, 0, 40, 40}), ctx.Color()).Fill(ctx);
        }
        // Inner scopes gone: the outer colour, clip and origin are back.
        LPaint(CRgn(CLRect{0, 0, 40, 40}), ctx.Color()).Fill(ctx);
        EXPECT_EQ(ctx.Origin().x, 10);
    }
    // Local (30, 0) is window (40, 10), beyond the outer clip's end at window 30, so ink there
    // shows that this clip has been lifted too.
    LPaint(CRgn(CLRect{30, 0, 31, 1}), ctx.Color()).Fill(ctx);
    EXPECT_EQ(s.At(17, 17), 0xFF0000u);  // outer fill covers the inner one but inside its clip...
    EXPECT_EQ(s.At(29, 29), 0xFF0000u);  // ...up to local (19, 19)
    EXPECT_EQ(s.At(30, 30), 0xFFFFFFu);  // outer clip ends at local 20
    EXPECT_EQ(s.At(9, 9), 0xFFFFFFu);    // left of the port origin
    EXPECT_EQ(s.At(40, 10), 0x000000u);  // the port's colour (none: black), the port's clip
    EXPECT_EQ(s.At(40, 11), 0xFFFFFFu);
}

// Leaves out the outer repaint of the test above, so the blue block itself stays visible.
TEST(LDrawContext, InnerFillLandsInTheMovedClip) {
    Surface s(10);
    LDrawContext ctx(s.port, s.native.get());
    LColorScope red(ctx, kRed);
    LClipScope clip(ctx, CLRect{0, 0, 20, 20});
    {
        LOriginScope origin(ctx, 5, 5);
        LTranslateScope moved(ctx, {10, 10});
        LColorScope blue(ctx, kBlue);
        // The origin scope's 5 and the translation's 10 put local (0, 0) at window 15; the port's
        // own 10 does not add to them.
        LClipScope inner(ctx, CLRect{0, 0, 5, 5});
        LPaint(CRgn(CLRect{0, 0, 40, 40}), ctx.Color()).Fill(ctx);
    }
    EXPECT_EQ(s.At(15, 15), 0x0000FFu);  // window (15..20) = local (0..5) after the move
    EXPECT_EQ(s.At(19, 19), 0x0000FFu);
    EXPECT_EQ(s.At(20, 20), 0xFFFFFFu);
    EXPECT_EQ(s.At(14, 14), 0xFFFFFFu);
    EXPECT_TRUE(ctx.Color().IsSame(kRed));
}

TEST(LOffscreen, ImageIsCachedUntilTheNextLock) {
    LOffscreenH buffer;
    ASSERT_TRUE(NewOffscreen(buffer, 8, 4, 32, false, LOffscreen::kAlpha));
    plat::DrawContext* ctx = buffer->Lock();
    ctx->SetFillColor({1, 0, 0, 1});
    ctx->FillRect({0, 0, 8, 4});
    plat::Ref<plat::BitmapImage> whileLocked = buffer->GetImage();
    buffer->Unlock();
    plat::Ref<plat::BitmapImage> first = buffer->GetImage();
    plat::Ref<plat::BitmapImage> again = buffer->GetImage();
    EXPECT_NE(first, whileLocked);  // taken while locked: not cached
    EXPECT_EQ(first, again);
    // PixelAt gives alpha in the top byte, then red, green and blue, so this is opaque red.
    EXPECT_EQ(first->PixelAt(3, 2), 0xFFFF0000u);

    ctx = buffer->Lock();  // a change: the cache goes
    ctx->SetFillColor({0, 0, 1, 1});
    ctx->FillRect({0, 0, 8, 4});
    buffer->Unlock();
    plat::Ref<plat::BitmapImage> rebuilt = buffer->GetImage();
    EXPECT_NE(rebuilt, first);
    EXPECT_EQ(rebuilt->PixelAt(3, 2), 0xFF0000FFu);
    // An image already handed out keeps its pixels when the buffer is painted again.
    EXPECT_EQ(first->PixelAt(3, 2), 0xFFFF0000u);

    // In this table grey buffers are made at depths 8 and 4 and refused at 3, 16 and 0. The alpha
    // flag turns 32-bit colour from kXRGB32 into kARGB32. The format of a refused row is never
    // compared, because the loop moves on first.
    struct Case {
        uint32_t depth;
        bool gray;
        uint32_t flags;
        bool made;
        plat::PixelFormat format;
    } cases[] = {
        {8, true, 0, true, plat::PixelFormat::kGray8},
        {4, true, 0, true, plat::PixelFormat::kGray4},
        {3, true, 0, false, plat::PixelFormat::kGray8},
        {16, true, 0, false, plat::PixelFormat::kGray8},
        {0, true, 0, false, plat::PixelFormat::kGray8},
        {16, false, 0, true, plat::PixelFormat::kXRGB1555},
        {32, false, 0, true, plat::PixelFormat::kXRGB32},
        {32, false, LOffscreen::kAlpha, true, plat::PixelFormat::kARGB32},
    };
    for (const Case& c : cases) {
        LOffscreenH h;
        EXPECT_EQ(NewOffscreen(h, 5, 5, c.depth, c.gray, c.flags), c.made) << c.depth;
        if (!c.made) continue;
        plat::Ref<plat::BitmapImage> image = h->GetImage();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Format(), c.format);
        // Five pixels at 32 bits need 20 bytes, so such a row takes at least 32.
        EXPECT_EQ(image->BytesPerRow() % 16, 0u);
        image = nullptr;
    }

    // A layer has no image of its own.
    plat::Ref<plat::DrawContext> base = plat::DrawContext::CreateImage(4, 4);
    LOffscreenH layered;
    ASSERT_TRUE(NewOffscreen(layered, 4, 4, 32, false, 0, base.get()));
    EXPECT_EQ(layered->GetImage(), nullptr);
    base = nullptr;
    LOffscreenH bad;
    // A width of 0 is refused instead of giving an empty buffer.
    EXPECT_FALSE(NewOffscreen(bad, 0, 4, 32, false, 0));
}

TEST(LOffscreen, GreyBuffersOfEachDepthQuantiseAndPadRows) {
    // 130 pixels a row: (130 x depth + 7) / 8 bytes, rounded up to 16.
    const uint8_t kLevels[5] = {0, 51, 140, 200, 255};
    // Each level goes to the nearest one the depth can hold. At depth 2 the steps are 85 apart, so
    // 140 becomes 170 and 200 becomes 170; at depth 4 they are 17 apart, so 140 becomes 136 and
    // 200 becomes 204. For the rows, depth 2 needs (260 + 7) / 8 = 33 bytes, padded to 48.
    struct Case {
        uint32_t depth;
        size_t bytesPerRow;
        uint8_t expect[5];
    } cases[] = {
        {1, 32, {0, 0, 255, 255, 255}},
        {2, 48, {0, 85, 170, 170, 255}},
        {4, 80, {0, 51, 136, 204, 255}},
        {8, 144, {0, 51, 140, 200, 255}},
    };
    for (const Case& c : cases) {
        LOffscreenH buffer;
        // Grey buffers have no alpha, even when asked for.
        ASSERT_TRUE(NewOffscreen(buffer, 130, 3, c.depth, true, LOffscreen::kAlpha)) << c.depth;
        plat::DrawContext* ctx = buffer->Lock();
        for (int32_t x = 0; x < 130; ++x) {
            // The level changes from column to column, so below depth 8 a wrong order of pixels
            // within a byte would show.
            double v = kLevels[x % 5] / 255.0;
            ctx->SetFillColor({v, v, v, 1});
            ctx->FillRect({double(x), 0, 1, 3});
        }
        buffer->Unlock();
        plat::Ref<plat::BitmapImage> image = buffer->GetImage();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->BytesPerRow(), c.bytesPerRow) << c.depth;
        EXPECT_EQ(image->Space(), plat::ColorSpace::kGenericGray);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 130; ++x) {
                uint32_t g = c.expect[x % 5];
                ASSERT_EQ(image->PixelAt(x, y), 0xFF000000u | g << 16 | g << 8 | g)
                    << "depth " << c.depth << " at " << x << "," << y;
            }
        image = nullptr;
    }
}

TEST(UMacStr, CtoPStaysInsideTheBuffer) {
    // The limit covers the length byte as well, so at most limit - 1 characters fit: with limit 5
    // "hello" is cut to 4. Null text gives a length of 0.
    struct Case {
        const char* text;
        unsigned limit;
        unsigned count;
    } cases[] = {
        {"hello", 10, 5}, {"hello", 6, 5}, {"hello", 5, 4}, {"hello", 1, 0}, {nullptr, 10, 0},
    };
    for (const Case& c : cases) {
        unsigned char buf[12];
        // The pattern makes a stray write visible. The byte just past the limit is still inside
        // the array, since the largest limit is 10 and the array holds 12.
        std::memset(buf, 0xAA, sizeof buf);
        UMacStr::CtoP(c.text, buf, c.limit);
        EXPECT_EQ(buf[0], c.count);
        EXPECT_EQ(buf[c.limit], 0xAA) << "wrote past the buffer";
        // With a count of 0 there is nothing to compare, and in the null case memcmp must not be
        // handed the null pointer.
        if (c.count) {
            EXPECT_EQ(std::memcmp(buf + 1, c.text, c.count), 0);
        }
    }
    unsigned char untouched = 0xAA;
    // With a limit of 0 there is no room even for the length byte, so nothing may be written.
    UMacStr::CtoP("x", &untouched, 0);
    EXPECT_EQ(untouched, 0xAA);
    std::string big(400, 'z');
    unsigned char large[300];
    // One length byte counts no further than 255, so the 400 characters are cut to fill large[1]
    // to large[255] although the buffer has 300 bytes. Index 256 is the first that must stay as it
    // was.
    large[256] = 0xAA;
    UMacStr::CtoP(big.c_str(), large, sizeof large);
    EXPECT_EQ(large[0], 255);
    EXPECT_EQ(large[256], 0xAA);
}

TEST(LPaneBorder, RingsAndFrameRings) {
    LPaneBorder none(0), three(3);
    CRgn a, b;
    none.AddFrameRgn({10, 10, 20, 20}, 7, a, b);
    EXPECT_TRUE(a.IsEmpty());
    three.AddFrameRgn({10, 10, 20, 20}, 3, a, b);  // chain not shown: nothing
    EXPECT_TRUE(a.IsEmpty());
    three.AddFrameRgn({10, 10, 20, 20}, 7, a, b);
    // The frame 10..20 grown by the border's 3 on each side is 7..23; taking the frame itself out
    // leaves the ring.
    CRgn ring = Rgn({7, 7, 23, 23});
    ring -= Rgn({10, 10, 20, 20});
    EXPECT_TRUE(a == ring);
    EXPECT_TRUE(b == ring);

    CRgn band = FrameRingRegion(three, {10, 10, 20, 20});
    CRgn expect = Rgn({7, 7, 23, 23});
    // This band reaches one pixel further in than the ring above: 11..19 is cut out, not 10..20.
    expect -= Rgn({11, 11, 19, 19});
    EXPECT_TRUE(band == expect);
    // The region starts at 21, between the frame's edge at 20 and the band's at 23, and runs on to
    // 30, so a partial overlap is enough for true.
    EXPECT_TRUE(FrameRingContains(three, Rgn({21, 21, 30, 30}), {10, 10, 20, 20}));
    EXPECT_FALSE(FrameRingContains(none, Rgn({21, 21, 30, 30}), {10, 10, 20, 20}));

    Surface s;
    LDrawContext ctx(s.port, s.native.get());
    three.Draw(ctx, {10, 10, 20, 20}, 7);
    // x = 8 lies in the left side of the ring, 7..10; (15, 15) is inside the frame, which Draw
    // leaves alone.
    EXPECT_NE(s.At(8, 15), 0xFFFFFFu);
    EXPECT_EQ(s.At(15, 15), 0xFFFFFFu);
}
