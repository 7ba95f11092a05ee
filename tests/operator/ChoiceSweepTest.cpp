// Every choice of the menus in the sweep's table made in turn, in a show holding a number input with a
// control assignment and an image layer, and each judged by what an operator can see of it: a window
// opens, the Edit menu names a new undo step, the saved show changes, the item's own mark changes, or
// (in pixels that stood still before and after) the console's, the monitor's or the window's face
// changes. A choice that shows nothing fails unless the table of quiet items names it with the reason.
// An item that shows a key is then given by its key in the same window, which must do the same.
// Each choice goes to the log as a "sweep:" line with its effect. Each menu group is a case of its own,
// so the groups run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/MenuModel.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/ShownTexts.h"
#include "tests/support/basics/TempDir.h"

namespace operatortest {
namespace choicesweep {
namespace {

// Layer 1: orange through a tint whose Amount follows OSC "/amount". Layer 2: an image input with no
// source.
const char kShow[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX>\n<YOBM_OBMX_mixs>\n<YOBM_MIXS luid=\"3\">\n"
    "<YOBM_MIXS_lyrs>\n<YOBM_LAYR name=\"Fill\">\n<YOBM_LAYR_unit>\n<YOBM_UNIT unid=\"1\" "
    "spec=\"fill.qtz\">\n<YOBM_UNIT_flts>\n<YOBM_UNIT unid=\"2\" spec=\"tint.qtz\">\n<YOBM_UNIT_inps>\n"
    "<YOBM_INPT spec=\"Amount\" valu=\"0\">\n<YOBM_INPT_ctrl>\n<YUND_PRMS>\n<YUND_PRMS_prms>\n"
    "<YUND_PRAM i=\"type\" v=\"osc\"/>\n<YUND_PRAM i=\"oscadr\" v=\"/amount\"/>\n</YUND_PRMS_prms>\n"
    "</YUND_PRMS>\n</YOBM_INPT_ctrl>\n</YOBM_INPT>\n</YOBM_UNIT_inps>\n</YOBM_UNIT>\n</YOBM_UNIT_flts>\n"
    "</YOBM_UNIT>\n</YOBM_LAYR_unit>\n</YOBM_LAYR>\n"
    "<YOBM_LAYR name=\"image\"><YOBM_LAYR_unit><YOBM_UNIT unid=\"3\" "
    "spec=\"obImageInput.qtz\"><YOBM_UNIT_inps>"
    "<YOBM_INPT spec=\"_protocolInput_Image\" valu=\"\"/></YOBM_UNIT_inps></YOBM_UNIT></YOBM_LAYR_unit>"
    "</YOBM_LAYR>\n</YOBM_MIXS_lyrs>\n</YOBM_MIXS>\n</YOBM_OBMX_mixs>\n</YOBM_OBMX>\n";

// The show windows' menu strip: the text log measures the content below it.
constexpr int kStrip = 20;

// A file's bytes; empty when it cannot be read.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The names in a folder, sorted, a line each; empty when there is no folder.
std::string Listing(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) out += name + "\n";
    return out;
}

// A key as xdotool names it, from a menu resource's key ("sZ": Shift, "oE": Alt, the command key
// being Ctrl).
std::string KeyName(const std::string& spec) {
    std::string keys = "ctrl";
    size_t i = 0;
    for (; i + 1 < spec.size() && spec[i] >= 'a' && spec[i] <= 'z'; ++i)
        keys += spec[i] == 's' ? "+shift" : spec[i] == 'o' ? "+alt" : spec[i] == 'c' ? "+super" : "";
    const char c = i < spec.size() ? spec[i] : 0;
    const std::string name = c == ','   ? "comma"
                             : c == '?' ? "question"
                                        : std::string(1, char(std::tolower(c)));
    return keys + "+" + name;
}

// The share of pixels that stood still before and after and differ between the two: a caret, a
// clock or a moving picture changes between the two shots of one look and is left out.
double SteadyChange(const Shot& before, const Shot& beforeAgain, const Shot& after, const Shot& afterAgain) {
    const int w = before.Width(), h = before.Height();
    if (!before.Ok() || after.Width() != w || after.Height() != h || beforeAgain.Width() != w ||
        afterAgain.Width() != w || beforeAgain.Height() != h || afterAgain.Height() != h)
        return 0;
    const auto apart = [](uint32_t p, uint32_t q) {
        if (p == q) return false;
        int d = 0;
        for (int s = 0; s < 24; s += 8)
            d = std::max(d, std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)));
        return d > 24;
    };
    // Most pixels are the same before and after: that test first, the steadiness only where they
    // differ.
    size_t changed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t b = before.Pixel(x, y), a = after.Pixel(x, y);
            changed += a != b && apart(a, b) && !apart(b, beforeAgain.Pixel(x, y)) &&
                       !apart(a, afterAgain.Pixel(x, y));
        }
    return double(changed) / double(size_t(w) * size_t(h));
}

// An item of the main bar with a key, for the windows that carry the main bar's menus beside their
// own: chosen there, then its key pressed there, which must do the same (no key of these is one of
// the window's own menus).
struct MainKey {
    std::vector<std::string> item;  // the path in the window's strip
    const char* key;
};
const std::vector<MainKey> kWindowMenuKeys = {
    {{"WINDOW", "cMidiIn"}, "ctrl+shift+m"},
    {{"WINDOW", "cSMPTEIn"}, "ctrl+shift+t"},
    {{"WINDOW", "cOutAdj"}, "ctrl+shift+a"},
    {{"WINDOW", "cVideoIn"}, "ctrl+shift+v"},
};

class OperatorChoiceSweepTest : public ShowFixture {
protected:
    // A menu of the sweep: where it opens and which resource names its rows.
    struct Menu {
        std::string name;  // in the log and the quiet table
        std::string resource;
        // A menu of the strip: the steps to its opener (title, then openers).
        std::vector<std::string> barPath;
        // Else a pop-up: what opens it (the pop-up, id 0 when none came).
        std::function<WindowInfo()> open;
        bool startAfterCurrent = false;  // a pop-up button: the first choice is the row after the lit one
        std::string disabledWhy;         // when its opener cannot be chosen in this show: why
        bool undoEach = false;           // each choice taken back (Edit > Undo), so the opener stays put
        // A list of like rows (the compositions of the repository): the first `most` chosen, the
        // rest logged as the same path with another composition.
        size_t most = 0;
        // Rows not chosen (by label), each with the reason.
        std::vector<std::pair<std::string, std::string>> unchosen = {};
        // After each choice, before it is judged (a dialog's OK pressed); none when empty.
        std::function<void()> confirm = {};
        // After each choice and key once judged: the state the next choice starts from (the monitor
        // back in its window); none when empty.
        std::function<void()> restore = {};
    };
    static Menu Bar(const std::string& name, const std::string& resource,
                    const std::vector<std::string>& path, const std::string& disabledWhy = "") {
        return {name, resource, path, {}, false, disabledWhy, false, 0, {}, {}, {}};
    }
    // A choice that shows nothing an operator can see, and why.
    struct Quiet {
        std::string what, reason;
    };
    // What an operator sees of the program between two choices.
    struct Seen {
        std::string windows;   // the windows a choice opened, by title
        std::string undo;      // the Edit menu's first row, as drawn
        std::string saved;     // the show saved now
        std::string opened;    // what the desktop was asked to open
        std::string captured;  // the stills and movies written
        std::string places;    // the show windows' places and sizes
        // The faces, each shot twice a moment apart.
        std::vector<Shot> faces, facesAgain;
    };

    void SetUp() override {
        shows.Write("show.obm", kShow);
        for (const char* file : {"fill.qtz", "tint.qtz"})
            shows.Write(
                file, Slurp(std::string(ORBILUME_SOURCE_DIR) + "/tests/Orbilume/CSources/fixtures/" + file));
        ShowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(session->WaitUntil([&] { return Drawn("Amount", 0).Ok(); }, 90))
            << "the tint never showed";
        strip = bar;
        FocusConsoleBesideLayers();
        const size_t from = texts.Count();
        ASSERT_TRUE(ChooseItem({"FILE", "SHOW", "cCtlAssign"})) << menuFailure;
        ASSERT_TRUE(session->WaitUntil([&] { return Drawn("OSC", from).Ok(); }, 60)) << "no assignment shown";
        session->Settle();
    }
    void TearDown() override {
        CloseExtrasAndQuit();
        ShowFixture::TearDown();
    }
    OperatorSession::Options SessionOptions() override {
        // The desktop's opener: notes what it was asked to open.
        shows.Write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + shows.File("opened") + "'\n");
        (void)std::system(("chmod +x '" + shows.File("xdg-open") + "'").c_str());
        OperatorSession::Options options;
        options.arguments = {shows.File("show.obm")};
        const char* path = std::getenv("PATH");
        // A camera for the Video Devices window's pop-ups.
        options.environment = {texts.Environment(), "ORBILUME_SYNTHETIC_CAPTURE=Test Camera:64x48@10",
                               "PATH=" + shows.Path() + ":" + (path ? path : "/usr/bin:/bin")};
        return options;
    }

    // The menus of another window: its window opened from the console's strip, its strip the show
    // windows' menus with its own before Window.
    bool HostIn(const std::string& item, const std::string& title, const std::string& ownBar) {
        if (!ChooseItem({"WINDOW", item})) return false;
        host = session->WaitForWindow([&](const WindowInfo& w) { return w.title == title; }, 30);
        if (!host.id) return false;
        session->Settle(1);
        strip = LoadBar("APPW");
        const std::vector<std::string> own = LoadBar(ownBar);
        strip.insert(std::find(strip.begin(), strip.end(), "WINDOW"), own.begin(), own.end());
        return true;
    }
    // The window whose strip holds the menus swept, in front with the keyboard.
    void Focus() {
        if (!host.id) {
            FocusConsoleBesideLayers();
            return;
        }
        session->Activate(host.id);
        session->WaitUntil([&] { return session->Focused() == host.id; }, 10);
    }
    int TitleOf(const std::string& menu) const {
        return int(std::find(strip.begin(), strip.end(), menu) - strip.begin());
    }
    // What a choice opened: the program's windows besides the show's and the host.
    std::vector<WindowInfo> Opened() {
        std::vector<WindowInfo> out;
        for (const WindowInfo& w : Extras())
            if (w.id != host.id) out.push_back(w);
        return out;
    }

    struct Ink {
        int x = 0, y = 0, w = 0, h = 0;
        bool Ok() const { return w > 0; }
    };
    // The last ink of a text the show's windows drew, from the `from`-th text of the log on.
    Ink Drawn(const std::string& what, size_t from) {
        const std::vector<ShownTexts::Text> all = texts.Read();
        Ink ink;
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].title.find("-Orbilume") != std::string::npos && all[i].text == what)
                std::istringstream(all[i].ink) >> ink.x >> ink.y >> ink.w >> ink.h;
        return ink;
    }
    // A pop-up opened by a click on the face (one of the texts) the console drew last on the label's row.
    WindowInfo OpenBeside(const std::string& label, const std::vector<std::string>& faces) {
        const Ink above = Drawn(label, 0);
        Ink best;
        const std::vector<ShownTexts::Text> all = texts.Read();
        for (const ShownTexts::Text& t : all) {
            if (t.title.find("-Orbilume") == std::string::npos ||
                std::find(faces.begin(), faces.end(), t.text) == faces.end())
                continue;
            Ink ink;
            std::istringstream(t.ink) >> ink.x >> ink.y >> ink.w >> ink.h;
            if (ink.x > above.x && std::abs(ink.y - above.y) < 40) best = ink;
        }
        if (!best.Ok()) return {};
        const WindowInfo c = Console();
        MenuDriver menus(*session);
        menus.CloseAll();
        WindowInfo popup;
        // A click the unit's frame took (it selects the unit) is given again, as a person would.
        for (int attempt = 0; attempt < 3 && !popup.id; ++attempt) {
            FocusConsoleBesideLayers();
            session->Click(c.x + best.x + best.w / 2, c.y + kStrip + best.y + best.h / 2);
            session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, attempt < 2 ? 10 : 60);
        }
        return popup;
    }

    // A row's label as the last pop-up drew it between the `from`-th and the `to`-th text of the log
    // (a menu the program fills, with no resource naming its rows); else the row's place.
    std::string DrawnLabel(size_t from, size_t to, const MenuDriver::Row& row) {
        std::string label, window;
        int left = 1 << 30;
        const std::vector<ShownTexts::Text> all = texts.Read();
        for (size_t i = from; i < std::min(to, all.size()); ++i) {
            const ShownTexts::Text& t = all[i];
            if (!t.title.empty() || t.part != "content") continue;
            Ink ink;
            std::istringstream(t.ink) >> ink.x >> ink.y >> ink.w >> ink.h;
            const int middle = ink.y + ink.h / 2;
            if (middle < row.top || middle >= row.top + row.height) continue;
            if (t.window != window) left = 1 << 30;  // a later pop-up: its own label
            window = t.window;
            if (ink.x < left) {
                left = ink.x;
                label = t.text;
            }
        }
        return label.empty() ? "row at " + std::to_string(row.top) : label;
    }
    // The box of the first label so named the console drew (an animator's inputs, nested below,
    // may bear the same names).
    Ink FirstLabelBox(const std::string& label) {
        Ink box;
        for (const ShownTexts::Text& t : texts.Read())
            if (t.title.find("-Orbilume") != std::string::npos && t.text == label && t.part == "content") {
                std::istringstream(t.visible) >> box.x >> box.y >> box.w >> box.h;
                break;
            }
        return box;
    }
    // A pop-up opened by a click on the right half of a label's box (a parameter's animator menu).
    WindowInfo OpenOnLabel(const Ink& box) {
        if (!box.Ok()) return {};
        MenuDriver menus(*session);
        menus.CloseAll();
        WindowInfo popup;
        for (int attempt = 0; attempt < 3 && !popup.id; ++attempt) {
            FocusConsoleBesideLayers();
            const WindowInfo c = Console();
            session->Click(c.x + box.x + box.w * 3 / 4, c.y + kStrip + box.y + box.h / 2);
            session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, attempt < 2 ? 10 : 60);
        }
        return popup;
    }

    // A settings dialog's pop-up, opened by a click beside its label: the dialog opened first
    // through the console's menus (any other window of the program closed) unless it is up.
    // The pop-ups stand right of the column of labels (texts ending in ':').
    WindowInfo OpenInDialog(const std::vector<std::string>& path, const std::string& title,
                            const std::string& label) {
        const auto isDialog = [&](const WindowInfo& w) { return w.title == title; };
        WindowInfo dialog = session->WaitForWindow(isDialog, 0);
        if (!dialog.id) {
            MenuDriver(*session).CloseAll();
            (void)session->CloseWindows([&] { return Opened(); });
            Focus();
            if (!ChooseItemIn(strip, path)) return {};
            dialog = session->WaitForWindow(isDialog, 30);
            if (!dialog.id) return {};
        }
        Ink row;
        int column = 0;
        session->WaitUntil(
            [&] {
                for (const ShownTexts::Text& t : texts.Read()) {
                    if (t.title != title || t.text.empty() || t.text.back() != ':') continue;
                    Ink ink;
                    std::istringstream(t.ink) >> ink.x >> ink.y >> ink.w >> ink.h;
                    column = std::max(column, ink.x + ink.w);
                }
                for (const ShownTexts::Text& t : texts.Read())
                    if (t.title == title && t.text == label)
                        std::istringstream(t.ink) >> row.x >> row.y >> row.w >> row.h;
                return row.Ok();
            },
            30);
        if (!row.Ok()) {
            session->SaveEvidence("sweep-no-label");
            return {};
        }
        column = std::max(column, row.x + row.w);
        session->Settle(0.5);
        MenuDriver menus(*session);
        WindowInfo popup;
        for (int attempt = 0; attempt < 3 && !popup.id; ++attempt) {
            session->Activate(dialog.id);
            session->Click(dialog.x + column + 40, dialog.y + row.y + row.h / 2);
            session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, attempt < 2 ? 10 : 30);
        }
        if (!popup.id) session->SaveEvidence("sweep-no-pop-up");
        return popup;
    }
    // A dialog's pop-up of the sweep: each choice confirmed with OK (Return), or the window closed
    // where a choice applies at once, then judged; the dialog opened again shows the stored choice as
    // its pop-up's mark.
    Menu DialogPopUp(const std::string& name, const std::vector<std::string>& path, const std::string& title,
                     const std::string& label, bool appliesAtOnce = false) {
        const auto isDialog = [title](const WindowInfo& w) { return w.title == title; };
        Menu menu = Bar(name, "", {});
        menu.open = [this, path, title, label] { return OpenInDialog(path, title, label); };
        menu.startAfterCurrent = true;
        menu.confirm = [this, isDialog, appliesAtOnce] {
            const WindowInfo dialog = session->WaitForWindow(isDialog, 5);
            if (!dialog.id) return;
            if (appliesAtOnce) {
                EXPECT_TRUE(session->CloseWindows([&] { return Opened(); })) << "the window did not close";
                return;
            }
            session->Key("Return");
            EXPECT_TRUE(session->WaitUntilGone(dialog.id, 30)) << "OK (Return) left the dialog open";
        };
        menu.restore = [this] {
            MenuDriver(*session).CloseAll();
            EXPECT_TRUE(session->CloseWindows([&] { return Opened(); })) << "the dialog did not close";
        };
        return menu;
    }

    // The Edit menu's first row as it draws now in the host's strip (from the text log).
    std::string UndoText() {
        Focus();
        const size_t from = texts.Count();
        MenuDriver menus(*session);
        if (!menus.OpenTitle(TitleOf("EDIT")).id) return "(no Edit menu)";
        std::string undo;
        session->WaitUntil(
            [&] {
                const std::vector<ShownTexts::Text> all = texts.Read();
                for (size_t i = from; i < all.size(); ++i)
                    if (all[i].text.rfind("Undo", 0) == 0 || all[i].text.rfind("Can't Undo", 0) == 0)
                        undo = all[i].text;
                return !undo.empty();
            },
            10);
        menus.CloseAll();
        return undo;
    }
    // The root's child that holds a client window (its frame under a reparenting manager).
    ::Window FrameOf(::Window w) {
        Display* d = session->X();
        for (int depth = 0; depth < 8; ++depth) {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d, w, &root, &parent, &children, &n)) return w;
            if (children) XFree(children);
            if (parent == root || !parent) return w;
            w = parent;
        }
        return w;
    }
    // The program's windows stacked over the face, as the server stacks the root's children now.
    std::vector<WindowInfo> StackedOver(const WindowInfo& face, const std::vector<WindowInfo>& ours) {
        Display* d = session->X();
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        std::vector<::Window> stack;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n))
            stack.assign(children, children + n);  // bottom first
        if (children) XFree(children);
        const auto level = [&](::Window w) {
            const ::Window frame = FrameOf(w);
            return int(std::find(stack.begin(), stack.end(), frame) - stack.begin());
        };
        const int faceLevel = level(face.id);
        std::vector<WindowInfo> above;
        for (const WindowInfo& w : ours)
            if (w.id != face.id && level(w.id) > faceLevel) above.push_back(w);
        return above;
    }
    // A window's pixels with every part a window stacked over it (and its frame) stands over blanked:
    // what changes there belongs to that window.
    Shot Face(const WindowInfo& face, const std::vector<WindowInfo>& ours) {
        const Shot shot = session->Capture(face);
        if (!shot.Ok()) return shot;
        const std::vector<WindowInfo> above = StackedOver(face, ours);
        if (above.empty()) return shot;
        constexpr int kFrame = 6, kTitleBar = 30;
        const int width = shot.Width(), height = shot.Height();
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y) {
            uint32_t* row = pixels.data() + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x) row[x] = shot.Pixel(x, y);
        }
        // Each covering window's box (with its frame), in the face's own coordinates, blanked.
        for (const WindowInfo& w : above) {
            const int x0 = std::max(0, w.x - kFrame - face.x),
                      x1 = std::min(width, w.x + w.width + kFrame - face.x);
            const int y0 = std::max(0, w.y - kTitleBar - face.y),
                      y1 = std::min(height, w.y + w.height + kFrame - face.y);
            for (int y = y0; y < y1 && x0 < x1; ++y)
                std::fill_n(pixels.data() + size_t(y) * size_t(width) + size_t(x0), size_t(x1 - x0), 0u);
        }
        return Shot(shot.Width(), shot.Height(), std::move(pixels));
    }
    // The console, the monitor and the host, each where no other window of the program stands over
    // it.
    std::vector<Shot> Faces() {
        std::vector<WindowInfo> ours;
        for (const WindowInfo& w : session->Windows())
            if (w.ours && w.width > 0 && w.height > 0) ours.push_back(w);
        std::vector<Shot> shots;
        shots.push_back(Face(Console(), ours));
        shots.push_back(Face(Monitor(), ours));
        if (host.id)
            shots.push_back(
                Face(session->WaitForWindow([&](const WindowInfo& w) { return w.id == host.id; }, 1), ours));
        return shots;
    }
    Seen Look(const std::string& windows) {
        Seen seen;
        seen.windows = windows;
        seen.undo = UndoText();
        // The show's save from the console, raised through the manager: another window may stand
        // over the place a click would take.
        const WindowInfo console = Console();
        session->Activate(console.id);
        session->WaitUntil([&] { return session->Focused() == console.id; }, 10);
        session->Key("ctrl+s");
        // Saved (when changed) once the program has handled the key; the save renames a finished
        // file into place.
        session->Drain(25);
        seen.saved = Slurp(shows.File("show.obm"));
        seen.opened = Slurp(shows.File("opened"));
        for (const WindowInfo& w : DocumentWindows())
            seen.places += std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) +
                           "x" + std::to_string(w.height) + "\n";
        seen.captured = Listing(session->Home().Path() + "/Documents/Orbilume Capture");
        Focus();
        session->Settle(0.5);
        seen.faces = Faces();
        session->Settle(0.5);
        seen.facesAgain = Faces();
        return seen;
    }
    // What a choice showed, the signals that cannot mislead first; empty when nothing.
    static std::string Effect(const Seen& before, const Seen& after) {
        std::string effect;
        const auto add = [&](const std::string& e) { effect += (effect.empty() ? "" : "; ") + e; };
        if (!after.windows.empty()) add("opens" + after.windows);
        if (after.undo != before.undo) add("Edit names \"" + after.undo + "\"");
        if (after.saved != before.saved) add("the saved show changes");
        if (after.captured != before.captured) add("a still or movie is written");
        if (after.places != before.places) add("a show window moves or resizes");
        if (after.opened != before.opened) {
            std::string url = after.opened.substr(std::min(before.opened.size(), after.opened.size()));
            url.erase(std::remove(url.begin(), url.end(), '\n'), url.end());
            add("the desktop opens " + url);
        }
        const char* names[] = {"the console", "the monitor", "its window"};
        for (size_t i = 0; i < after.faces.size() && i < before.faces.size() && i < 3; ++i)
            if (SteadyChange(before.faces[i], before.facesAgain[i], after.faces[i], after.facesAgain[i]) >
                0.0005)
                add(std::string(names[i]) + " changes");
        return effect;
    }
    // The titles of what a choice opened, then closed again.
    std::string OpenedAndClosed() {
        session->Drain(25);
        session->Settle(0.5);
        std::string titles;
        for (const WindowInfo& w : Opened()) titles += " [" + w.title + "]";
        MenuDriver(*session).CloseAll();
        EXPECT_TRUE(session->CloseWindows([&] { return Opened(); })) << "what a choice opened did not close";
        return titles;
    }

    // The mark column of a lit row.
    Shot Mark(const WindowInfo& popup, const MenuDriver::Row& row) {
        return session->Capture(popup.x + 2, popup.y + row.top + 2, 18, std::max(row.height - 4, 1));
    }
    // A lit row's title (an item that names what it does next, as Record Movie does while recording).
    Shot RowTitle(const WindowInfo& popup, const MenuDriver::Row& row) {
        return session->Capture(popup.x + 22, popup.y + row.top + 2, std::max(popup.width - 26, 1),
                                std::max(row.height - 4, 1));
    }

    // Every row of the menu that can be chosen, chosen in turn and judged; then, for an item that
    // shows a key, the key pressed in the same window and judged against the choice. The number chosen.
    int Sweep(const Menu& menu, const std::vector<Quiet>& quiet) {
        SCOPED_TRACE(menu.name);
        MenuDriver menus(*session);
        const MenuModel model = LoadMenu(menu.resource);
        const auto itemOf = [&](const MenuDriver::Row& row) -> const MenuItemModel* {
            for (size_t i = 0; i < model.items.size(); ++i)
                if (!model.items[i].separator && model.RowTop(i) == row.top) return &model.items[i];
            return nullptr;
        };
        // A menu the program fills is named by what its pop-up drew when its rows were read.
        const size_t textsFrom = texts.Count();
        size_t textsTo = textsFrom;
        const auto labelOf = [&](const MenuDriver::Row& row) {
            const MenuItemModel* item = itemOf(row);
            return item ? item->text : DrawnLabel(textsFrom, textsTo, row);
        };
        const auto openMenu = [&]() -> WindowInfo {
            if (menu.open) {
                const WindowInfo popup = menu.open();
                if (popup.id) {
                    session->MoveTo(2, DisplayHeight(session->X(), DefaultScreen(session->X())) - 2);
                    session->Key("Down");
                    session->WaitUntil([&] { return menus.Highlight(popup).height > 0; }, 30);
                }
                return popup;
            }
            Focus();
            WindowInfo popup = menus.OpenTitle(TitleOf(menu.barPath[0]));
            MenuModel level = LoadMenu(menu.barPath[0]);
            for (size_t i = 1; i < menu.barPath.size() && popup.id; ++i) {
                const int index = level.Find(menu.barPath[i]);
                if (index < 0 || !menus.MoveTo(popup, {level.RowTop(size_t(index)), 20})) return {};
                popup = menus.OpenSubmenu(popup);
                level = LoadMenu(level.items[size_t(index)].submenu);
            }
            return popup;
        };
        // What changed in the row since (its mark, its title), empty when nothing.
        const auto rowChange = [&](const MenuDriver::Row& row, const Shot& mark, const Shot& title) {
            std::string change;
            const WindowInfo popup = openMenu();
            if (popup.id && menus.MoveTo(popup, row)) {
                if (mark.ChangedShare(Mark(popup, row)) > 0.02)
                    change = "its mark changes";
                else if (title.Ok() && title.ChangedShare(RowTitle(popup, row)) > 0.02)
                    change = "its title changes";
            }
            menus.CloseAll();
            return change;
        };
        WindowInfo popup = openMenu();
        if (!popup.id && !menu.disabledWhy.empty()) {
            std::printf("sweep: %s -> disabled: %s\n", menu.name.c_str(), menu.disabledWhy.c_str());
            menus.CloseAll();
            return 0;
        }
        EXPECT_NE(popup.id, 0u) << "the menu did not open";
        if (!popup.id) return 0;
        const MenuDriver::Row lit = menus.Highlight(popup);
        std::vector<MenuDriver::Row> rows = menus.SelectableRows(popup);
        textsTo = texts.Count();
        menus.CloseAll();
        EXPECT_FALSE(rows.empty()) << "nothing can be chosen";
        if (menu.startAfterCurrent && menu.open) {
            // The lit row when a pop-up button opens is its current choice: it goes last.
            const auto at = std::find_if(rows.begin(), rows.end(),
                                         [&](const MenuDriver::Row& r) { return r.top == lit.top; });
            if (at != rows.end()) std::rotate(rows.begin(), at + 1, rows.end());
        }
        if (menu.most && rows.size() > menu.most) {
            for (size_t i = menu.most; i < rows.size(); ++i)
                std::printf(
                    "sweep: %s > %s -> not chosen: the same path as the rows before, another composition\n",
                    menu.name.c_str(), labelOf(rows[i]).c_str());
            rows.resize(menu.most);
        }
        if (menu.restore) menu.restore();
        Seen before = Look("");
        int chosen = 0;
        for (const MenuDriver::Row& row : rows) {
            const std::string what = menu.name + " > " + labelOf(row);
            SCOPED_TRACE(what);
            // An opener's submenu is a menu of the table of its own.
            if (itemOf(row) && !itemOf(row)->submenu.empty()) continue;
            const auto skip = std::find_if(menu.unchosen.begin(), menu.unchosen.end(),
                                           [&](const auto& u) { return u.first == labelOf(row); });
            if (skip != menu.unchosen.end()) {
                std::printf("sweep: %s -> not chosen: %s\n", what.c_str(), skip->second.c_str());
                continue;
            }
            popup = openMenu();
            if (!popup.id || !menus.MoveTo(popup, row)) {
                ADD_FAILURE() << "not reached (the keyboard in window " << session->Focused() << ", the host "
                              << host.id << ")";
                SaveEvidenceOfFailure();
                menus.CloseAll();
                break;
            }
            const Shot markBefore = Mark(popup, row);
            const Shot titleBefore = RowTitle(popup, row);
            session->Key("Return");
            ++chosen;
            session->WaitUntil([&] { return session->PopUps().empty(); }, 10);
            if (menu.confirm) menu.confirm();
            const Seen after = Look(OpenedAndClosed());
            std::string effect = Effect(before, after);
            // The item's own mark (a setting's check), read on the row lit again.
            Shot markAfter, titleAfter;
            popup = openMenu();
            if (popup.id && menus.MoveTo(popup, row)) {
                markAfter = Mark(popup, row);
                titleAfter = RowTitle(popup, row);
                if (markBefore.ChangedShare(markAfter) > 0.02)
                    effect += std::string(effect.empty() ? "" : "; ") + "its mark changes";
                else if (titleBefore.ChangedShare(titleAfter) > 0.02)
                    effect += std::string(effect.empty() ? "" : "; ") + "its title changes";
            }
            menus.CloseAll();
            const auto q =
                std::find_if(quiet.begin(), quiet.end(), [&](const Quiet& x) { return x.what == what; });
            std::printf("sweep: %s -> %s\n", what.c_str(),
                        !effect.empty()    ? effect.c_str()
                        : q != quiet.end() ? ("quiet: " + q->reason).c_str()
                                           : "NOTHING");
            std::fflush(stdout);
            if (effect.empty() && q == quiet.end()) ADD_FAILURE() << "the choice showed no effect";
            const std::string undoBefore = before.undo;
            before = after;
            if (menu.undoEach && after.undo != undoBefore) {
                Focus();
                EXPECT_TRUE(ChooseItemIn(strip, {"EDIT", "LStdCmd_Undo"})) << "Edit > Undo: " << menuFailure;
                before = Look(OpenedAndClosed());
                EXPECT_EQ(before.undo, undoBefore) << "Edit > Undo did not take back " << after.undo;
            }
            if (!session->Running()) {
                ADD_FAILURE() << "the program ended\n" << session->Errors();
                break;
            }
            if (menu.restore) {
                menu.restore();
                before = Look(OpenedAndClosed());
                // The mark the key is held against: the one shown now.
                popup = openMenu();
                if (popup.id && menus.MoveTo(popup, row)) {
                    markAfter = Mark(popup, row);
                    titleAfter = RowTitle(popup, row);
                }
                menus.CloseAll();
            }
            if (!itemOf(row) || itemOf(row)->key.empty() || menu.open) continue;
            // The key the item shows, in the window that shows it: the same effect.
            const MenuItemModel& item = *itemOf(row);
            const std::string key = KeyName(item.key);
            // A step named is taken back through the Edit menu first, so that the key's own step
            // shows even where it repeats the item's (a scene saved twice).
            const bool stepping = item.command == "LStdCmd_Undo" || item.command == "LStdCmd_Redo";
            const bool named = !stepping && after.undo != undoBefore;
            if (named) {
                Focus();
                EXPECT_TRUE(ChooseItemIn(strip, {"EDIT", "LStdCmd_Undo"})) << "Edit > Undo: " << menuFailure;
                before = Look(OpenedAndClosed());
                EXPECT_EQ(before.undo, undoBefore) << "Edit > Undo did not take back " << after.undo;
            }
            Focus();
            session->Key(key);
            session->WaitUntil([&] { return session->PopUps().empty(); }, 10);
            const Seen pressed = Look(OpenedAndClosed());
            std::string keyEffect = Effect(before, pressed);
            if (markAfter.Ok())
                if (const std::string change = rowChange(row, markAfter, titleAfter); !change.empty())
                    keyEffect += std::string(keyEffect.empty() ? "" : "; ") + change;
            std::printf("sweep: %s [%s] -> %s\n", what.c_str(), key.c_str(),
                        keyEffect.empty() ? "NOTHING" : keyEffect.c_str());
            std::fflush(stdout);
            SCOPED_TRACE(key);
            if (effect.empty()) {
                EXPECT_TRUE(keyEffect.empty()) << "the key did what the item does not: " << keyEffect;
            } else {
                EXPECT_FALSE(keyEffect.empty()) << "the key did nothing; the item: " << effect;
                EXPECT_EQ(pressed.windows, after.windows) << "the key opened other windows than the item";
                if (named) {
                    EXPECT_EQ(pressed.undo, after.undo) << "the key did another step than the item";
                }
            }
            before = pressed;
            if (menu.restore) {
                menu.restore();
                before = Look(OpenedAndClosed());
            }
        }
        return chosen;
    }
    // One fixture placed on the LED window's canvas through Devices > Add Devices… (the first
    // definition).
    bool AddFixture() {
        Focus();
        return AddFirstFixtureIn(strip, [&] { return Opened().empty(); });
    }
    int SweepAll(const std::vector<Menu>& table, const std::vector<Quiet>& quiet) {
        int chosen = 0;
        for (const Menu& menu : table) {
            chosen += Sweep(menu, quiet);
            if (HasFatalFailure()) break;
        }
        std::printf("sweep: %d choices\n", chosen);
        return chosen;
    }

    testsupport::TempDir shows;
    ShownTexts texts;
    WindowInfo host;                 // the window whose own menus are swept; id 0: the console
    std::vector<std::string> strip;  // the menus of its strip

    // Each Window item of the main bar that shows a key, chosen from the host window's strip and then
    // its key pressed in that window: both must do the same.
    void PressWindowMenuKeysIn(const char* where) {
        for (const MainKey& k : kWindowMenuKeys) {
            SCOPED_TRACE(k.key);
            const Seen before = Look("");
            Focus();
            ASSERT_TRUE(ChooseItemIn(strip, k.item)) << menuFailure;
            const Seen chosen = Look(OpenedAndClosed());
            const std::string effect = Effect(before, chosen);
            Focus();
            session->Key(k.key);
            session->WaitUntil([&] { return session->PopUps().empty(); }, 10);
            const Seen pressed = Look(OpenedAndClosed());
            const std::string keyEffect = Effect(chosen, pressed);
            std::printf("sweep: main key %s [%s] in the %s window -> %s (the item: %s)\n", k.item[1].c_str(),
                        k.key, where, keyEffect.empty() ? "NOTHING" : keyEffect.c_str(), effect.c_str());
            EXPECT_FALSE(effect.empty()) << "the item did nothing";
            EXPECT_FALSE(keyEffect.empty()) << "the key did nothing; the item: " << effect;
            EXPECT_EQ(pressed.windows, chosen.windows) << "the key opened other windows than the item";
            EXPECT_EQ(pressed.undo, chosen.undo) << "the key did another step than the item";
            ASSERT_TRUE(session->Running()) << session->Errors();
        }
    }
};

// The tint's control pop-up in the console: each type is stored in the show.
TEST_F(OperatorChoiceSweepTest, TheControlPopUpsChoicesEachShow) {
    const std::vector<std::string> controlFaces = {
        "No Control", "DMX",           "DMX 16 bit", "MIDI Control Change",
        "MIDI Note",  "MIDI Velocity", "OSC",        "Sound Spectrum",
        "Colour RGB", "Colour HSV",    "Location"};
    const std::vector<Menu> table = {
        {"Amount's control",
         "INCTLSEL",
         {},
         [&] { return OpenBeside("Amount", controlFaces); },
         true,
         "",
         false,
         0,
         {},
         {},
         {}},
    };
    EXPECT_GE(SweepAll(table, {}), 10);
}

// The tint Amount's animator menu (the repository's image filters): each one chosen joins the input
// and the show, and is taken back before the next. The list is the repository's: the first three are
// chosen, the rest take the same path.
TEST_F(OperatorChoiceSweepTest, TheAnimatorMenusChoicesEachShow) {
    const Ink amount = FirstLabelBox("Amount");
    const std::vector<Menu> table = {
        {"Amount's animator", "", {}, [&] { return OpenOnLabel(amount); }, false, "", true, 3, {}, {}, {}},
    };
    EXPECT_GE(SweepAll(table, {}), 2);
}

// File > Settings: each setting marks its item or changes the show.
TEST_F(OperatorChoiceSweepTest, TheSettingsChoicesEachShow) {
    const std::vector<Quiet> quiet = {
        {"File > Settings > Control: Both", "already the mode in force"},
        {"File > Settings > Full Resolution", "already the resolution in force"},
    };
    EXPECT_GE(SweepAll({Bar("File > Settings", "SHOW", {"FILE", "SHOW"})}, quiet), 20);
}

// Window: each item opens its window, and the keys shown open the same.
TEST_F(OperatorChoiceSweepTest, TheWindowChoicesEachShow) {
    const std::vector<Quiet> quiet = {
        {"Window > Console", "the console is up and in front already"},
    };
    EXPECT_GE(SweepAll({Bar("Window", "WINDOW", {"WINDOW"})}, quiet), 8);
}

// Scenes, Edit and Help of the console, with their keys: scenes made and saved, steps undone and
// redone.
TEST_F(OperatorChoiceSweepTest, TheScenesEditAndHelpChoicesEachShow) {
    int chosen = SweepAll({Bar("File > Scenes", "SCENE", {"FILE", "SCENE"})}, {});
    // A step taken back, so that Redo can be chosen too.
    FocusConsoleBesideLayers();
    ASSERT_TRUE(ChooseItem({"EDIT", "LStdCmd_Undo"})) << menuFailure;
    chosen += SweepAll({Bar("Edit", "EDIT", {"EDIT"}), Bar("Help", "HELP", {"HELP"})}, {});
    EXPECT_GE(chosen, 10);
}

// File > Inputs: each opens its settings dialog.
TEST_F(OperatorChoiceSweepTest, TheInputsChoicesEachShow) {
    EXPECT_GE(SweepAll({Bar("File > Inputs", "INPUTS", {"FILE", "INPUTS"})}, {}), 8);
}

// File's own items, Window > Screens (the monitor back in its window after each) and the pop-ups of
// the settings dialogs (each choice confirmed with OK and read back from the dialog opened again).
TEST_F(OperatorChoiceSweepTest, TheFileScreensAndDialogsChoicesEachShow) {
    Menu file = Bar("File", "FILE", {"FILE"});
    file.unchosen = {
        {"Close", "ends the show and the program with it (ShowCloseTest closes a show by pointer and key)"},
        {"Menu Keys…", "arms its key dialog for the item chosen next (MenusTest chooses it)"},
    };
    // The console's menus from the keyboard while the monitor may cover it.
    host = Console();
    Menu screens = Bar("Window > Screens", "SCREENS", {"WINDOW", "SCREENS"});
    screens.restore = [&] {
        Focus();
        EXPECT_TRUE(ChooseItemIn(strip, {"WINDOW", "SCREENS", "CAppCmd_NoScreen"}))
            << "Monitors in Windows: " << menuFailure;
        const int screenWidth = DisplayWidth(session->X(), DefaultScreen(session->X()));
        session->WaitUntil(
            [&] {
                const std::vector<WindowInfo> docs = DocumentWindows();
                return std::none_of(docs.begin(), docs.end(),
                                    [&](const WindowInfo& w) { return w.width >= screenWidth; });
            },
            30);
    };
    // No sound server runs in the case's session: the sound input's pop-ups hold nothing.
    const auto sound = [&](const std::string& label) {
        Menu menu = DialogPopUp("Sound Input > " + label.substr(0, label.size() - 1),
                                {"FILE", "INPUTS", "cSoundIn"}, "Sound Input", label);
        menu.disabledWhy =
            "no sound device in the case's session (LtcReaderTest reads sound through a private server)";
        return menu;
    };
    const std::vector<Menu> table = {
        file,
        screens,
        DialogPopUp("sACN Input > Interface", {"FILE", "INPUTS", "cSAcnIn"}, "sACN Input",
                    "Interface (UDP 5568):"),
        sound("Device:"),
        sound("Source:"),
        DialogPopUp("Video Devices > input 1", {"WINDOW", "cVideoIn"}, "Video Devices", "1", true),
        DialogPopUp("Movie Video Settings > Codec", {"FILE", "CAppCmd_MvSetn"}, "Video Compression Settings",
                    "Codec:"),
        DialogPopUp("Movie Audio Settings > Format", {"FILE", "CAppCmd_MvAuSetn"},
                    "Audio Compression Settings", "Format:"),
    };
    const std::vector<Quiet> quiet = {
        {"File > Save", "the show has no change to save: the sweep saves it after every choice"},
        {"Window > Screens > Monitors in Windows", "already the mode in force"},
    };
    EXPECT_GE(SweepAll(table, quiet), 12);
}

// The Schedule window's own menu, with its keys pressed in that window (Ctrl+E there is Add Event,
// not the main bar's New Scene); then the main bar's keys of the Window menu, pressed there.
TEST_F(OperatorChoiceSweepTest, TheScheduleWindowsChoicesEachShow) {
    ASSERT_TRUE(HostIn("cSchEdWin", "Schedule", "SCHEW")) << "no Schedule window: " << menuFailure;
    EXPECT_GE(SweepAll({Bar("Schedule", "QLTSCHWIN", {"QLTSCHWIN"})}, {}), 2);
    PressWindowMenuKeysIn("Schedule");
}

// The LED window's own menus, with one fixture placed (and so selected).
TEST_F(OperatorChoiceSweepTest, TheLedWindowsChoicesEachShow) {
    ASSERT_TRUE(HostIn("CAppCmd_DMatx", "LED Dimmer", "DIMCTL")) << "no LED window: " << menuFailure;
    ASSERT_TRUE(AddFixture()) << "no fixture placed";
    const std::vector<Menu> table = {
        Bar("LED > Arrange", "DIMARRSUB", {"DIMARRANGE", "DIMARRSUB"}, "it needs two devices selected"),
        Bar("LED > Align", "DIMALIGN", {"DIMALIGN"}),
        Bar("LED > View", "DIMVIEW", {"DIMVIEW"}),
        Bar("LED > Output", "DIMOUTPUT", {"DIMOUTPUT"}),
        Bar("LED > Devices", "DIMDEVICES", {"DIMDEVICES"}),
    };
    const std::vector<Quiet> quiet = {
        {"LED > Align > Align as Group", "one device, aligned already: the group stands where it is"},
        {"LED > Align > Square Dots", "the device's dots are square already"},
        {"LED > View > Assignment", "already the view in force"},
        {"LED > Output > No Dot Gap", "already the gap in force"},
        {"LED > Output > Art-Net", "already the output in force"},
    };
    EXPECT_GE(SweepAll(table, quiet), 18);
    // The main bar's keys of the Window menu pressed in the LED window (its own menus show none).
    PressWindowMenuKeysIn("LED");
}

}  // namespace
}  // namespace choicesweep
}  // namespace operatortest
