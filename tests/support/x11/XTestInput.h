#pragma once

#include <string>

// Xlib last: its macros (None, Bool, Status) must not reach the includer's headers.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace testsupport {

// Keyboard and pointer input through the server's XTest extension, as a person's keyboard and mouse
// give it (and as xdotool sends it, without a process per step). Borrows the display; one thread.
// Keys are named as xdotool names them: keysym names joined by '+' for a chord ("ctrl+shift+z"),
// chords separated by spaces ("Down Down Return"); "ctrl", "shift", "alt", "super" and "meta" are
// the left modifier keys.
class XTestInput {
public:
    explicit XTestInput(::Display* display) : fDisplay(display) {}

    // Whether the server has XTest.
    bool Available();
    // Each chord pressed and released in turn, delayMs after each press and each release. False (and
    // nothing sent) when a name is not a keysym.
    [[nodiscard]] bool Keys(const std::string& chords, int delayMs = 12);
    // UTF-8 text typed key by key (shifted where the keyboard map puts the character on its second
    // level), delayMs between characters. False when the text is not UTF-8.
    [[nodiscard]] bool Type(const std::string& utf8, int delayMs = 30);
    // Moves the pointer and returns once the server has it there (at most a few seconds).
    void MoveTo(int x, int y);
    void Button(int button, bool down);
    // count clicks of a button, delayMs apart.
    void Click(int button, int count = 1, int delayMs = 80);
    // The key for a keysym; a keysym the keyboard map lacks is put on a spare key first, as typing
    // tools do. 0 when no key is spare.
    unsigned Keycode(unsigned long keysym);

private:
    // Whether keysym is the second level of its key (typed with shift).
    bool Shifted(unsigned code, unsigned long keysym);
    void Stroke(unsigned code, bool shift, int delayMs);
    void Pause(int ms);

    ::Display* fDisplay;
};

}  // namespace testsupport
