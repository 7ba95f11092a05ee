#include <gtest/gtest.h>

#include "Lib3/LSources/CoreString/LString.h"
#include "Orbilume/CSources/Engine/COutAdjust.h"

namespace {

// With free corners the full pass runs only while a corner is away from its place; the values
// arrive as typed texts.
TEST(COutAdjustTest, FreeCornersAreActiveOnlyAwayFromTheirPlaces) {
    struct Case {
        const char* key;
        const char* moved;
        const char* back;
    };
    const Case cases[] = {
        {"gcnrbly", "0.25", "-0"},  // a zero typed with a sign
        {"gcnrtlx", "-0.5", "-0.0"},
        {"gcnrtry", "0.9", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        COutAdjust adjust;
        adjust.SetKey(LString("gmode"), LString("1"));
        EXPECT_FALSE(adjust.IsActive());
        adjust.SetKey(LString(c.key), LString(c.moved));
        EXPECT_TRUE(adjust.IsActive());
        adjust.SetKey(LString(c.key), LString(c.back));
        EXPECT_FALSE(adjust.IsActive());
    }
}

}  // namespace
