#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/URLOpener.h"
#include "tests/support/basics/TempDir.h"

namespace {

TEST(URLOpenerTest, StartsTheOpenerProgramWithTheUrl) {
    testsupport::TempDir dir;
    std::string script = dir.File("opener");
    dir.Write("opener", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.url\"\n");
    chmod(script.c_str(), 0755);
    plat::SetURLOpenerProgram(script);

    const std::string url = "http://127.0.0.1:8080/a b?q=$(touch x)&r='1'";
    EXPECT_TRUE(plat::OpenURL(url));
    // The opener runs in the background.
    std::string seen;
    for (int i = 0; i < 3000 && seen != url; ++i) {
        usleep(10000);
        seen = dir.Read("opener.url");
    }
    EXPECT_EQ(seen, url);
    // Texts the program would take for options never reach it.
    for (const char* bad : {"", "--help", "-x http://127.0.0.1/"}) EXPECT_FALSE(plat::OpenURL(bad)) << bad;

    plat::SetURLOpenerProgram(dir.File("no-such-opener"));
    EXPECT_FALSE(plat::OpenURL(url));
    plat::SetURLOpenerProgram("");
}

// The opener's exit is reported from the main loop, which reaps it; the caller never waits for it
// (an opener that runs the browser in the foreground may take as long as the browser).
TEST(URLOpenerTest, TellsFromTheMainLoopHowTheOpenerEnded) {
    struct Case {
        const char* script;
        bool ok;
    };
    const Case cases[] = {
        {"#!/bin/sh\nexit 0\n", true},
        {"#!/bin/sh\nexit 4\n", false},
        {"#!/bin/sh\nkill -9 $$\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        testsupport::TempDir dir;
        dir.Write("opener", c.script);
        chmod(dir.File("opener").c_str(), 0755);
        plat::SetURLOpenerProgram(dir.File("opener"));
        int outcome = -1;
        ASSERT_TRUE(plat::OpenURL(
            "file:///tmp/page.html", [](bool ok, void* context) { *static_cast<int*>(context) = ok ? 1 : 0; },
            &outcome));
        EXPECT_EQ(outcome, -1) << "reported before the loop ran";
        // A hang guard only: the opener ends at once.
        for (int i = 0; i < 3000 && outcome < 0; ++i)
            (void)plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.01, true);
        EXPECT_EQ(outcome, c.ok ? 1 : 0);
    }
    plat::SetURLOpenerProgram("");
}

TEST(URLOpenerTest, AFunctionReplacesTheProgram) {
    std::string seen;
    plat::SetURLOpenerFunction(
        [](const std::string& url, void* context) {
            *static_cast<std::string*>(context) = url;
            return true;
        },
        &seen);
    EXPECT_TRUE(plat::OpenURL("mailto:someone@example.invalid"));
    EXPECT_EQ(seen, "mailto:someone@example.invalid");
    plat::SetURLOpenerFunction(nullptr, nullptr);
}

}  // namespace
