#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Orbilume/CSources/Led/DimLayoutGeometry.h"

using namespace dimlayout;

namespace {

// 240 pixels: one view unit is 100 pixels, the handle half size 0.05 units, the rotate handle 0.1.
const Pane kPane{240, 240};

Place P(float x, float y, float w, float h, float rot = 0) {
    return Place{x, y, w, h, rot};
}

}  // namespace

TEST(DimLayoutGeometry, PixelsMapToViewUnits) {
    struct Case {
        Pane pane;
        double px, py, u, v;
    } cases[] = {
        {{240, 240}, 0, 0, -1.2, 1.2}, {{240, 240}, 120, 120, 0, 0},   {{240, 240}, 240, 240, 1.2, -1.2},
        {{640, 480}, 320, 0, 0, 1.2},  {{640, 480}, 640, 240, 1.2, 0},
    };
    for (const Case& c : cases) {
        const Point v = c.pane.ToView(c.px, c.py);
        EXPECT_NEAR(v.x, c.u, 1e-12);
        EXPECT_NEAR(v.y, c.v, 1e-12);
        const Point back = c.pane.ToPixels(v);
        EXPECT_NEAR(back.x, c.px, 1e-9);
        EXPECT_NEAR(back.y, c.py, 1e-9);
    }
    EXPECT_NEAR(Pane({480, 100}).HalfHandle(), 12.0 / 480, 1e-15);
    EXPECT_NEAR(Pane({480, 100}).HandleLength(), 24.0 / 480, 1e-15);
}

TEST(DimLayoutGeometry, EmptyPaneHitsNothingWithFiniteLengths) {
    const std::vector<Place> devices{P(0, 0, 2.4f, 2.4f)};
    const std::vector<uint8_t> sel{1};
    for (Pane pane : {Pane{0, 0}, Pane{0, 100}, Pane{100, 0}, Pane{-5, -5}}) {
        EXPECT_TRUE(std::isfinite(pane.HalfHandle()));
        EXPECT_TRUE(std::isfinite(pane.HandleLength()));
        const Point v = pane.ToView(0, 0);
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
        EXPECT_EQ(HitTest(pane, devices, sel, {0, 0}).kind, Hit::kNone);
    }
}

TEST(DimLayoutGeometry, CornerOrder) {
    const Place d = P(1, 2, 0.4f, 0.2f);
    const Point want[4] = {{0.8, 1.9}, {1.2, 1.9}, {1.2, 2.1}, {0.8, 2.1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(Corner(d, i).x, want[i].x, 1e-6);
        EXPECT_NEAR(Corner(d, i).y, want[i].y, 1e-6);
    }
    const Point r = Corner(P(0, 0, 0.4f, 0.2f, 90), 1);  // (0.2, -0.1) turned a quarter
    EXPECT_NEAR(r.x, 0.1, 1e-6);
    EXPECT_NEAR(r.y, 0.2, 1e-6);
}

TEST(DimLayoutGeometry, HitTestTable) {
    // B's centre is A's corner 2; B comes first in the list.
    const std::vector<Place> overlap{P(0.25f, 0.25f, 0.5f, 0.5f), P(0, 0, 0.5f, 0.5f)};
    const std::vector<Place> nested{P(0, 0, 1, 1), P(0.1f, 0, 0.2f, 0.2f)};
    const std::vector<Place> nestedReversed{P(0.1f, 0, 0.2f, 0.2f), P(0, 0, 1, 1)};
    const std::vector<Place> one{P(0, 0, 0.4f, 0.4f)};
    const std::vector<Place> turned{P(0, 0, 0.4f, 0.4f, 90)};
    // The first lies far above the second, across the click's column.
    const std::vector<Place> column{P(0.1f, 1, 0.4f, 0.4f), P(0, 0, 0.4f, 0.4f)};
    struct Case {
        const char* what;
        const std::vector<Place>* devices;
        std::vector<uint8_t> selected;
        Point p;
        Hit want;
    } cases[] = {
        {"selected corner over an unselected body", &overlap, {0, 1}, {0.25, 0.25}, {Hit::kResize, 1, 2}},
        {"same click, nothing selected: the body", &overlap, {0, 0}, {0.25, 0.25}, {Hit::kBody, 0, 0}},
        {"nested: the smaller", &nested, {0, 0}, {0.1, 0.02}, {Hit::kBody, 1, 0}},
        {"nested, other order", &nestedReversed, {0, 0}, {0.1, 0.02}, {Hit::kBody, 0, 0}},
        {"the big one alone", &nested, {0, 0}, {-0.3, 0.1}, {Hit::kBody, 0, 0}},
        {"corner 0 within 5 pixels", &one, {0}, {-0.24, -0.23}, {Hit::kResize, 0, 0}},
        {"corner 3", &one, {1}, {-0.2, 0.2}, {Hit::kResize, 0, 3}},
        {"rotate handle", &one, {0}, {0.01, 0.28}, {Hit::kRotate, 0, 0}},
        {"above the handle", &one, {0}, {0.01, 0.31}, {Hit::kNone, -1, 0}},
        {"beside the handle", &one, {0}, {0.08, 0.28}, {Hit::kNone, -1, 0}},
        {"outside", &one, {0}, {0.5, 0}, {Hit::kNone, -1, 0}},
        {"body edge missed by 3 pixels", &one, {0}, {0.23, 0}, {Hit::kBody, 0, 0}},
        {"body edge missed by 3 pixels below", &one, {0}, {0.05, -0.23}, {Hit::kBody, 0, 0}},
        {"body edge missed by 6 pixels", &one, {0}, {0.26, 0}, {Hit::kNone, -1, 0}},
        {"turned device: handle on the left", &turned, {0}, {-0.28, 0.0}, {Hit::kRotate, 0, 0}},
        {"a far device in the same column does not hide a corner",
         &column,
         {0, 0},
         {0.21, -0.21},
         {Hit::kResize, 1, 1}},
    };
    for (const Case& c : cases) {
        const Hit h = HitTest(kPane, *c.devices, c.selected, c.p);
        EXPECT_EQ(h.kind, c.want.kind) << c.what;
        EXPECT_EQ(h.device, c.want.device) << c.what;
        if (c.want.kind == Hit::kResize) {
            EXPECT_EQ(h.corner, c.want.corner) << c.what;
        }
    }
}

// Every device turned into its frame, none passed over: what HitTest must answer.
Hit ReferenceHit(const Pane& pane, const std::vector<Place>& places, const std::vector<uint8_t>& selected,
                 const Point& p) {
    const double tol = pane.HalfHandle(), handle = pane.HandleLength(), inf = 1e300;
    for (uint8_t want : {1, 0}) {
        int32_t body = -1, rotate = -1, corner = -1;
        double bodyArea = inf, rotateDx = inf, cornerD = inf;
        int cornerG = -1, cornerIndex = 0;
        for (size_t i = 0; i < places.size(); ++i) {
            if ((i < selected.size() && selected[i] ? 1 : 0) != want) continue;
            const Place& d = places[i];
            const Point l = ToLocal(d).Apply(p);
            const double hw = std::fabs(d.w) * 0.5, hh = std::fabs(d.h) * 0.5;
            if (std::fabs(l.x) <= hw + tol && std::fabs(l.y) <= hh + tol && hw * hh < bodyArea) {
                bodyArea = hw * hh;
                body = int32_t(i);
            }
            if (hh <= l.y && l.y <= hh + handle && std::fabs(l.x) < rotateDx) {
                rotateDx = std::fabs(l.x);
                rotate = int32_t(i);
            }
            const int sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
            double dmin = inf;
            int nearest = 0;
            for (int c = 0; c < 4; ++c) {
                const double dc = std::max(std::fabs(l.x - sx[c] * hw), std::fabs(l.y - sy[c] * hh));
                if (dc < dmin) {
                    dmin = dc;
                    nearest = c;
                }
            }
            const int g = (hw > std::fabs(l.x) ? 1 : 0) + (hh > std::fabs(l.y) ? 1 : 0);
            if ((dmin <= tol || g == 2) && dmin <= cornerD && g >= cornerG) {
                cornerD = dmin;
                cornerG = g;
                cornerIndex = nearest;
                corner = int32_t(i);
            }
        }
        if (corner >= 0 && cornerD <= tol) return {Hit::kResize, corner, cornerIndex};
        if (rotate >= 0 && rotateDx <= tol) return {Hit::kRotate, rotate, 0};
        if (body >= 0) return {Hit::kBody, body, 0};
    }
    return {};
}

TEST(DimLayoutGeometry, HitTestAgreesWithTurningEveryDeviceOnRandomLayouts) {
    uint32_t x = 7;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return double(x >> 8) / double(1u << 24);
    };
    int hits = 0;
    for (int layout = 0; layout < 200; ++layout) {
        std::vector<Place> places;
        std::vector<uint8_t> selected;
        const int n = 1 + int(next() * 30);
        for (int i = 0; i < n; ++i) {
            places.push_back(P(float(next() * 2 - 1), float(next() * 2 - 1), float(next() * 0.6 - 0.1),
                               float(next() * 0.6 - 0.1), float(next() * 360 - 180)));
            selected.push_back(next() < 0.2 ? 1 : 0);
        }
        for (int k = 0; k < 50; ++k) {
            // Points near a corner, a handle or an edge of some device, and anywhere.
            const Place& d = places[size_t(next() * n) % places.size()];
            const Point near = Corner(d, int(next() * 4));
            const Point p = k % 2 ? Point{near.x + (next() - 0.5) * 0.2, near.y + (next() - 0.5) * 0.2}
                                  : Point{next() * 2.4 - 1.2, next() * 2.4 - 1.2};
            const Hit want = ReferenceHit(kPane, places, selected, p);
            const Hit got = HitTest(kPane, places, selected, p);
            hits += want.kind != Hit::kNone;
            ASSERT_EQ(got.kind, want.kind) << layout << "/" << k;
            ASSERT_EQ(got.device, want.device) << layout << "/" << k;
            if (want.kind == Hit::kResize) {
                ASSERT_EQ(got.corner, want.corner) << layout << "/" << k;
            }
        }
    }
    EXPECT_GT(hits, 2000) << "too few points hit anything to tell";
}

TEST(DimLayoutGeometry, BandTouchTable) {
    struct Case {
        const char* what;
        Place device;
        Point a, b;
        bool touches;
    } cases[] = {
        {"corner inside", P(0, 0, 0.4f, 0.4f), {0.1, 0.1}, {0.5, 0.5}, true},
        {"corner on the band's edge", P(0, 0, 0.4f, 0.4f), {0.2, 0.2}, {0.5, 0.5}, true},
        {"edge crossing, no corner inside", P(0, 0, 1, 0.2f), {-0.1, -0.5}, {0.1, 0.5}, true},
        {"device contains the band", P(0, 0, 1, 1), {-0.1, -0.1}, {0.1, 0.1}, false},
        {"apart", P(0, 0, 0.4f, 0.4f), {0.3, 0.3}, {0.5, 0.5}, false},
        {"collinear overlap", P(0, 0, 0.5f, 0.5f), {-0.1, 0.25}, {0.1, 0.25}, true},
        {"turned 45, band in its notch", P(0, 0, 0.4f, 0.4f, 45), {0.2, 0.2}, {0.4, 0.4}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TouchesBand(c.device, c.a, c.b), c.touches) << c.what;
        EXPECT_EQ(TouchesBand(c.device, c.b, c.a), c.touches) << c.what << " (reversed)";
    }
}

TEST(DimLayoutGeometry, FrameQuadrants) {
    const Place d = P(0.5f, 0.5f, 0.4f, 0.2f);
    struct Case {
        Point start;
        int q;
    } cases[] = {{{0.4, 0.4}, 0}, {{0.6, 0.4}, 1}, {{0.6, 0.6}, 2}, {{0.4, 0.6}, 3}, {{0.5, 0.5}, 2}};
    for (const Case& c : cases) {
        const Frame f = MakeFrame(d, {d}, c.start);
        EXPECT_EQ(f.quadrant, c.q);
        EXPECT_NEAR(f.centre.x, 0, 1e-6);
        EXPECT_NEAR(f.size.x, 0.4, 1e-6);
        EXPECT_NEAR(f.size.y, 0.2, 1e-6);
    }
    // Two devices: the box spans both in the clicked device's frame.
    const Frame two = MakeFrame(d, {d, P(-0.5f, 0.5f, 0.2f, 0.2f)}, {0.6, 0.6});
    EXPECT_NEAR(two.size.x, 1.3, 1e-6);
    EXPECT_NEAR(two.centre.x, -0.45, 1e-6);
}

TEST(DimLayoutGeometry, ResizeTable) {
    const Place d = P(0, 0, 0.4f, 0.4f);
    const Place line = P(0, 0, 0, 0.4f);  // zero width
    struct Case {
        const char* what;
        Place device;
        Point start, pointer;
        Place want;
    } cases[] = {
        {"grow from corner 2", d, {0.2, 0.2}, {0.4, 0.4}, P(0.1f, 0.1f, 0.6f, 0.6f)},
        {"shrink from corner 0", d, {-0.2, -0.2}, {-0.1, -0.1}, P(0.05f, 0.05f, 0.3f, 0.3f)},
        {"to the anchor", d, {0.2, 0.2}, {-0.2, -0.2}, P(-0.2f, -0.2f, 0, 0)},
        {"past the anchor collapses", d, {0.2, 0.2}, {-0.5, -0.6}, P(-0.2f, -0.2f, 0, 0)},
        {"one axis only", d, {0.2, 0.2}, {0.4, 0.2}, P(0.1f, 0, 0.6f, 0.4f)},
        {"zero width: half the offset", line, {0, 0.2}, {0.3, 0.2}, P(0.15f, 0, 0.3f, 0.4f)},
        {"zero width, leftwards", line, {0, 0.2}, {-0.3, 0.2}, P(-0.15f, 0, 0.3f, 0.4f)},
    };
    for (const Case& c : cases) {
        const Frame f = MakeFrame(c.device, {c.device}, c.start);
        const Place r = ResizeStep(f, c.device, c.start, c.pointer);
        EXPECT_NEAR(r.x, c.want.x, 1e-6) << c.what;
        EXPECT_NEAR(r.y, c.want.y, 1e-6) << c.what;
        EXPECT_NEAR(r.w, c.want.w, 1e-6) << c.what;
        EXPECT_NEAR(r.h, c.want.h, 1e-6) << c.what;
        EXPECT_GE(r.w, 0) << c.what;
        EXPECT_GE(r.h, 0) << c.what;
        EXPECT_EQ(r.rot, c.device.rot) << c.what;
    }
}

TEST(DimLayoutGeometry, ResizeInTheClickedDevicesFrame) {
    // Turned a quarter: dragging corner 2 (at (-0.1, 0.2) in view units) leftwards widens it.
    const Place d = P(0, 0, 0.4f, 0.2f, 90);
    const Point start = Corner(d, 2);
    const Frame f = MakeFrame(d, {d}, start);
    EXPECT_EQ(f.quadrant, 2);
    const Place r = ResizeStep(f, d, start, {start.x - 0.2, start.y});
    EXPECT_NEAR(r.h, 0.4, 1e-6);
    EXPECT_NEAR(r.w, 0.4, 1e-6);
    EXPECT_NEAR(r.x, -0.1, 1e-6);
}

TEST(DimLayoutGeometry, RotateTable) {
    const double s100 = std::sin(100 * M_PI / 180), c100 = std::cos(100 * M_PI / 180);
    struct Case {
        const char* what;
        float rot;
        Point start, pointer;
        float want;
    } cases[] = {
        {"+190 from 0 stores -170", 0, {0.3, 0}, {-0.3 * s100, 0.3 * c100}, -170},
        {"quarter turn left", 0, {0, 0.3}, {-0.3, 0}, 90},
        {"170 + 20 wraps",
         170,
         {0, 0.3},
         {-0.3 * std::sin(20 * M_PI / 180), 0.3 * std::cos(20 * M_PI / 180)},
         -170},
        {"180 stores -180", 90, {0, 0.3}, {-0.3, 0}, -180},
    };
    for (const Case& c : cases) {
        const Place d = P(0, 0, 0.4f, 0.4f, c.rot);
        const Frame f = MakeFrame(d, {d}, c.start);
        const Place r = RotateStep(f, d, c.start, c.pointer);
        EXPECT_NEAR(r.rot, c.want, 1e-3) << c.what;
        EXPECT_GE(r.rot, -180) << c.what;
        EXPECT_LT(r.rot, 180) << c.what;
    }
    // A second device turns about the box centre.
    const Place a = P(-0.5f, 0, 0.2f, 0.2f), b = P(0.5f, 0, 0.2f, 0.2f);
    const Frame f = MakeFrame(a, {a, b}, {0, 0.3});
    const Place rb = RotateStep(f, b, {0, 0.3}, {-0.3, 0});
    EXPECT_NEAR(rb.x, 0, 1e-6);
    EXPECT_NEAR(rb.y, 0.5, 1e-6);
    EXPECT_NEAR(rb.rot, 90, 1e-4);
}
