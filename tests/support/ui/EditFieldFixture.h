/*
 * Puts a focused frame in a headless window so that edit fields can be tested with real key
 * events. Text goes from Type through Key to Send, which stamps each event and hands it to the
 * application. An UpperRecorder can be placed between a field and the frame to see or stop what
 * the field sends up.
 */
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Common/ObjC/CMacWindowKind.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/TextView.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/headless/HeadlessBackend.h"
#include "Platform/Foundation/Clock.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fakes/FakeClock.h"
#include "tests/support/fakes/GeneralPasteboardText.h"
#include "tests/support/loops/MainLoopFixture.h"

// Sits between a field and its frame: records the ids and senders going up, consumes what it is told.
struct UpperRecorder : LHandler {
    explicit UpperRecorder(LHandler* up) : LHandler(up) {}
    LMessage Handle(const LMessage& msg) override {
        ids.push_back(msg.id.Text());
        // The id is already recorded, so a consumed message still counts; the empty answer keeps
        // it from going further up.
        if (consume.count(msg.id.Text())) return LMessage();
        return LHandler::Handle(msg);
    }
    int Count(const char* id) const {
        int n = 0;
        // Each comparison adds 1 or 0; the text is compared, not the pointer.
        for (const std::string& s : ids) n += s == id;
        return n;
    }
    std::vector<std::string> ids;
    std::set<std::string> consume;
};

// Answers the close message itself, so LFrame's own handling does not run and the fixture remains
// the one that deletes the frame.
struct EditFrame : LFrame {
    explicit EditFrame(LHandler* up)
        : LFrame(up, nullptr, LFrameSpec(1, CMacWindowKindH(new CMacWinKind(6)))) {}
    LMessage Handle(const LMessage& msg) override {
        if (msg.Is(LFrame_Close)) return LMessage();
        return LFrame::Handle(msg);
    }
};

// A shown document window with a frame, and keys sent through the application as the window
// system delivers them.
class EditFieldFixture : public MainLoopFixture {
protected:
    EditFieldFixture() {
        testsupport::PinFontsToDejaVu();
        screens.Backend().SetMouseLocation({0, 0});
        frame = new EditFrame(&root);
        frame->SetWindowFrame({100, 100, 400, 300});
        frame->ShowWindow();
        LHandler::Dispatch(LMessage(LWindow_Place, frame->Window(), frame));
        native = frame->Window()->NativeWindow();
        native->MakeKeyAndOrderFront();
        // Making the window key may have focused the frame already, so focus is asked for only if
        // it is missing.
        if (!(frame->State() & LPane::kFocused)) frame->ChangeState(LPane::kFocus);
    }
    // This body runs before the members are destroyed, so the frame goes while the mouse, keyboard
    // and clock still exist.
    ~EditFieldFixture() override { delete frame; }
    void Send(plat::Event e) {
        e.timestamp = plat::ClockNow();
        // A number of 0 counts as unset; a caller's own number is kept.
        if (!e.eventNumber) e.eventNumber = plat::Application::Shared()->NextEventNumber();
        plat::Application::Shared()->SendEvent(e);
    }
    void Key(const char* chars, uint32_t mods = 0) {
        Send(plat::headless::HeadlessBackend::KeyEvent(plat::EventType::kKeyDown, native, chars, 0, mods));
    }
    // Sends one key per UTF-8 character. Continuation bytes have the top bits 10, so "é" (C3 A9)
    // goes as one key of two bytes: A9 & C0 is 80.
    void Type(const std::string& text) {
        for (size_t i = 0; i < text.size();) {
            size_t n = 1;
            while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
            Key(text.substr(i, n).c_str());
            i += n;
        }
    }

    testsupport::FakeClock clock;
    LMouse mouse;
    LKeyboard keyboard;
    testsupport::GeneralPasteboardText board;
    EditFrame* frame = nullptr;
    plat::Window* native = nullptr;
};
