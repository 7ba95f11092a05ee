/*
 * Runs short programs of the layout description language through LLayoutDesc and compares the
 * value of the last expression and the pane rectangles they set. Fake panes supply bounds,
 * visibility and preferred sizes. Definitions stay in a description from one Evaluate to the next,
 * so table rows each get a new one. The prelude is shared by the whole process, which is why the
 * fixture replaces it before each test and resets it afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>

#include "Lib3/LSources/CoreUI/LLayoutDesc.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "tests/support/fixtures/BundleResources.h"
#include "tests/support/ui/FakeLayoutPanes.h"

namespace {

// Every test starts from an empty prelude, so that only its own definitions count.
class LayoutDescTest : public ::testing::Test {
protected:
    void SetUp() override { LLayoutDesc::InstallPrelude(LString()); }
    void TearDown() override { LLayoutDesc::ResetPrelude(); }

    // Each entry is bounds, visibility, preferred width and preferred height. Programs count panes
    // from 1, so pane 1 is panes[0], and number 0 means the layout rectangle itself.
    FakeLayoutPanes panes{{{{0, 0, 0, 0}, true, 30, 10}, {{5, 5, 9, 9}, false, 40, 20}}};
};

TEST_F(LayoutDescTest, ExamplePrograms) {
    // Macros read outer variables but assign to their own. In the row giving 5605, f sees x = 5,
    // sets y = 5 and its own x = 6, and returns 56; outside x is still 5, so 56 * 100 + 5. Missing
    // arguments count as 0, %i(...) repeats its body for each argument, and sqrt rounds to the
    // nearest integer: 3.46 gives 3 and 3.61 gives 4.
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"a=3;b=a*2+1;b", 7},
        {"a=3 b=2", 2},
        {"7/2", 3},
        {"-7/2", -3},
        {"5/0", 0},
        {"5/0*3", 3},
        {"5/0+4", 4},
        {"m#%0+%1#;m(2,3)", 5},
        {"c#%0+%1+7#;c()", 7},
        {"s#i=0;t=0;%i(t=t+%i);t#;s(4,5,6)", 15},
        {"s#i=0;t=0;%i(t=t+%i);t#;s(4,5,6);i*10+t", 0},
        {"x=5;f#y=x;x=x+1;y*10+x#;v=f();v*100+x", 5605},
        {"sqrt(10)", 3},
        {"sqrt(12)", 3},
        {"sqrt(13)", 4},
        {"sqrt()", 0},
        {"min()", 0},
        {"max()", 0},
        {"max(3,9,4)", 9},
        {"min(3,-9,4)", -9},
        {"pp(0,10,20,110,70);w(0)", 100},
        {"pp(0,10,20,110,70);h(0)", 50},
        {"shown(0)", 1},
        {"wp(99)", 0},
        {"1.5", 1},
        {"a=2\nb=3\r\na*b", 6},
        {"(1;2 3)", 2},
        {"(4", 4},
        {"#unclosed", 0},
        {"m#%0*2#\nm(m(m(1)))", 8},
        {"m#1#\nm#2#\nm()", 2},
        {"n=1;%n", 0},
        {"a#%0#\na(7,8,9)+%2", 7},
    };
    for (const Case& c : cases) {
        LLayoutDesc desc(&panes);
        EXPECT_EQ(desc.Evaluate(c.text), c.value) << c.text;
    }
}

TEST_F(LayoutDescTest, PaneBuiltins) {
    // Numbers without a pane, negative ones included, answer 0. For pane 0 the preferred size is
    // the rectangle's size: after pp(0,1,2,41,32) it is 40 by 30, hence 4030.
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"sys(0)", 16},   {"sys(3)", 16},    {"sys(4)", 0},
        {"sys(0-1)", 0},  {"shown(1)", 1},   {"shown(2)", 0},
        {"shown(3)", 0},  {"shown(0-1)", 0}, {"wp(1)", 30},
        {"wp(1,55)", 55}, {"hp(2)", 20},     {"hp(3)", 0},
        {"l(2)", 5},      {"b(2)", 9},       {"w(2)", 4},
        {"h(3)", 0},      {"r()", 0},        {"pp(0,1,2,41,32);wp(0)*100+hp(0)", 4030},
    };
    for (const Case& c : cases) {
        LLayoutDesc desc(&panes);
        EXPECT_EQ(desc.Evaluate(c.text), c.value) << c.text;
    }
}

TEST_F(LayoutDescTest, PlacesPanesAndIgnoresMissingOnes) {
    LLayoutDesc desc(&panes);
    desc.LayoutRect() = {0, 0, 200, 100};
    EXPECT_EQ(desc.Evaluate("pp(1,l(0)+10,t(0)+10,r(0)-10,b(0)-10);pp(9,1,1,1,1);pp(0-1,1,1,1,1)"), 0);
    EXPECT_EQ(panes.panes[0].bounds, (SLayoutRect{10, 10, 190, 90}));
    EXPECT_EQ(panes.panes[1].bounds, (SLayoutRect{5, 5, 9, 9}));

    // With no pane source at all, placements do nothing and the pane functions answer 0.
    LLayoutDesc none(nullptr);
    EXPECT_EQ(none.Evaluate("pp(1,1,1,1,1);wp(1)+shown(1)+w(1)"), 0);
}

TEST_F(LayoutDescTest, VariablesLastFromOnePartToTheNext) {
    LLayoutDesc desc(&panes);
    desc.Evaluate("gap=12\nm#%0+gap#");
    // Uses the macro and the variable from the call before: 30 + 12 = 42.
    EXPECT_EQ(desc.Evaluate("m(30)"), 42);
    EXPECT_EQ(desc.Evaluate(""), 0);
    LLayoutDesc other(&panes);
    EXPECT_EQ(other.Evaluate("m(30)+gap"), 0);
}

TEST_F(LayoutDescTest, ArithmeticWrapsAndNeverTraps) {
    // Results wrap at 32 bits: 4294967297 is 2^32 + 1 and reads as 1. Dividing the smallest
    // integer by -1 would overflow in C++, so it has to be caught and gives 0.
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"2147483647+1", INT_MIN},
        {"4294967297", 1},
        {"65536*65536", 0},
        {"0-2147483647-1-1", INT_MAX},
        {"-(0-2147483647-1)", INT_MIN},
        {"(0-2147483647-1)/-1", 0},
        {"(0-2147483647-1)/-1+5", 5},
        {"sqrt(0-4)", 0},
        {"sqrt(2147483647)", 46341},
        {"sqrt(0-2147483647-1)", 0},
    };
    for (const Case& c : cases) {
        LLayoutDesc desc(&panes);
        EXPECT_EQ(desc.Evaluate(c.text), c.value) << c.text;
    }
}

TEST_F(LayoutDescTest, RunawayProgramsEnd) {
    using Clock = std::chrono::steady_clock;
    // Marks a row whose result is not checked, only that it ends.
    constexpr int32_t kAnyValue = INT_MIN;
    // In the first row every level adds 1 to the call below and the call past the limit gives 0,
    // so the result equals the depth limit. The second doubles its calls at each level and hits
    // the work limit long before it could finish.
    struct Case {
        std::string text;
        int32_t value;
    } cases[] = {
        // A macro that calls itself: the call past the depth limit answers 0.
        {"m#m()+1#;m()", int32_t(LLayoutExpr::kMaxCallDepth)},
        // Work past the limit ends the evaluation with 0.
        {"m#m()+m()+1#;m()", 0},
        {"%i(i=0-5)\n7", 0},
        {std::string(100000, '(') + "1", 0},
        {std::string(100000, '-') + "1", kAnyValue},
        {"(((((1)))))" + std::string(50000, ')'), 0},
    };
    for (const Case& c : cases) {
        LLayoutDesc desc(&panes);
        const auto start = Clock::now();
        const int32_t value = desc.Evaluate(c.text.c_str());
        if (c.value != kAnyValue) {
            EXPECT_EQ(value, c.value) << c.text.substr(0, 40);
        }
        // A generous bound that catches a hang; it does not measure speed.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(60)) << c.text.substr(0, 40);
    }
}

TEST_F(LayoutDescTest, CustomFunctionsAndVariables) {
    LLayoutDesc desc(&panes);
    desc.DefineFunction("twice",
                        [](LLayoutExpr& e) { return e.Argument(0) * 2 + int32_t(e.ArgumentCount()); });
    desc.DefineVariable("base", 10);
    // 10 * 2 plus an argument count of 2 gives 22. Defining the name again below replaces the
    // function.
    EXPECT_EQ(desc.Evaluate("twice(base,0)"), 22);
    desc.DefineFunction("twice", [](LLayoutExpr&) { return 1; });
    EXPECT_EQ(desc.Evaluate("twice(base)"), 1);
    // Outside a call there are no arguments, so the answer is 0.
    EXPECT_EQ(desc.Argument(0), 0);
}

TEST_F(LayoutDescTest, PreludeIsEvaluatedWithoutPanes) {
    LLayoutDesc::InstallPrelude("p=7\nq#%0*2#\npp(1,1,2,3,4)\npp(0,1,2,3,4)");
    LLayoutDesc desc(&panes);
    EXPECT_EQ(desc.Evaluate("q(p)"), 14);
    // The placements in the prelude had no effect on panes or rectangle; only its definitions were
    // kept.
    EXPECT_EQ(panes.panes[0].bounds, (SLayoutRect{0, 0, 0, 0}));
    EXPECT_EQ(desc.LayoutRect(), (SLayoutRect{0, 0, 0, 0}));

    // Each description gets its own copy of the definitions.
    desc.Evaluate("p=1\nq#0#");
    LLayoutDesc next(&panes);
    EXPECT_EQ(next.Evaluate("q(p)"), 14);
}

TEST_F(LayoutDescTest, PreludeComesFromTheStandardLayout) {
    {
        BundleResources resources;
        ASSERT_TRUE(resources.Ok());
        // Drops the empty prelude from SetUp, so the next description reads the standard one while
        // the resources are available.
        LLayoutDesc::ResetPrelude();
        LLayoutDesc desc(&panes);
        // 816 is 8 * 100 + 16, so the two spacings are 8 and 16.
        EXPECT_EQ(desc.Evaluate("kStdSpc*100+kGrpSpc"), 816);
    }
    // The prelude was kept for the process.
    LLayoutDesc kept(&panes);
    EXPECT_EQ(kept.Evaluate("CalcStdIconR(0)"), 56);

    // Without the resource the prelude is absent and defines nothing.
    LLayoutDesc::ResetPrelude();
    LLayoutDesc bare(&panes);
    EXPECT_EQ(bare.Evaluate("kStdSpc+1"), 1);
}

}  // namespace
