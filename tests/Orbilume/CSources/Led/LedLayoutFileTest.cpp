/*
 * Checks that a text counts as a LED layout only when its first element is YOBM_DIMS, and that a
 * missing file counts as none.
 */
#include <gtest/gtest.h>

#include "Orbilume/CSources/Led/LedLayoutFile.h"

// The name must end at a delimiter such as a space, slash, bracket or newline, so YOBM_DIMSX and a
// text cut right after the name both fail.
TEST(LedLayoutFile, TellsALayoutByItsRootElement) {
    struct Case {
        const char* name;
        const char* text;
        bool layout;
    } cases[] = {
        {"layout", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_DIMS dvsn=\"48\">", true},
        {"bare root", "<YOBM_DIMS>", true},
        {"empty root", "<YOBM_DIMS/>", true},
        {"comment and doctype first",
         "<?xml version=\"1.0\"?><!-- a <YOBM_OBMX> --><!DOCTYPE x>\n<YOBM_DIMS\n>", true},
        {"show", "<?xml version=\"1.0\"?>\n<YOBM_OBMX>", false},
        {"longer name", "<YOBM_DIMSX>", false},
        {"layout inside a show", "<YOBM_OBMX><YOBM_DIMS>", false},
        {"cut after the name", "<YOBM_DIMS", false},
        {"unclosed comment", "<!-- <YOBM_DIMS>", false},
        {"empty", "", false},
        {"not xml", "\x89PNG\r\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsLedLayoutText(c.text), c.layout) << c.name;
}

TEST(LedLayoutFile, MissingFileIsNoLayout) {
    EXPECT_FALSE(IsLedLayoutFile("/nonexistent/layout.xml"));
}
