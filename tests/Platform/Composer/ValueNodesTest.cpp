/*
 * Each test builds a one-node graph, publishes the node's ports under their own names, and checks
 * the numbers that come out of a real renderer on a GL context. Data takes one path throughout:
 * SetInputValue, then RenderAtTime, then OutputValue, and the output is read only after the render
 * has succeeded. Inputs are set on one renderer that a whole table of rows shares.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Composer/BuiltinNodeClasses.h"
#include "Platform/Composer/CompositionRenderer.h"
#include "Platform/GL/GLContext.h"
#include "tests/support/gl/GLFixture.h"
#include "tests/support/gl/GraphBuilder.h"
#include "tests/support/gl/RendererTestSupport.h"

namespace composertest {
namespace {

using plat::Color;
using plat::Composition;
using plat::CompositionRenderer;
using plat::Value;

class ValueNodesTest : public testsupport::GLTest {
protected:
    // Gives null when the graph does not build, so callers assert on the result before using it.
    Ref<CompositionRenderer> MakeRenderer(const GraphBuilder& graph) {
        Ref<Composition> composition(graph.Build());
        if (!composition) return nullptr;
        return Ref<CompositionRenderer>(CompositionRenderer::Create(
            Context(), Context()->PixelFormat(), plat::ColorSpace::kSRGB, composition.get()));
    }
};

GraphBuilder Lfo() {
    GraphBuilder g;
    g.Node("lfo", plat::kNodeClassLfo);
    // The published name and the port key are the same text, which lets the tests set inputs
    // without a node prefix.
    for (const char* key : {"type", "period", "phase", "amplitude", "offset"})
        g.PublishInput(key, "lfo", key);
    g.PublishOutput("value", "lfo", "value");
    return g;
}

TEST_F(ValueNodesTest, LfoValuesAtGivenTimes) {
    auto renderer = MakeRenderer(Lfo());
    ASSERT_TRUE(renderer);
    EXPECT_TRUE(renderer->IsTimeDependent());
    struct Row {
        int type;
        double period, phase, amplitude, offset, time, value;
    };
    // The expected value is offset + amplitude * wave(time / period + phase), with only the
    // fraction of the cycle counting. First row: 1 / 4 = 0.25 of a sine, so 1 + 2 * 1 = 3. A
    // period of zero or less drops the time and leaves the phase, time -0.25 wraps to 0.75 of the
    // cycle, and 1e300 is a whole number of periods, so its sine is 0 and the offset 5 remains.
    const Row rows[] = {
        {0, 4, 0, 2, 1, 1, 3},        {0, 4, 0, 2, 1, 3, -1},     {0, 1, 0, 1, 0, 0, 0},
        {1, 1, 0, 1, 0, 0.125, 0.5},  {1, 1, 0, 1, 0, 0.5, 0},    {1, 1, 0, 1, 0, 0.75, -1},
        {2, 2, 0, 1, 0, 0.5, 1},      {2, 2, 0, 1, 0, 1.5, -1},   {3, 1, 0.5, 1, 0, 0, 0},
        {3, 1, 0, 1, 0, 0.25, -0.5},  {3, 10, 0, 1, 0, 105, 0},   {0, 0, 0.25, 1, 0, 7, 1},
        {0, -3, 0.25, 1, 0, 1000, 1}, {1, 1, 0, 1, 0, -0.25, -1}, {0, 1, 0, 1, 5, 1e300, 5},
    };
    // All five inputs are set for every row, since the renderer is reused and would otherwise
    // carry over values from the row before.
    for (const Row& r : rows) {
        EXPECT_TRUE(renderer->SetInputValue("type", Value(r.type)));
        EXPECT_TRUE(renderer->SetInputValue("period", Value(r.period)));
        EXPECT_TRUE(renderer->SetInputValue("phase", Value(r.phase)));
        EXPECT_TRUE(renderer->SetInputValue("amplitude", Value(r.amplitude)));
        EXPECT_TRUE(renderer->SetInputValue("offset", Value(r.offset)));
        ASSERT_TRUE(renderer->RenderAtTime(r.time));
        EXPECT_NEAR(renderer->OutputValue("value").NumberValue(), r.value, 1e-9)
            << "type " << r.type << " period " << r.period << " at " << r.time;
    }
}

TEST_F(ValueNodesTest, RandomIsHeldForAPeriodAndChangesBetweenPeriods) {
    auto renderer = MakeRenderer(Lfo());
    ASSERT_TRUE(renderer);
    EXPECT_TRUE(renderer->SetInputValue("type", Value(4)));
    EXPECT_TRUE(renderer->SetInputValue("period", Value(2.0)));
    auto at = [&](double t) {
        EXPECT_TRUE(renderer->RenderAtTime(t));
        return renderer->OutputValue("value").NumberValue();
    };
    // With period 2, times 0.1 and 1.9 fall in the same cycle and must agree exactly, not just
    // closely.
    const double first = at(0.1);
    EXPECT_EQ(at(1.9), first);
    int changed = 0;
    for (int period = 1; period < 20; ++period) {
        const double v = at(period * 2 + 0.5);
        EXPECT_GE(v, -1.0);
        EXPECT_LE(v, 1.0);
        EXPECT_EQ(at(period * 2 + 1.5), v);
        changed += v != first;
    }
    // Nineteen later periods are compared with the first; at least sixteen must differ, which
    // leaves room for a few chance repeats.
    EXPECT_GT(changed, 15);
}

TEST_F(ValueNodesTest, ColorComposeInBothModels) {
    GraphBuilder g;
    g.Node("color", plat::kNodeClassColorCompose);
    for (const char* key : {"model", "value1", "value2", "value3", "alpha"})
        g.PublishInput(key, "color", key);
    g.PublishOutput("color", "color", "color");
    auto renderer = MakeRenderer(g);
    ASSERT_TRUE(renderer);
    struct Row {
        int model;
        double a, b, c, alpha;
        Color want;
    };
    // Model 0 passes red, green and blue through; model 1 reads hue, saturation and brightness.
    // Hue is a fraction of a turn and wraps, so -0.5 is 0.5, cyan. With saturation 0 the hue has
    // no effect and brightness 0.8 gives an even grey.
    const Row rows[] = {
        {0, 0.25, 0.5, 0.75, 1, {0.25f, 0.5f, 0.75f, 1}}, {1, 0, 1, 1, 1, {1, 0, 0, 1}},
        {1, 1.0 / 3, 1, 1, 0.5, {0, 1, 0, 0.5f}},         {1, 2.0 / 3, 1, 0.5, 1, {0, 0, 0.5f, 1}},
        {1, 1.5, 0, 0.8, 1, {0.8f, 0.8f, 0.8f, 1}},       {1, -0.5, 1, 1, 1, {0, 1, 1, 1}},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(renderer->SetInputValue("model", Value(r.model)));
        EXPECT_TRUE(renderer->SetInputValue("value1", Value(r.a)));
        EXPECT_TRUE(renderer->SetInputValue("value2", Value(r.b)));
        EXPECT_TRUE(renderer->SetInputValue("value3", Value(r.c)));
        EXPECT_TRUE(renderer->SetInputValue("alpha", Value(r.alpha)));
        ASSERT_TRUE(renderer->RenderAtTime(0));
        Color c = renderer->OutputValue("color").ColorValue();
        // Components are floats, hence a wider tolerance than for the oscillator's doubles.
        EXPECT_NEAR(c.red, r.want.red, 1e-5) << r.model << " " << r.a;
        EXPECT_NEAR(c.green, r.want.green, 1e-5) << r.model << " " << r.a;
        EXPECT_NEAR(c.blue, r.want.blue, 1e-5) << r.model << " " << r.a;
        EXPECT_NEAR(c.alpha, r.want.alpha, 1e-5) << r.model << " " << r.a;
    }
}

}  // namespace
}  // namespace composertest
