/*
 * Drives a console window inside the test process: xdotool sends the mouse and keyboard input, and
 * the checks read pixels, scene records and the change events that the input causes. SetUp fills a
 * model with four scenes and two sequences before it attaches the observer and opens the console,
 * so the building leaves no entries in Requests. Each test then sends input, waits with RunUntil
 * for a condition and checks the result. Root ends the handler chain where an application would,
 * and OtherClient takes the focus away through a display connection of its own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreUI/CStateButton.h"
#include "Lib3/LSources/CoreUI/LListNavi.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/Mac/CListDragDropHelper.h"
#include "Lib3/LSources/Mac/CRecordRowDrag.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Editors/CConsoleWin.h"
#include "Orbilume/CSources/Editors/CSceneList.h"
#include "Orbilume/CSources/Editors/CSeqListWin.h"
#include "Platform/AppKit/Window.h"
#include "tests/support/fixtures/ShowTestSupport.h"
#include "tests/support/loops/NestedLoopGuard.h"
#include "tests/support/x11/X11FrameworkTest.h"

// Xlib last: its macros must not reach the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

using namespace showtest;

namespace {

using Strings = std::vector<std::string>;

// Another program holding the input focus.
class OtherClient {
public:
    explicit OtherClient(const std::string& display) : fDisplay(XOpenDisplay(display.c_str())) {
        if (!fDisplay) return;
        fWindow = XCreateSimpleWindow(fDisplay, DefaultRootWindow(fDisplay), 600, 500, 120, 80, 0, 0, 0);
        XMapWindow(fDisplay, fWindow);
        // The map request must reach the server before TakeFocus: X refuses the focus to a window
        // that is not viewable.
        XSync(fDisplay, False);
    }
    ~OtherClient() {
        // Closing the connection also destroys the window, so it needs no call of its own.
        if (fDisplay) XCloseDisplay(fDisplay);
    }
    bool Ok() const { return fDisplay != nullptr; }
    void TakeFocus() {
        XSetInputFocus(fDisplay, fWindow, RevertToParent, CurrentTime);
        // xdotool sends its key over another connection, so the focus change has to be complete at
        // the server before this returns.
        XSync(fDisplay, False);
    }

private:
    ::Display* fDisplay;
    ::Window fWindow = 0;
};

// The application's part of the chain: focus and capture requests end here.
struct Root : LHandler {
    LMessage Handle(const LMessage& msg) override {
        if (msg.Is(LPane_ReqCapture)) {
            if (LMouse::Get()) LMouse::Get()->Capture(msg.sender);
            return LMessage();
        }
        // The frame asking for the focus gets it, as the main loop gives it.
        if (msg.Is(LPane_ReqFocus) && msg.sender) {
            auto* frame = static_cast<LPane*>(msg.sender);
            // A frame that already has the focus is left alone, so a repeated request causes no
            // second state change.
            if (!(frame->State() & LPane::kFocused)) frame->ChangeState(LPane::kFocus);
            return LMessage();
        }
        // These end here without effect; whatever is not named in this method takes the default
        // path in LHandler.
        if (msg.Is(LPane_Defer) || msg.Is(LMouse_Cursor) || msg.Is(LFrame_Place)) return LMessage();
        return LHandler::Handle(msg);
    }
};

// Collects the requests as pairs of field and value. It is never emptied, so a match may come from
// any moment since SetUp; each test has a fixture, and so a list, of its own.
struct Requests {
    std::vector<std::pair<uint32_t, int32_t>> seen;
    static void Observe(void* context, const SRecordEvent* e) {
        const CRecord* r = e->record.Get();
        if (!r || !r->IsOfType(T::kDomain, T::kSCNS) || e->kind != SRecordEvent::kValueChanged) return;
        // The value is read during the notification, so a later change of the field does not alter
        // what was noted.
        if (e->field == T::kScnsRecall || e->field == T::kScnsGoTo)
            static_cast<Requests*>(context)->seen.push_back({e->field, r->GetInt(e->field)});
    }
    bool Has(uint32_t field, int32_t value) const {
        for (const auto& s : seen)
            if (s.first == field && s.second == value) return true;
        return false;
    }
};

class ConsoleX11Test : public X11FrameworkTest {
protected:
    void SetUp() override {
        StartSession(&root, kResources);
        if (IsSkipped() || HasFatalFailure()) return;
        doc.SetUpper(&root);
        int i = 0;
        for (const char* name : {"dawn", "noon", "dusk", "night"}) {
            CRecord* s = UDocScenes::NewScene();
            s->StringSlot(T::kScneName) = LString(name);
            // The counter is raised here, before its other uses: "noon" makes it 2, gets time 20
            // and goes in at index 1. "dusk" makes it 3, so it gets 30, the key F3 and index 2.
            s->Slot(T::kScneTime).f32 = float(10 * ++i);
            if (i == 3) s->StringSlot(T::kScneKey) = LString("F3");
            ASSERT_TRUE(h.Scenes().InsertRecord(nullptr, T::kScnsScenes, uint32_t(i - 1), s));
        }
        for (const char* name : {"first", "second"}) {
            const int32_t n = UDocScenes::AppendSequence(h.Scenes(), nullptr);
            CRecord* seq = h.Scenes()->GetElement(T::kScnsSequences, uint32_t(n));
            CRecord* s = UDocScenes::NewScene();
            s->StringSlot(T::kScneName) = LString(name);
            ASSERT_TRUE(CRecordRef(&seq).InsertRecord(nullptr, T::kSqncScenes, 0, s));
        }
        (void)h.AddObserver(&requests, &Requests::Observe);
        dcpf = prefs.AppendDocument();
        SDocWindowArgs args{&doc, nullptr, &h, dcpf, nullptr, false};
        console = std::make_unique<CConsoleWin>(args);
        console->SetWindowFrame({60, 60, 860, 660});
        console->ShowWindow();
        // The frame is given as left, top, right, bottom: 860 - 60 = 800. Reaching that width
        // shows that the layout has taken the frame over.
        ASSERT_TRUE(RunUntil([&] { return console->Bounds().Width() == 800; }));
        console->SetDivider(0, 0.2f);
        console->SetDivider(1, 0.8f);
        // Click positions are computed from the list's geometry, so the new divider places must
        // have taken effect first.
        ASSERT_TRUE(RunUntil([&] { return List()->Bounds().Height() > 150; }));
        Xdotool("windowfocus --sync %W");
        // The condition never holds, so this runs the loop for the full 0.3 s and lets the focus
        // change arrive; the result is of no interest.
        RunUntil([] { return false; }, 0.3);
    }
    void TearDown() override {
        // The windows go while the document, the model and the X session still exist. After a
        // skipped SetUp both pointers are null and the resets do nothing.
        seqs.reset();
        console.reset();
        (void)h.RemoveObserver(&requests, &Requests::Observe);
        X11FrameworkTest::TearDown();
    }
    CSceneList* List() { return console->Scenes()->List(); }
    void Xdotool(const std::string& args) {
        X11FrameworkTest::Xdotool(args, console->Window()->NativeWindow());
    }
    // Turns a point counted from the pane's top left corner into "x y" within the console's native
    // window. The strip's height is added because pane origins do not include it: origin 100,
    // bounds top 0, y 5 and a strip of 20 give 125. It fits panes of the console alone.
    std::string At(LPane* pane, int32_t x, int32_t y) {
        const CLPoint o = pane->GetOriginIn(nullptr);
        const int32_t strip = int32_t(console->Window()->NativeWindow()->StripHeight());
        return std::to_string(o.x + pane->Bounds().left + x) + " " +
               std::to_string(o.y + pane->Bounds().top + y + strip);
    }
    // Reads one pixel at the same place that At would name, as 0xRRGGBB.
    uint32_t Pixel(LPane* pane, int32_t x, int32_t y) {
        const CLPoint o = pane->GetOriginIn(nullptr);
        const int32_t strip = int32_t(console->Window()->NativeWindow()->StripHeight());
        ::Display* d = backend->XDisplay();
        XSync(d, False);
        XImage* image =
            XGetImage(d, backend->XWindowOf(console->Window()->NativeWindow()), o.x + pane->Bounds().left + x,
                      o.y + pane->Bounds().top + y + strip, 1, 1, AllPlanes, ZPixmap);
        // A colour is masked to 24 bits, so this value cannot be mistaken for one.
        if (!image) return 0xDEADBEEF;
        const uint32_t p = uint32_t(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
        return p;
    }
    // The bounds of a cell's parts do not contain the row's offset, so callers add row *
    // CellHeight() themselves. Wait conditions fetch the cell anew on each pass and test it for
    // null.
    CSceneCell* Cell(int32_t row) {
        CCellRef ref(List(), {0, row}, false);
        return static_cast<CSceneCell*>(ref.Pane());
    }
    // The names in the order of the rows, from whichever scenes the list shows now; this serves to
    // check both a reorder and a change of sequence.
    Strings Names() {
        Strings out;
        for (int32_t r = 0; r < List()->Rows(); ++r)
            out.push_back(List()->SceneAt(r)->GetString(T::kScneName).CStr());
        return out;
    }

    // Members are destroyed in reverse order, so the handler, document and model outlast the
    // windows that were given pointers to them.
    Root root;
    UndoDocument doc;
    CAppPrefs prefs;
    CRecord* dcpf = nullptr;
    CDocModelHolder h;
    Requests requests;
    std::unique_ptr<CConsoleWin> console;
    std::unique_ptr<CSeqListWin> seqs;
};

// The green marker band above row 0 on a time line; a click on a recall button recalls its scene.
TEST_F(ConsoleX11Test, MarkerBandAndRecallClick) {
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(RunUntil([&] { return Pixel(List(), 60, 1) == 0x00FF00; }));
    // Further down in the same column the green must be gone, which tells a thin band from a
    // filled row.
    EXPECT_NE(Pixel(List(), 60, List()->CellHeight() / 2 + 3), 0x00FF00u);
    LPane* button = Cell(1)->RecallButton();
    const CLRect b = button->Bounds();
    // The cell is placed in the grid; its button sits inside row 1.
    Xdotool("mousemove --sync --window %W " +
            At(List(), b.left + b.Width() / 2, List()->CellHeight() + b.top + b.Height() / 2) + " click 1");
    // Rows count from 0, so 1 stands for "noon".
    ASSERT_TRUE(RunUntil([&] { return requests.Has(T::kScnsRecall, 1); }));
}

// With another program focused, F3 asks for the scene keyed F3.
TEST_F(ConsoleX11Test, FunctionKeyWorksFromAnotherProgram) {
    if (IsSkipped() || HasFatalFailure()) return;
    // Of the four scenes "dusk" alone has a key, so exactly one bit is set: 1 << 2 = 4.
    ASSERT_EQ(List()->KeyMask(), 1u << 2);
    OtherClient other(Display());
    ASSERT_TRUE(other.Ok());
    other.TakeFocus();
    // The base class's call is used because the fixture's own would pass the console's window; the
    // key has to go to the window with the focus.
    X11FrameworkTest::Xdotool("key F3", nullptr);
    // The key arrives as a go-to request, unlike the click on the button, which makes a recall
    // request.
    ASSERT_TRUE(RunUntil([&] { return requests.Has(T::kScnsGoTo, 2); }));
}

// Dragging row 3 above row 1 reorders the scenes (a drop at row 0 takes the first row's time).
TEST_F(ConsoleX11Test, DraggingRowThreeToTheTopReorders) {
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::NestedLoopGuard guard(20);
    const int32_t ch = List()->CellHeight();
    // Between the recall button and the time field: the row itself.
    const int32_t gap = Cell(2)->RecallButton()->Bounds().right + 2;
    Xdotool("mousemove --sync --window %W " + At(List(), gap, 2 * ch + ch / 2) + " mousedown 1");
    // The button stays down between the two xdotool runs. Moving starts once the dragger exists,
    // so the steps belong to a running drag.
    ASSERT_TRUE(RunUntil([&] { return List()->Drag()->Helper().Dragger() != nullptr; }));
    // Three steps of 10 pixels upwards come before the jump to y 2, near the top edge of row 0,
    // where a drop goes above that row.
    Xdotool(
        "mousemove_relative --sync 0 -10 mousemove_relative --sync 0 -10 mousemove_relative --sync 0 -10 "
        "mousemove --sync --window %W " +
        At(List(), gap, 2) + " mouseup 1");
    // Waits for any change of order, so that a drop in the wrong place fails below with the names
    // it produced.
    ASSERT_TRUE(RunUntil([&] { return Names() != Strings{"dawn", "noon", "dusk", "night"}; }, 30));
    EXPECT_EQ(Names(), (Strings{"dusk", "dawn", "noon", "night"}));
    // The key travels with its scene: "dusk" went from index 2 to 0 and still has F3.
    EXPECT_STREQ(List()->SceneAt(0)->GetString(T::kScneKey).CStr(), "F3");
    EXPECT_FALSE(guard.Fired());
}

// A name typed into row 2 with Return is stored, and Return ends the edit; undo restores it. The
// click puts the caret at the start of the name: End takes it to the end.
TEST_F(ConsoleX11Test, TypedNameIsStoredAndUndone) {
    if (IsSkipped() || HasFatalFailure()) return;
    const CLRect name = Cell(1)->NameField()->Bounds();
    const int32_t ch = List()->CellHeight();
    Xdotool("mousemove --sync --window %W " + At(List(), name.left + 3, ch + name.top + name.Height() / 2) +
            " click 1");
    ASSERT_TRUE(RunUntil([&] { return Cell(1) && (Cell(1)->NameField()->State() & LPane::kFocused); }));
    Xdotool("key End type --delay 20 lunch");
    Xdotool("key Return");
    ASSERT_TRUE(RunUntil([&] { return Names()[1] == "noonlunch"; }));
    EXPECT_TRUE(RunUntil([&] { return Cell(1) && !(Cell(1)->NameField()->State() & LPane::kFocused); }))
        << "the name field still edits after Return";
    // Undo is called on the queue directly and takes effect at once, so the name is checked
    // without another wait.
    ASSERT_TRUE(doc.queue.Perform(0));
    EXPECT_EQ(Names()[1], "noon");
}

// A click on sequence 2 in the sequence window fills the scene list with its scenes.
TEST_F(ConsoleX11Test, SequenceWindowPicksTheScenes) {
    if (IsSkipped() || HasFatalFailure()) return;
    seqs = std::make_unique<CSeqListWin>(&doc, &h, dcpf);
    // The left edge at 900 lies beyond the console's right edge at 860, so neither window covers
    // the other.
    seqs->SetWindowFrame({900, 60, 1120, 300});
    seqs->Show();
    ASSERT_TRUE(RunUntil([&] { return seqs->List()->Bounds().Height() > 40; }));
    // Showing the window already switches the console's list to the first sequence, before any
    // click.
    EXPECT_EQ(Names(), (Strings{"first"}));
    // The position is worked out here because At measures against the console's window. The click
    // lands at ch + ch / 2, the middle of the second row.
    const CLPoint o = seqs->List()->GetOriginIn(nullptr);
    const int32_t strip = int32_t(seqs->Window()->NativeWindow()->StripHeight());
    const int32_t ch = seqs->List()->CellHeight();
    X11FrameworkTest::Xdotool(
        "mousemove --sync --window %W " + std::to_string(o.x + seqs->List()->Bounds().left + 6) + " " +
            std::to_string(o.y + seqs->List()->Bounds().top + ch + ch / 2 + strip) + " click 1",
        seqs->Window()->NativeWindow());
    ASSERT_TRUE(RunUntil([&] { return Names() == Strings{"second"}; }));
    seqs->Hide();
    // Hiding the window gives the list back the show's own four scenes, with no wait needed.
    EXPECT_EQ(Names(), (Strings{"dawn", "noon", "dusk", "night"}));
}

}  // namespace
