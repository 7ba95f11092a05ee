/*
 * Drives the image parameter pane through its value text, its pop-up menu and file drops, then
 * checks the stored value, the slot text, the menu marks and the notes sent to the owner. The
 * fixture holds one pane wired to a recording Owner and to a document model with a fixed path. A
 * typical test sets a value, rebuilds the menu through Items or Item, chooses an entry and reads
 * back value and notes. The file and video choosers are static hooks, so lambdas stand in for the
 * dialogs and have to be removed again after use.
 */
#include <string>
#include <vector>

#include "Common/ObjC/CTextSlot.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LModalDialog.h"
#include "Lib3/LSources/Fs/LFsSpec.h"
#include "Orbilume/CSources/App/CInParamNote.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Editors/CInParamImage.h"
#include "Orbilume/CSources/Editors/CLayerFrm.h"
#include "Orbilume/CSources/Editors/CSrcRendrFrm.h"
#include "tests/support/ui/HeadlessDialogTest.h"

namespace {

// Records what the pane reports, in order: the new value text for a change, the word "reveal" for
// a reveal request. Tests compare the whole vector, so a doubled or stray note fails them too.
struct Owner : LHandler {
    std::vector<std::string> notes;
    LMessage Handle(const LMessage& msg) override {
        // The cast is unchecked: it relies on the sender of a change message being a CInParamNote.
        if (msg.Is(CInParamNote_Change))
            notes.push_back(static_cast<CInParamNote*>(msg.sender)->value.CStr());
        if (msg.Is(CInParamPane_image_Reveal)) notes.push_back("reveal");
        return LMessage();
    }
};

// A global because the chooser lambda that writes it captures nothing. 99 lies outside slots 0-3,
// so a chooser that never ran can't pass for a valid preselection.
uint32_t gPreselected = 99;

class CInParamImageTest : public dialogtest::HeadlessDialogTest {
protected:
    CInParamImageTest() {
        // Previews are a static switch, turned off before the pane is built and back on in the
        // destructor, so other tests see them enabled.
        CLayerFrm::SetPreviewsEnabled(false);
        model.SetDocumentPath(LFsSpec(LString("/shows/a/show.obm")));
        pane = new CInParamImage(&owner, &dialog, 7, LString("_protocolInput_Image"), &model);
        pane->SetBounds({0, 0, 400, 60});
    }
    ~CInParamImageTest() override {
        // Deleted in the destructor body, while the owner, dialog and model whose addresses the
        // pane was given still exist; members are destroyed only after this body.
        delete pane;
        // Clears hooks a test may have installed; they are static and would otherwise carry over
        // into the next test.
        CInParamImage::SetChooseFileFunction(nullptr);
        CInParamImage::SetChooseVideoFunction(nullptr);
        CLayerFrm::SetPreviewsEnabled(true);
    }
    // Item texts with "*" for marked ones and the command in brackets.
    std::vector<std::string> Items() {
        std::vector<std::string> out;
        // Rebuilt on each call, so the marks reflect the value set just before.
        LMenu* menu = pane->RebuildMenu();
        for (LMenuItem* i = menu->FirstItem(); i; i = menu->NextItem(i)) {
            if (!i->HasCommands()) {
                out.push_back(i->Submenu() ? "<sub>" : "-");
                continue;
            }
            // Every item of the pop-up can be chosen.
            EXPECT_TRUE(i->IsEnabled()) << i->GetFirstCommand().CStr();
            out.push_back(std::string(i->IsMarked() ? "*" : "") + i->GetFirstCommand().CStr());
        }
        return out;
    }
    // Returns the first top-level entry with the command, or null if there is none; submenus are
    // not searched. With a file value two entries carry CAppCmd_ImgFile, and this finds the upper
    // one, which shows the file name.
    LMenuItem* Item(const char* command) {
        LMenu* menu = pane->RebuildMenu();
        for (LMenuItem* i = menu->FirstItem(); i; i = menu->NextItem(i))
            if (i->HasCommand(command)) return i;
        return nullptr;
    }

    CAppPrefs prefs;
    CDocModelHolder model;
    Owner owner;
    LModalDialog dialog{&root, nullptr};
    CInParamImage* pane = nullptr;
};

TEST_F(CInParamImageTest, ClassifiesValuesAndMarksTheCurrentSource) {
    ASSERT_TRUE(resources.Ok());
    struct {
        const char* value;
        CInParamImage::Source source;
        uint32_t device;
        const char* marked;
    } const rows[] = {
        {"", CInParamImage::Source::kNone, 0, "CAppCmd_ImgNone"},
        {".colorfill", CInParamImage::Source::kColor, 0, "CAppCmd_ImgColor"},
        {".localtap", CInParamImage::Source::kTap, 0, "CAppCmd_ImgTap"},
        {".mixbuffer", CInParamImage::Source::kMixBuffer, 0, "CAppCmd_ImgMixBuf"},
        {".videoinput2", CInParamImage::Source::kVideo, 2, "CAppCmd_ImgVideo"},
        {".videoinput9", CInParamImage::Source::kVideo, 0, "CAppCmd_ImgVideo"},
        {".videoinput-1", CInParamImage::Source::kVideo, 0, "CAppCmd_ImgVideo"},
        {".videoinputx", CInParamImage::Source::kVideo, 0, "CAppCmd_ImgVideo"},
        {"pics/a.png", CInParamImage::Source::kFile, 0, "CAppCmd_ImgFile"},
    };
    for (const auto& r : rows) {
        // Starts at 77 so that the expected 0 proves Classify writes the device for non-video
        // values as well. A video number that is out of range or unreadable (9, -1, x) still
        // classifies as video, with device 0.
        uint32_t device = 77;
        EXPECT_EQ(CInParamImage::Classify(LString(r.value), &device), r.source) << r.value;
        EXPECT_EQ(device, r.device) << r.value;
        pane->SetValueText(LString(r.value));
        std::vector<std::string> marked;
        for (const std::string& s : Items())
            if (s[0] == '*') marked.push_back(s.substr(1));
        // Comparing with a one-element vector also requires that exactly one entry is marked.
        EXPECT_EQ(marked, std::vector<std::string>{r.marked}) << r.value;
    }
}

TEST_F(CInParamImageTest, FileValueListsItsNameAndRevealFirst) {
    ASSERT_TRUE(resources.Ok());
    pane->SetValueText(LString("pics/a.png"));
    EXPECT_STREQ(pane->Slot()->Text().CStr(), "a.png");
    const std::vector<std::string> items = Items();
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0], "CAppCmd_ImgFile");
    EXPECT_EQ(items[1], "CAppCmd_ImgReveal");
    EXPECT_EQ(items[2], "-");
    EXPECT_STREQ(Item("CAppCmd_ImgFile")->Text().CStr(), "a.png");
    // The mark is on Image File…, further down.
    LMenu* menu = pane->RebuildMenu();
    // Ends up as the last marked entry. It has the same command as the first entry, so the two are
    // told apart by pointer.
    const LMenuItem* marked = nullptr;
    for (LMenuItem* i = menu->FirstItem(); i; i = menu->NextItem(i))
        if (i->IsMarked()) marked = i;
    ASSERT_NE(marked, nullptr);
    EXPECT_NE(marked, menu->FirstItem());
    EXPECT_TRUE(marked->HasCommand("CAppCmd_ImgFile"));
    EXPECT_TRUE(pane->Choose(Item("CAppCmd_ImgReveal")));
    EXPECT_EQ(owner.notes, std::vector<std::string>{"reveal"});
    // Without a file, no reveal.
    pane->SetValueText(LString(".colorfill"));
    EXPECT_EQ(Item("CAppCmd_ImgReveal"), nullptr);
}

TEST_F(CInParamImageTest, ChoicesSetValuesAndNotify) {
    ASSERT_TRUE(resources.Ok());
    const char* const rows[][2] = {{"CAppCmd_ImgColor", ".colorfill"},
                                   {"CAppCmd_ImgTap", ".localtap"},
                                   {"CAppCmd_ImgMixBuf", ".mixbuffer"},
                                   {"CAppCmd_ImgNone", ""}};
    for (const auto& r : rows) {
        owner.notes.clear();
        // Each row differs from the value left by the row before, so each choice is a real change
        // and must give exactly one note. Choosing none still sends a note, with empty text.
        EXPECT_TRUE(pane->Choose(Item(r[0])));
        EXPECT_STREQ(pane->GetValueText().CStr(), r[1]);
        EXPECT_EQ(owner.notes, std::vector<std::string>{r[1]});
    }
    // A dropped or chosen file is stored in the document's stored-path form.
    const LFsSpec file(LString("/shows/a/pics/b.png"));
    owner.notes.clear();
    pane->DropFile(file);
    // Compared with the model's own result, so the test doesn't depend on how a stored path is
    // written.
    EXPECT_STREQ(pane->GetValueText().CStr(), model.MakeStoredPath(file).CStr());
    EXPECT_EQ(owner.notes.size(), 1u);
    CInParamImage::SetChooseFileFunction([](const LFsSpec&, LFsSpec&) { return false; });
    owner.notes.clear();
    // True means the command was handled, not that a value was set: the chooser returns false here
    // and no note follows.
    EXPECT_TRUE(pane->Choose(Item("CAppCmd_ImgFile")));
    EXPECT_TRUE(owner.notes.empty());  // cancelled
}

TEST_F(CInParamImageTest, VideoInputPreselectsItsSlotAndShowsItCountedFromOne) {
    ASSERT_TRUE(resources.Ok());
    pane->SetValueText(LString(".videoinput2"));
    // Stored slots count from zero and shown ones from one, so slot 2 must appear as 3 in both the
    // pane's slot and the menu entry.
    EXPECT_NE(std::string(pane->Slot()->Text().CStr()).find('3'), std::string::npos);
    LMenuItem* video = Item("CAppCmd_ImgVideo");
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(video->IsMarked());
    EXPECT_NE(std::string(video->Text().CStr()).find('3'), std::string::npos);
    CInParamImage::SetChooseVideoFunction([](uint32_t pre, uint32_t& chosen) {
        gPreselected = pre;
        chosen = 1;
        return true;
    });
    EXPECT_TRUE(pane->Choose(video));
    EXPECT_EQ(gPreselected, 2u);
    // The chosen slot goes into the value unshifted: chosen = 1 gives .videoinput1.
    EXPECT_STREQ(pane->GetValueText().CStr(), ".videoinput1");
    pane->SetValueText(LString(".videoinput12"));
    EXPECT_TRUE(pane->Choose(Item("CAppCmd_ImgVideo")));
    EXPECT_EQ(gPreselected, 0u);  // out of 0-3: slot 0
}

TEST_F(CInParamImageTest, FilterItemsGoToTheChainFrame) {
    ASSERT_TRUE(resources.Ok());
    EXPECT_EQ(pane->Chain()->Flag(), 0);
    // The fixture's destructor resets only the CInParamImage choosers, so this one is cleared by
    // hand below.
    CSrcRendrFrm::SetChooseFileFunction([](const LFsSpec&, LFsSpec&) { return false; });
    EXPECT_TRUE(pane->Choose(Item("CAppCmd_LoadFilter")));
    CSrcRendrFrm::SetChooseFileFunction(nullptr);
    EXPECT_TRUE(owner.notes.empty());
}

}  // namespace
