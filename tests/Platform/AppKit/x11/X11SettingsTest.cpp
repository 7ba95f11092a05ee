/*
 * Checks that the XSETTINGS reader takes well-formed blobs in both byte orders, refuses damaged
 * ones as a whole, and turns the settings into a scale, a cursor theme and size, and double-click
 * limits. A small builder appends settings in the chosen byte order and puts the header in front
 * at the end; the tests then parse the bytes and ask for the derived values. A well-formed blob
 * with an unusable value still parses, and it is the query that answers with its "not set" value.
 * The last test covers the same scale taken from X resource text, and the choice between the
 * sources.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/AppKit/x11/X11Settings.h"

namespace {

using plat::x11::X11Settings;

// Builds an XSETTINGS property in either byte order.
class Blob {
public:
    explicit Blob(bool big) : fBig(big) {}
    // The builder calls return the object itself so that settings can be chained. Each raises the
    // count that Build writes into the header.
    Blob& Int(const std::string& name, int32_t v) {
        Head(0, name);
        U32(uint32_t(v));
        ++fCount;
        return *this;
    }
    Blob& Text(const std::string& name, const std::string& v) {
        Head(1, name);
        U32(uint32_t(v.size()));
        Bytes(v);
        ++fCount;
        return *this;
    }
    Blob& Color(const std::string& name) {
        Head(2, name);
        // Four different values, so a test can tell one channel from another: index 3 holds 4.
        for (uint16_t c : {1, 2, 3, 4}) U16(c);
        ++fCount;
        return *this;
    }
    // The header has 12 bytes: the byte order and three of padding, a serial number, and the
    // count. It comes last because the count is known only then.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out{uint8_t(fBig ? 1 : 0), 0, 0, 0};
        // A second builder, used just to write the two header numbers in the same byte order as
        // the body.
        Blob head(fBig);
        head.U32(1);
        head.U32(fCount);
        out.insert(out.end(), head.fBody.begin(), head.fBody.end());
        out.insert(out.end(), fBody.begin(), fBody.end());
        return out;
    }

private:
    // What precedes every value: type, one byte of padding, name length, the padded name and a
    // change number. The length counts the name without its padding.
    void Head(uint8_t type, const std::string& name) {
        fBody.push_back(type);
        fBody.push_back(0);
        U16(uint16_t(name.size()));
        Bytes(name);
        U32(0);  // last change
    }
    void Bytes(const std::string& s) {
        // Pads the whole body and not the string alone, which comes to the same as long as each
        // setting starts on a multiple of 4. The 13 characters of "Net/ThemeName" take 16 bytes;
        // an empty string adds none.
        fBody.insert(fBody.end(), s.begin(), s.end());
        while (fBody.size() % 4) fBody.push_back(0);
    }
    void U16(uint16_t v) {
        if (fBig) {
            fBody.push_back(uint8_t(v >> 8));
            fBody.push_back(uint8_t(v));
        } else {
            fBody.push_back(uint8_t(v));
            fBody.push_back(uint8_t(v >> 8));
        }
    }
    // The half written first depends on the byte order, and U16 then orders the bytes within it.
    // 0x01020304 becomes 01 02 03 04 in big-endian and 04 03 02 01 in little-endian order.
    void U32(uint32_t v) {
        U16(uint16_t(fBig ? v >> 16 : v));
        U16(uint16_t(fBig ? v : v >> 16));
    }

    bool fBig;
    uint32_t fCount = 0;
    std::vector<uint8_t> fBody;
};

TEST(X11SettingsTest, ScaleFromTheScalingFactorElseTheDpiInBothByteOrders) {
    // Xft/DPI is in 1024ths of a dot per inch, and 96 dpi is scale 1. So 144 * 1024 is 1.5 and
    // rounds up to 2, while 120 * 1024 is 1.25 and rounds down to 1. A scale of 0 means that
    // neither setting gave a usable one.
    struct Case {
        const char* name;
        bool big;
        std::vector<uint8_t> blob;
        int32_t scale;
    } cases[] = {
        {"factor 2", false,
         Blob(false).Text("Net/ThemeName", "Adwaita").Int("Gdk/WindowScalingFactor", 2).Build(), 2},
        {"factor wins over dpi", true,
         Blob(true).Int("Xft/DPI", 96 * 1024).Color("Gtk/Color").Int("Gdk/WindowScalingFactor", 3).Build(),
         3},
        {"factor 9 capped", false, Blob(false).Int("Gdk/WindowScalingFactor", 9).Build(), 3},
        {"factor 0 falls to dpi", false,
         Blob(false).Int("Gdk/WindowScalingFactor", 0).Int("Xft/DPI", 192 * 1024).Build(), 2},
        {"dpi 144 rounds to 2", true, Blob(true).Int("Xft/DPI", 144 * 1024).Build(), 2},
        {"dpi 120 rounds to 1", false, Blob(false).Int("Xft/DPI", 120 * 1024).Build(), 1},
        {"dpi negative", false, Blob(false).Int("Xft/DPI", -1).Build(), 0},
        {"dpi huge", false, Blob(false).Int("Xft/DPI", 0x7fffffff).Build(), 0},
        {"dpi as text", false, Blob(false).Text("Xft/DPI", "192").Build(), 0},
        {"neither", false, Blob(false).Text("Net/ThemeName", "x").Build(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X11Settings s;
        ASSERT_TRUE(s.Parse(c.blob.data(), c.blob.size()));
        EXPECT_EQ(s.Scale(), c.scale);
    }
    X11Settings s;
    std::vector<uint8_t> blob = Blob(true).Text("Net/ThemeName", "Adwaita").Color("Gtk/Color").Build();
    ASSERT_TRUE(s.Parse(blob.data(), blob.size()));
    // An assertion, since the lines below dereference what Find returns and need both settings to
    // be there.
    ASSERT_EQ(s.Settings().size(), 2u);
    EXPECT_EQ(s.Find("Net/ThemeName")->text, "Adwaita");
    EXPECT_EQ(s.Find("Gtk/Color")->color[3], 4);
}

TEST(X11SettingsTest, CursorThemeAndSize) {
    // An empty theme and a size of 0 both mean "not set". A setting of the wrong type, a size out
    // of range, and a name that is a path, too long or has control characters all end there.
    struct Case {
        const char* name;
        std::vector<uint8_t> blob;
        std::string theme;
        int32_t size;
    } cases[] = {
        {"both", Blob(false).Text("Gtk/CursorThemeName", "DMZ-White").Int("Gtk/CursorThemeSize", 48).Build(),
         "DMZ-White", 48},
        {"big endian, among others",
         Blob(true)
             .Int("Xft/DPI", 98304)
             .Text("Gtk/CursorThemeName", "Adwaita")
             .Int("Gtk/CursorThemeSize", 24)
             .Build(),
         "Adwaita", 24},
        {"neither", Blob(false).Text("Net/ThemeName", "Adwaita").Build(), "", 0},
        {"size as text, theme as number",
         Blob(false).Text("Gtk/CursorThemeSize", "32").Int("Gtk/CursorThemeName", 5).Build(), "", 0},
        {"size zero", Blob(false).Int("Gtk/CursorThemeSize", 0).Build(), "", 0},
        {"size negative", Blob(false).Int("Gtk/CursorThemeSize", -24).Build(), "", 0},
        {"size huge", Blob(false).Int("Gtk/CursorThemeSize", 100000).Build(), "", 0},
        {"a path", Blob(false).Text("Gtk/CursorThemeName", "../../etc").Build(), "", 0},
        {"parent", Blob(false).Text("Gtk/CursorThemeName", "..").Build(), "", 0},
        {"control characters", Blob(false).Text("Gtk/CursorThemeName", std::string("a\nb", 3)).Build(), "",
         0},
        {"empty", Blob(false).Text("Gtk/CursorThemeName", "").Build(), "", 0},
        {"too long", Blob(false).Text("Gtk/CursorThemeName", std::string(300, 'x')).Build(), "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X11Settings s;
        // Parsing succeeds for the bad values too: they are well formed, and refusing them is left
        // to the two queries below.
        ASSERT_TRUE(s.Parse(c.blob.data(), c.blob.size()));
        EXPECT_EQ(s.CursorTheme(), c.theme);
        EXPECT_EQ(s.CursorSize(), c.size);
    }
}

TEST(X11SettingsTest, DoubleClickTimeAndDistance) {
    struct Case {
        const char* name;
        std::vector<uint8_t> blob;
        // "Not set" is -1 here, because a distance of 0 is a valid setting, as the big-endian case
        // shows. A time of 0 is not accepted and gives -1.
        int32_t ms, distance;
    } cases[] = {
        {"both", Blob(false).Int("Net/DoubleClickTime", 250).Int("Net/DoubleClickDistance", 8).Build(), 250,
         8},
        {"big endian", Blob(true).Int("Net/DoubleClickDistance", 0).Int("Net/DoubleClickTime", 600).Build(),
         600, 0},
        {"neither", Blob(false).Int("Xft/DPI", 98304).Build(), -1, -1},
        {"as text",
         Blob(false).Text("Net/DoubleClickTime", "300").Text("Net/DoubleClickDistance", "4").Build(), -1, -1},
        {"absurd", Blob(false).Int("Net/DoubleClickTime", 0).Int("Net/DoubleClickDistance", -3).Build(), -1,
         -1},
        {"huge", Blob(false).Int("Net/DoubleClickTime", 60000).Int("Net/DoubleClickDistance", 5000).Build(),
         -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X11Settings s;
        ASSERT_TRUE(s.Parse(c.blob.data(), c.blob.size()));
        EXPECT_EQ(s.DoubleClickTimeMs(), c.ms);
        EXPECT_EQ(s.DoubleClickDistance(), c.distance);
    }
}

TEST(X11SettingsTest, MalformedBlobsAreRefusedWhole) {
    const std::vector<uint8_t> good =
        Blob(false).Text("Net/ThemeName", "Adwaita").Int("Xft/DPI", 98304).Build();
    X11Settings s;
    // Parsed first so that the object holds settings: the failures below must clear them, not
    // merely add none.
    ASSERT_TRUE(s.Parse(good.data(), good.size()));
    // Every truncation fails and keeps nothing.
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(s.Parse(good.data(), n));
        EXPECT_TRUE(s.Settings().empty());
    }
    // Copies the good blob and overwrites four bytes in the host's order, which matches the blob's
    // own on a little-endian machine.
    auto patched = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    // Offset 0 is the byte order and 8 the count. The first setting starts at 12; its 4 leading
    // bytes, 16 of padded name and 4 of change number put the length of its text at 36.
    std::vector<uint8_t> bad[] = {
        patched(0, 2),            // byte order neither 0 nor 1
        patched(8, 3),            // more settings than there are
        patched(8, 0xFFFFFFFF),   // a count to allocate for
        patched(36, 0x7FFFFFF0),  // a string longer than the blob
    };
    for (const auto& b : bad) EXPECT_FALSE(s.Parse(b.data(), b.size()));
    std::vector<uint8_t> unknownType = good;
    // Offset 12 is the type byte of the first setting, where 0, 1 and 2 are the types the builder
    // writes.
    unknownType[12] = 7;
    EXPECT_FALSE(s.Parse(unknownType.data(), unknownType.size()));
}

TEST(X11SettingsTest, XftDpiResourcesAndTheEnvironmentOverride) {
    struct Case {
        const char* resources;
        int32_t scale;
    } cases[] = {
        {"Xft.antialias:\t1\nXft.dpi:\t192\n", 2},
        {"Xft.dpi: 96", 1},
        {"Xft.dpi:\t288.0\n", 3},
        {"Xft.dpi:\t0\n", 0},
        {"Xft.dpi:\t-96\n", 0},
        {"Xft.dpi:\t1e300\n", 0},
        {"Xft.dpi:\tlarge\n", 0},
        {"Xft.dpi:\t192 dots\n", 0},
        {"Xft.hinting: 1\n", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        // One function finds the value in the resource text and the other turns it into a scale:
        // "192" gives 192 / 96 = 2, and "288.0" gives 3. A value with words after the number
        // counts as no value and gives 0.
        EXPECT_EQ(X11Settings::ScaleFromDpiText(X11Settings::DpiResource(c.resources)), c.scale);
    }
    // The override text comes first, then two scales in order of preference. A 0 in either place
    // means unknown and passes the choice on, as in the third call, which gives 2; with nothing
    // known the answer is 1.
    EXPECT_EQ(X11Settings::ChooseScale("2", 1, 1), 2);
    EXPECT_EQ(X11Settings::ChooseScale("7", 3, 1), 3);    // out of range: ignored
    EXPECT_EQ(X11Settings::ChooseScale("two", 0, 2), 2);  // not a number: ignored
    EXPECT_EQ(X11Settings::ChooseScale(nullptr, 0, 0), 1);
    EXPECT_EQ(X11Settings::ChooseScale("", 2, 3), 2);
}

}  // namespace
