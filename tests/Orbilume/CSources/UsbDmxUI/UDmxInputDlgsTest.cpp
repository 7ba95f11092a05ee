/*
 * Runs the DMX input commands without a user and checks what they leave in the preferences, the
 * hub and the input callbacks. The fixture installs Drive as the dialog runner, so a command's
 * dialog goes to the test's gDrive hook and the command then gets gAnswer as the reply. Both are
 * globals that a test sets before it calls a command.
 */
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Orbilume/CSources/App/InputDialogs.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/UsbDmxUI/CDmxIoDlg.h"
#include "Orbilume/CSources/UsbDmxUI/UDmxInputDlgs.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

// What the test does with the dialog the command made before answering.
void (*gDrive)(LModalDialog* d) = nullptr;
// In these tests an answer of 1 makes a command return true and 2 makes it return false.
uint32_t gAnswer = 1;

uint32_t Drive(LModalDialog* d) {
    if (gDrive) gDrive(d);
    return gAnswer;
}

class UDmxInputDlgsTest : public dialogtest::HeadlessDialogTest {
protected:
    UDmxInputDlgsTest() { inputdialogs::SetRunner(&Drive); }
    // The globals outlive a test, so they go back to their defaults here; the dead zone test, for
    // one, ends with the answer at 2.
    ~UDmxInputDlgsTest() override {
        inputdialogs::SetRunner(nullptr);
        gDrive = nullptr;
        gAnswer = 1;
    }
};

}  // namespace

TEST_F(UDmxInputDlgsTest, DeadZoneSetsTheHubThreshold) {
    ASSERT_TRUE(resources.Ok());
    CAppPrefs prefs;
    CCtlInHub hub;
    prefs.Root()->Slot(CAppPrefs::kPrefDmxThreshold).u32 = 20;
    gDrive = [](LModalDialog* d) {
        auto* z = static_cast<CDeadZoneDlg*>(d);
        EXPECT_EQ(z->Percent(), 20u);
        z->SetPercent(50);
    };
    ASSERT_TRUE(UDmxInputDlgs::DeadZone(&root, prefs.RootRef(), &hub));
    EXPECT_EQ(prefs.Root()->GetUInt(CAppPrefs::kPrefDmxThreshold), 50u);
    // The preference keeps the percentage while the hub holds a converted level: 50 percent
    // arrives as 128.
    EXPECT_EQ(hub.DmxThreshold(), 128);
    gAnswer = 2;
    // The dialog is set to 90 and then cancelled, so the hub must still hold the 128 of the
    // accepted run.
    gDrive = [](LModalDialog* d) { static_cast<CDeadZoneDlg*>(d)->SetPercent(90); };
    EXPECT_FALSE(UDmxInputDlgs::DeadZone(&root, prefs.RootRef(), &hub));
    EXPECT_EQ(hub.DmxThreshold(), 128);
}

struct Calls {
    int released = 0;
    int opened = 0;
    bool openResult = true;
};
int gBeeps = 0;

TEST_F(UDmxInputDlgsTest, DmxInterfaceStoresTheKeyOrSwitchesInputOff) {
    ASSERT_TRUE(resources.Ok());
    CAppPrefs prefs;
    CRecordRef pref = prefs.RootRef();
    Calls calls;
    UDmxInputDlgs::DmxInput input;
    input.context = &calls;
    input.release = [](void* c) { ++static_cast<Calls*>(c)->released; };
    input.open = [](void* c) {
        ++static_cast<Calls*>(c)->opened;
        return static_cast<Calls*>(c)->openResult;
    };
    input.beep = [] { ++gBeeps; };
    (void)pref.SetString(nullptr, CAppPrefs::kPrefUsbDmxKey, LString("B2"));
    gDrive = [](LModalDialog* d) {
        auto* io = static_cast<CDmxIoDlg*>(d);
        // Popup values count from 0: the stored B2 is entry 1 of the three, and choosing 2 stores
        // C3.
        EXPECT_EQ(io->KeyPopup()->GetValue(), 1);
        io->KeyPopup()->SetValue(2);
    };
    ASSERT_TRUE(UDmxInputDlgs::DmxInterface(&root, pref, {"A1", "B2", "C3"}, input));
    EXPECT_STREQ(prefs.Root()->GetString(CAppPrefs::kPrefUsbDmxKey).CStr(), "C3");
    EXPECT_EQ(prefs.Root()->GetByte(CAppPrefs::kPrefUsbDmxOn), 1);
    EXPECT_EQ(calls.released, 1);
    EXPECT_EQ(calls.opened, 1);
    EXPECT_EQ(gBeeps, 0);
    // Opening fails: a beep.
    calls.openResult = false;
    // The dialog is now answered as it opens. The stored C3 is not in the new list, and the run
    // leaves A1 as the key, which the last checks rely on.
    gDrive = nullptr;
    ASSERT_TRUE(UDmxInputDlgs::DmxInterface(&root, pref, {"A1"}, input));
    EXPECT_EQ(gBeeps, 1);
    // No interfaces: OK is disabled; Cancel switches the input off and keeps the key.
    gDrive = [](LModalDialog* d) {
        EXPECT_FALSE(static_cast<CDmxIoDlg*>(d)->OkButton()->State() & LPane::kEnabled);
    };
    gAnswer = 2;
    EXPECT_FALSE(UDmxInputDlgs::DmxInterface(&root, pref, {}, input));
    EXPECT_EQ(prefs.Root()->GetByte(CAppPrefs::kPrefUsbDmxOn), 0);
    EXPECT_STREQ(prefs.Root()->GetString(CAppPrefs::kPrefUsbDmxKey).CStr(), "A1");
    // Every run released the input once, the cancelled one included. Only the two accepted runs
    // tried to open it, and the failed attempt counts too.
    EXPECT_EQ(calls.released, 3);
    EXPECT_EQ(calls.opened, 2);
}
