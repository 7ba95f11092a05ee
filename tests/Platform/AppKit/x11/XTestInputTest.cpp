#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/x11/XvfbServer.h"

// Xlib last: its macros must not reach the headers above.
// clang-format off
#include "tests/support/x11/XTestInput.h"
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on

namespace {

// What reaches a focused window from the input the tests' drivers send: the key presses with
// their modifiers, and the clicks where the pointer was moved.
class XTestInputTest : public ::testing::Test {
protected:
    struct Press {
        KeySym keysym;
        unsigned modifiers;  // ShiftMask, ControlMask, Mod1Mask ...
        bool operator==(const Press& o) const { return keysym == o.keysym && modifiers == o.modifiers; }
    };

    void SetUp() override {
        ASSERT_TRUE(fServer.Ok()) << "Xvfb did not start";
        fDisplay = XOpenDisplay(fServer.Display().c_str());
        ASSERT_TRUE(fDisplay);
        fWindow = XCreateSimpleWindow(fDisplay, DefaultRootWindow(fDisplay), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(fDisplay, fWindow, KeyPressMask | ButtonPressMask | ButtonReleaseMask | ExposureMask);
        XMapWindow(fDisplay, fWindow);
        for (XEvent e; XWindowEvent(fDisplay, fWindow, ExposureMask, &e), e.type != Expose;) {
        }
        XSetInputFocus(fDisplay, fWindow, RevertToParent, CurrentTime);
        XSync(fDisplay, False);
    }
    void TearDown() override {
        if (fDisplay) XCloseDisplay(fDisplay);
    }

    // The presses that came in, with the modifiers other than the modifier keys' own presses.
    std::vector<Press> Presses() {
        XSync(fDisplay, False);
        std::vector<Press> out;
        XEvent e;
        while (XCheckWindowEvent(fDisplay, fWindow, KeyPressMask, &e)) {
            char text[8];
            KeySym sym = NoSymbol;
            XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
            if (IsModifierKey(sym)) continue;
            out.push_back({sym, e.xkey.state & (ShiftMask | ControlMask | Mod1Mask)});
        }
        return out;
    }

    testsupport::XvfbServer fServer{"640x480x24"};
    ::Display* fDisplay = nullptr;
    ::Window fWindow = 0;
};

TEST_F(XTestInputTest, KeysAndTextArriveAsTheKeysymsAndModifiersNamed) {
    struct Case {
        const char* keys;  // for Keys, or text for Type
        bool typed;
        std::vector<Press> expected;
    };
    const Case cases[] = {
        {"Down Down Return", false, {{XK_Down, 0}, {XK_Down, 0}, {XK_Return, 0}}},
        {"ctrl+z", false, {{XK_z, ControlMask}}},
        {"ctrl+shift+z", false, {{XK_Z, ControlMask | ShiftMask}}},
        {"alt+F10", false, {{XK_F10, Mod1Mask}}},
        {"ctrl++", false, {{XK_plus, ControlMask | ShiftMask}}},
        {"aZ ~", true, {{XK_a, 0}, {XK_Z, ShiftMask}, {XK_space, 0}, {XK_asciitilde, ShiftMask}}},
        // Not on the keyboard: put on a spare key first.
        {"\xC3\xA9", true, {{XK_eacute, 0}}},
    };
    testsupport::XTestInput input(fDisplay);
    ASSERT_TRUE(input.Available());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_TRUE(c.typed ? input.Type(c.keys, 0) : input.Keys(c.keys, 0));
        const std::vector<Press> got = Presses();
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].keysym, c.expected[i].keysym) << i;
            EXPECT_EQ(got[i].modifiers, c.expected[i].modifiers) << i;
        }
    }
    // Nothing is sent for a name that is no key, nor for text that is not UTF-8.
    EXPECT_FALSE(input.Keys("Down NoSuchKey", 0));
    EXPECT_FALSE(input.Keys("z+ctrl", 0));
    EXPECT_FALSE(input.Type("a\xC3", 0));
    EXPECT_TRUE(Presses().empty());
}

TEST_F(XTestInputTest, AClickComesWhereThePointerWasMoved) {
    testsupport::XTestInput input(fDisplay);
    input.MoveTo(30, 40);
    input.Click(1, 2, 0);
    XSync(fDisplay, False);
    int presses = 0, releases = 0;
    XEvent e;
    while (XCheckWindowEvent(fDisplay, fWindow, ButtonPressMask | ButtonReleaseMask, &e)) {
        EXPECT_EQ(e.xbutton.x, 30);
        EXPECT_EQ(e.xbutton.y, 40);
        EXPECT_EQ(e.xbutton.button, 1u);
        (e.type == ButtonPress ? presses : releases)++;
    }
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(releases, 2);
}

}  // namespace
