/*
 * Turns key names, text and pointer actions into XTest events on a borrowed display. Keys and Type
 * check and translate their whole input first, then send it through Stroke, with Keycode finding
 * or making a key for each keysym and Shifted telling whether it needs shift. Pause flushes the
 * request buffer before it sleeps, so delays separate the events at the server as well. The calls
 * that send input use XSync, so the server has processed the events when they return.
 */
#include "tests/support/x11/XTestInput.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <thread>
#include <vector>

#include "Platform/Foundation/TextEncoding.h"

// clang-format off
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace testsupport {

namespace {

// NoSymbol here means "not a modifier", which Keys uses to tell modifiers from ordinary keys.
unsigned long ModifierKeysym(const std::string& name) {
    if (name == "ctrl") return XK_Control_L;
    if (name == "shift") return XK_Shift_L;
    if (name == "alt") return XK_Alt_L;
    if (name == "super") return XK_Super_L;
    if (name == "meta") return XK_Meta_L;
    return NoSymbol;
}

// The keysym of a Unicode character: Latin-1 as itself, the rest in the Unicode range.
unsigned long CharacterKeysym(uint32_t cp) {
    if (cp == '\n') return XK_Return;
    if (cp == '\t') return XK_Tab;
    if ((cp >= 0x20 && cp < 0x7f) || (cp >= 0xa0 && cp <= 0xff)) return cp;
    // For example, U+00E9 was returned above as 0xE9, while U+20AC becomes 0x010020AC.
    return 0x01000000UL | cp;
}

// The names of one chord: "ctrl+shift+z" is {ctrl, shift, z}; a '+' of its own ("ctrl++") is "plus".
std::vector<std::string> ChordNames(const std::string& word) {
    std::vector<std::string> names;
    std::string name;
    for (size_t i = 0; i < word.size(); ++i) {
        // A '+' is a character of the name only where a name would start and another '+' or the
        // end follows. In "ctrl++" the first one ends "ctrl" and the second becomes the key.
        if (word[i] != '+' || (name.empty() && (i + 1 == word.size() || word[i + 1] == '+'))) {
            name += word[i];
            continue;
        }
        names.push_back(name);
        name.clear();
    }
    // XStringToKeysym knows the key by its name, not by the character.
    names.push_back(name == "+" ? "plus" : name);
    return names;
}

}  // namespace

bool XTestInput::Available() {
    int event = 0, error = 0, major = 0, minor = 0;
    return fDisplay && XTestQueryExtension(fDisplay, &event, &error, &major, &minor);
}

void XTestInput::Pause(int ms) {
    // Xlib buffers requests; without the flush the sleep would pass before the server saw the
    // events.
    XFlush(fDisplay);
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Compares the two levels of the first group: 'A' on a key with a/A needs shift, 'a' does not. A
// key holding the same keysym on both levels never does.
bool XTestInput::Shifted(unsigned code, unsigned long keysym) {
    return XkbKeycodeToKeysym(fDisplay, KeyCode(code), 0, 0) != keysym &&
           XkbKeycodeToKeysym(fDisplay, KeyCode(code), 0, 1) == keysym;
}

unsigned XTestInput::Keycode(unsigned long keysym) {
    KeyCode code = XKeysymToKeycode(fDisplay, keysym);
    if (code) return code;
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(fDisplay, &min, &max);
    KeySym* map = XGetKeyboardMapping(fDisplay, KeyCode(min), max - min + 1, &per);
    // Searches down from the highest keycode for a key with no keysym on any level; if there is
    // none, code stays 0.
    for (int k = max; k >= min && map; --k) {
        bool empty = true;
        // The map is one flat array with per entries for each key: with min 8 and per 7, key 10
        // has entries 14 to 20.
        for (int i = 0; i < per; ++i) empty = empty && map[(k - min) * per + i] == NoSymbol;
        if (!empty) continue;
        // Put on both levels, so the key gives this symbol with or without shift.
        KeySym syms[2] = {KeySym(keysym), KeySym(keysym)};
        XChangeKeyboardMapping(fDisplay, k, 2, syms, 1);
        // The server must have the new mapping before a fake press of this key arrives.
        XSync(fDisplay, False);
        code = KeyCode(k);
        break;
    }
    if (map) XFree(map);
    return code;
}

void XTestInput::Stroke(unsigned code, bool shift, int delayMs) {
    const unsigned shiftCode = shift ? Keycode(XK_Shift_L) : 0;
    if (shiftCode) XTestFakeKeyEvent(fDisplay, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(fDisplay, code, True, CurrentTime);
    // The delay is split between the held key and the time after it: 25 ms gives 12 and 13. With
    // 0, Pause only flushes.
    Pause(delayMs / 2);
    XTestFakeKeyEvent(fDisplay, code, False, CurrentTime);
    if (shiftCode) XTestFakeKeyEvent(fDisplay, shiftCode, False, CurrentTime);
    Pause(delayMs - delayMs / 2);
}

bool XTestInput::Keys(const std::string& chords, int delayMs) {
    struct Chord {
        std::vector<unsigned> held;  // modifier keys, in the order named
        unsigned code = 0;
        bool shift = false;
    };
    // All chords are parsed before any key event goes out, so a wrong name at the end cannot leave
    // half the input sent.
    std::vector<Chord> parsed;
    std::istringstream words(chords);
    for (std::string word; words >> word;) {
        Chord chord;
        std::vector<std::string> names = ChordNames(word);
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            // The last name is the key to strike even if it is a modifier, so "shift" alone
            // presses and releases shift.
            const unsigned long modifier = i + 1 < names.size() ? ModifierKeysym(name) : NoSymbol;
            if (modifier != NoSymbol) {
                chord.held.push_back(Keycode(modifier));
                continue;
            }
            if (i + 1 < names.size()) return false;  // only modifiers come before the key
            KeySym sym = ModifierKeysym(name);
            if (sym == NoSymbol) sym = XStringToKeysym(name.c_str());
            if (sym == NoSymbol) return false;
            chord.code = Keycode(sym);
            if (!chord.code) return false;
            chord.shift = Shifted(chord.code, sym);
        }
        parsed.push_back(chord);
    }
    for (const Chord& chord : parsed) {
        for (unsigned m : chord.held) XTestFakeKeyEvent(fDisplay, m, True, CurrentTime);
        // With modifiers held the stroke gets no delay; the pause comes after they are released,
        // so they are not held through it.
        Stroke(chord.code, chord.shift, chord.held.empty() ? delayMs : 0);
        for (auto m = chord.held.rbegin(); m != chord.held.rend(); ++m)
            XTestFakeKeyEvent(fDisplay, *m, False, CurrentTime);
        if (!chord.held.empty()) Pause(delayMs);
    }
    XSync(fDisplay, False);
    return true;
}

bool XTestInput::Type(const std::string& utf8, int delayMs) {
    std::vector<unsigned long> keysyms;
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    // The decoder moves pos on; the loop has no step of its own.
    for (size_t pos = 0; pos < utf8.size();) {
        uint32_t cp = 0;
        if (!plat::DecodeUtf8Char(bytes, utf8.size(), pos, cp)) return false;
        keysyms.push_back(CharacterKeysym(cp));
    }
    for (unsigned long keysym : keysyms) {
        const unsigned code = Keycode(keysym);
        // Keys are looked up one at a time, so the characters before this one have already been
        // typed.
        if (!code) return false;
        Stroke(code, Shifted(code, keysym), delayMs);
    }
    XSync(fDisplay, False);
    return true;
}

void XTestInput::MoveTo(int x, int y) {
    // Screen -1 means the screen the pointer is on now.
    XTestFakeMotionEvent(fDisplay, -1, x, y, CurrentTime);
    XSync(fDisplay, False);
    // The server moves the pointer as it takes the request; asked back until it says so (a grab
    // or a confining window may keep it elsewhere: then after a few seconds).
    for (int i = 0; i < 200; ++i) {
        ::Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(fDisplay, DefaultRootWindow(fDisplay), &root, &child, &rx, &ry, &wx, &wy, &mask))
            return;
        if (rx == x && ry == y) return;
        Pause(10);
    }
}

void XTestInput::Button(int button, bool down) {
    XTestFakeButtonEvent(fDisplay, unsigned(button), down ? True : False, CurrentTime);
    XSync(fDisplay, False);
}

void XTestInput::Click(int button, int count, int delayMs) {
    for (int i = 0; i < count; ++i) {
        // Waits only between clicks: three clicks at 80 ms take about 3 * 12 + 2 * 80 = 196 ms.
        if (i > 0) Pause(delayMs);
        XTestFakeButtonEvent(fDisplay, unsigned(button), True, CurrentTime);
        Pause(12);  // held as long as a quick finger holds it
        XTestFakeButtonEvent(fDisplay, unsigned(button), False, CurrentTime);
    }
    XSync(fDisplay, False);
}

}  // namespace testsupport
