/*
 * Exercises the dialog that assigns capture devices to four video slots, and the small dialog that
 * asks for one of those slots. A synthetic provider stands in for real cameras, so tests can plug
 * and unplug devices at will. The slots are stored in the preferences by device name, and the
 * popups are rebuilt from the registry and matched against those names. Device changes arrive over
 * the main run loop, so a test has to pump it before it looks at the list again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LStdCheck.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Editors/CMonitorWin.h"
#include "Orbilume/CSources/Editors/CVDevDialog.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/DrawContext.h"
#include "Platform/Media/CaptureRegistry.h"
#include "Platform/Media/synthetic/SyntheticCapture.h"
#include "tests/support/basics/LStringText.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

using testsupport::Str;

// The audio device sits between the two cameras on purpose: if it were listed, Cam B would move
// from item 2 to item 3 and the index checks would fail.
class CVDevDialogTest : public dialogtest::HeadlessDialogTest {
protected:
    CVDevDialogTest() {
        auto provider = std::make_shared<plat::SyntheticCapture>();
        // A plain pointer for adding and removing devices later; the registry's share keeps the
        // provider alive once the local pointer is gone.
        synthetic = provider.get();
        registry.AddProvider(provider);
        synthetic->AddDevice({"Cam A", 64, 48, 30, plat::kCaptureVideo});
        synthetic->AddDevice({"Mic", 64, 48, 30, plat::kCaptureAudio});
        synthetic->AddDevice({"Cam B", 64, 48, 30, plat::kCaptureVideo});
    }
    // Writes the name as an earlier session would have left it, in a sub-set keyed by the slot
    // number as text. Slots count from 0 here, while the row labels count from 1.
    void Store(uint32_t slot, const char* name) {
        CRecord* set = prefs.Root()->GetSubRecord(CAppPrefs::kPrefVideoSlots);
        CRecord* sub =
            CParamSet::GetOrCreateSubSet(CRecordRef(&set), nullptr, LString(std::to_string(slot).c_str()));
        CParamSet::SetString(CRecordRef(&sub), nullptr, LString("name"), LString(name));
    }
    // Uses the lookup that does not create, so that asking leaves the preferences as they were.
    bool HasSlotSet(uint32_t slot) {
        CRecord* set = prefs.Root()->GetSubRecord(CAppPrefs::kPrefVideoSlots);
        return CParamSet::GetSubSet(CRecordRef(&set), LString(std::to_string(slot).c_str())) != nullptr;
    }
    CVDevCell* Cell(CVDevList* list, int32_t row) {
        CCellRef ref(list, {0, row}, false);
        return static_cast<CVDevCell*>(ref.Pane());
    }
    std::vector<std::string> Items(CVDevCell* c) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < c->Popup()->Count(); ++i) out.push_back(Str(c->Popup()->ItemTitle(i)));
        return out;
    }
    // Sets the item and then dispatches the change message to the cell by hand, as a user's pick
    // would.
    void Choose(CVDevCell* c, int32_t item) {
        (void)c->Popup()->SetValue(item);
        LHandler::Dispatch(LMessage(LPopupList_Changed, c->Popup(), c));
    }
    // Turns the loop three times with no waiting, so that work queued during one turn can still
    // run in the next.
    static void Pump() {
        for (int i = 0; i < 3; ++i) plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
    }

    CAppPrefs prefs;
    plat::CaptureRegistry registry;
    plat::SyntheticCapture* synthetic = nullptr;
};

TEST_F(CVDevDialogTest, RowsListTheVideoDevicesAndSelectTheStoredOne) {
    ASSERT_TRUE(resources.Ok());
    Store(0, "Cam B");
    Store(1, "Gone Cam");
    CVDevDialog d(&root, CVDevDialog::DefaultSpec(), &prefs, &registry);
    Show(&d);
    EXPECT_EQ(d.List()->Rows(), 4);
    CVDevCell* c = Cell(d.List(), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Str(c->Label()->Text()), "1");
    EXPECT_EQ(Items(c), (std::vector<std::string>{"None", "Cam A", "Cam B"}));
    // Item 0 is None, so Cam B, the second camera, is item 2.
    EXPECT_EQ(c->Popup()->GetValue(), 2);
    // An absent device shows item 0 and its name is kept.
    c = Cell(d.List(), 1);
    EXPECT_EQ(c->Popup()->GetValue(), 0);
    EXPECT_EQ(Str(d.List()->StoredName(1)), "Gone Cam");
    EXPECT_EQ(Cell(d.List(), 3)->Popup()->GetValue(), 0);
    EXPECT_EQ(Str(Cell(d.List(), 3)->Label()->Text()), "4");
}

TEST_F(CVDevDialogTest, ChoicesStoreNamesAndItemZeroStoresNone) {
    ASSERT_TRUE(resources.Ok());
    CVDevDialog d(&root, CVDevDialog::DefaultSpec(), &prefs, &registry);
    Show(&d);
    EXPECT_FALSE(HasSlotSet(2));
    Choose(Cell(d.List(), 2), 1);
    EXPECT_TRUE(HasSlotSet(2));  // made on the first choice
    EXPECT_EQ(Str(d.List()->StoredName(2)), "Cam A");
    Choose(Cell(d.List(), 2), 0);
    EXPECT_TRUE(d.List()->StoredName(2).IsEmpty());
}

TEST_F(CVDevDialogTest, UnpluggingRebuildsThePopups) {
    ASSERT_TRUE(resources.Ok());
    Store(0, "Cam B");
    CVDevDialog d(&root, CVDevDialog::DefaultSpec(), &prefs, &registry);
    Show(&d);
    Pump();
    ASSERT_EQ(Items(Cell(d.List(), 0)).size(), 3u);
    // Read after the first pump, so that rebuilds from opening the dialog are not mistaken for the
    // one caused by unplugging.
    const uint32_t before = d.List()->Rebuilds();
    ASSERT_TRUE(synthetic->RemoveDevice("Cam B"));
    Pump();
    EXPECT_GT(d.List()->Rebuilds(), before);
    CVDevCell* c = Cell(d.List(), 0);
    EXPECT_EQ(Items(c), (std::vector<std::string>{"None", "Cam A"}));
    EXPECT_EQ(c->Popup()->GetValue(), 0);
    // The popup falls back to item 0 but the stored name stays, and that is what lets the device
    // be selected again on its return.
    EXPECT_EQ(Str(d.List()->StoredName(0)), "Cam B");
    // It comes back: selected again.
    synthetic->AddDevice({"Cam B", 64, 48, 30, plat::kCaptureVideo});
    Pump();
    EXPECT_EQ(Cell(d.List(), 0)->Popup()->GetValue(), 2);
}

// Byte 0xff cannot occur in UTF-8 and 0xc3 lacks its second byte, so each shows as one U+FFFD. Two
// devices then look alike on the screen though their names differ in bytes, and an exact match of
// the bytes has to win over the shown form.
TEST_F(CVDevDialogTest, NamesOfAnyBytesShowReplacementCharactersAndTheFirstOfTwoMatches) {
    ASSERT_TRUE(resources.Ok());
    const char* const kBroken = "Cam \xff\xc3";
    const char* const kShown = "Cam \xef\xbf\xbd\xef\xbf\xbd";  // what the broken bytes show as
    synthetic->AddDevice({kBroken, 64, 48, 30, plat::kCaptureVideo});
    synthetic->AddDevice({"Twin", 64, 48, 30, plat::kCaptureVideo});
    synthetic->AddDevice({"Twin", 64, 48, 30, plat::kCaptureVideo});
    synthetic->AddDevice({kShown, 64, 48, 30, plat::kCaptureVideo});
    Store(0, "Twin");
    Store(1, kBroken);
    Store(3, kShown);
    CVDevDialog d(&root, CVDevDialog::DefaultSpec(), &prefs, &registry);
    Show(&d);
    Pump();
    // None, Cam A, Cam B, the broken name, the two twins, the name with U+FFFD.
    ASSERT_EQ(Items(Cell(d.List(), 0)).size(), 7u);
    // Both twins match, at items 4 and 5, and the first one is taken.
    EXPECT_EQ(Cell(d.List(), 0)->Popup()->GetValue(), 4);
    EXPECT_EQ(Cell(d.List(), 1)->Popup()->GetValue(), 3);  // the stored bytes match the device's
    EXPECT_EQ(Cell(d.List(), 3)->Popup()->GetValue(), 6);

    // On the screen the broken name reads as U+FFFD: the same ink as the device named that way.
    plat::Window* native = d.Window()->NativeWindow();
    const CRgn all(CLRect{0, 0, d.Bounds().Width(), d.Bounds().Height()});
    d.Invalidate(all, all);
    // Draws the invalidated dialog into the backing store now, so that the pixels can be read
    // below.
    native->Display();
    plat::DrawContext* store = native->BackingStore();
    // Reduces a popup to one flag per pixel, 1 where red, green and blue average below 128.
    // Comparing two such vectors compares the size and the shape of what is drawn, whatever the
    // position of the row.
    auto ink = [&](int32_t row) {
        LPopupList* popup = Cell(d.List(), row)->Popup();
        // The origin is relative to the window, which is how the backing store is addressed; the
        // bounds are added to it.
        const CLPoint o = popup->GetOriginIn(nullptr);
        const CLRect b = popup->Bounds();
        std::vector<uint8_t> px;
        for (int32_t y = o.y + b.top; y < o.y + b.bottom; ++y)
            for (int32_t x = o.x + b.left; x < o.x + b.right; ++x) {
                const uint32_t p = store->PixelAt(x, y);
                px.push_back(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 128);
            }
        return px;
    };
    const std::vector<uint8_t> broken = ink(1);
    // Two blank popups would also be equal, so there must be some ink, and row 0 with its other
    // name must differ.
    EXPECT_NE(std::count(broken.begin(), broken.end(), 1), 0);
    EXPECT_EQ(broken, ink(3));
    EXPECT_NE(broken, ink(0));

    // A choice stores the device's own name, which opening it looks for.
    Choose(Cell(d.List(), 2), 3);
    EXPECT_EQ(Str(d.List()->StoredName(2)), kBroken);
    // A stored name whose broken bytes a file replaced still finds the device.
    ASSERT_TRUE(synthetic->RemoveDevice(kShown));
    // Waits a bounded number of rounds until the popup has dropped from 7 items to 6.
    for (int i = 0; i < 50 && Items(Cell(d.List(), 3)).size() != 6; ++i) Pump();
    // With the exact match gone, the stored U+FFFD text is compared with the names as shown and
    // finds the broken device at item 3.
    EXPECT_EQ(Cell(d.List(), 3)->Popup()->GetValue(), 3);
}

TEST_F(CVDevDialogTest, PlacedAtTheStoredRectangleWhichItKeepsOnDestruction) {
    ASSERT_TRUE(resources.Ok());
    // Only the first rectangle is usable. The others are empty, have their right edge left of the
    // left one, or lie far off any screen, and the dialog must then choose a visible place itself.
    struct Case {
        CLRect stored;
        bool applied;
    } cases[] = {{{300, 200, 700, 500}, true},
                 {{0, 0, 0, 0}, false},
                 {{500, 200, 300, 100}, false},
                 {{-60000, -60000, -59000, -59500}, false}};
    for (const Case& c : cases) {
        // The preference holds unsigned words. Negative coordinates wrap here and come back
        // through the int32_t casts below.
        const uint32_t v[4] = {uint32_t(c.stored.left), uint32_t(c.stored.top), uint32_t(c.stored.right),
                               uint32_t(c.stored.bottom)};
        ASSERT_TRUE(prefs.RootRef().SetArray(nullptr, CAppPrefs::kPrefVideoDevRect, v, 4));
        CLRect content;
        {
            // The inner block matters: the rectangle is written when the dialog is destroyed, so
            // it can only be read after that.
            CVDevDialog d(&root, CVDevDialog::DefaultSpec(), &prefs, &registry);
            content = mgr.ContentRect(d.Window());
            if (c.applied) {
                EXPECT_EQ(content.left, c.stored.left);
                EXPECT_EQ(content.top, c.stored.top);
            } else {
                EXPECT_TRUE(CMonitorWin::IsOnScreen(content)) << c.stored.left;
            }
            EXPECT_GT(content.Width(), 0);
            EXPECT_GT(content.Height(), 0);
        }
        const auto* got = static_cast<const uint32_t*>(prefs.Root()->ArrayData(CAppPrefs::kPrefVideoDevRect));
        // Compared with where the window really was, so a refused rectangle must have been
        // replaced by the real one.
        EXPECT_EQ(int32_t(got[0]), content.left);
        EXPECT_EQ(int32_t(got[3]), content.bottom);
    }
}

TEST_F(CVDevDialogTest, InputSelectionAnswersTheCheckedRadio) {
    ASSERT_TRUE(resources.Ok());
    CVInSelDialog d(&root, nullptr, ModalSpec());
    EXPECT_EQ(d.Answer(), 0u);
    EXPECT_TRUE(d.Radio(0)->GetValue());
    EXPECT_EQ(Str(d.Radio(3)->GetTitle()), "Video input 4");
    for (int32_t slot : {2, 3, 0, 1}) {
        d.Check(slot);
        EXPECT_EQ(d.Answer(), uint32_t(slot));
    }
    // The loop before ended on slot 1, so an answer of 0 for -1 shows a real fallback and not an
    // unchanged choice.
    for (int32_t slot : {-1, 4, 99}) {
        d.Check(slot);
        EXPECT_EQ(d.Answer(), 0u) << slot;
    }
    // A click on a radio turns the others off.
    LHandler::Dispatch(LMessage(LStdCtl_Selected, d.Radio(2), d.Radio(2)));
    EXPECT_EQ(d.Answer(), 2u);
    EXPECT_FALSE(d.Radio(0)->GetValue());
    ExpectTidy(d, {d.OkButton(), d.CancelBtn(), d.Radio(0), d.Radio(1), d.Radio(2), d.Radio(3)});
}

}  // namespace
