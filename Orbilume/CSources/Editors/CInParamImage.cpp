/*
 * Runs the pane of an image input, whose whole state is one text value naming the source. Classify
 * decodes that text, and both the pop-up's title and the marked menu item are worked out from it
 * afresh, so nothing else has to be kept in step. A click builds a menu for the current value,
 * readies it and passes the picked item to Choose, which stores a new value and notifies the
 * owner, or leaves the item to the unit chain. Files from the open panel and from a drop meet in
 * DropFile. The chooser hooks and the source menu are shared by all panes.
 */
#include "Orbilume/CSources/Editors/CInParamImage.h"

#include <cstdlib>
#include <string>

#include "Common/ObjC/CFileDialog.h"
#include "Common/ObjC/CTextSlot.h"
#include "Common/OpenGL/CObSampleDC.h"
#include "Common/OpenGL/COpenGLView.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LLayoutDesc.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/Fs/LFsSpec.h"
#include "Lib3/LSources/Mac/CDragScrap.h"
#include "Lib3/LSources/Mac/CDropTargetHelper.h"
#include "Lib3/LSources/Mac/LDrop.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Editors/CInCtlFrm.h"
#include "Orbilume/CSources/Editors/CLayerFrm.h"
#include "Orbilume/CSources/Editors/CSrcRendrFrm.h"
#include "Orbilume/CSources/Engine/CCompoRepository.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"

namespace {

// Names both the layout and a string list. String 0 is the text of the reveal item, string 1 the
// video title holding "%0".
constexpr const char* kInParamImageName = "INPRMIMAGE";

// Writes chosen only after the dialog was confirmed, and still returns false when the confirmed
// spec is empty, so a true result comes with a usable file.
bool RunFilePanel(const LFsSpec& start, LFsSpec& chosen) {
    COpenFileDialog dialog;
    if (!start.IsEmpty()) dialog.SetStartSpec(start);
    dialog.Run(0);
    if (!dialog.WasConfirmed()) return false;
    chosen = dialog.GetChosenSpec();
    return !chosen.IsEmpty();
}

// Never null, because the setter falls back to RunFilePanel; Choose calls it without a test. The
// video hook may be null and is tested there.
CInParamImage::ChooseFileFunction gChooseFile = RunFilePanel;
CInParamImage::ChooseVideoFunction gChooseVideo = nullptr;

// A source with a fixed value text. The table is read in three directions: value to source in
// Classify, source to command in CommandOf, and command to value in Choose.
struct Special {
    const char* value;
    CInParamImage::Source source;
    const char* command;
};
const Special kSpecials[] = {
    {".colorfill", CInParamImage::Source::kColor, "CAppCmd_ImgColor"},
    {".localtap", CInParamImage::Source::kTap, "CAppCmd_ImgTap"},
    {".mixbuffer", CInParamImage::Source::kMixBuffer, "CAppCmd_ImgMixBuf"},
};

// Gives the menu command that stands for a source, by which its item is found for the title and
// the mark. Sources with a fixed value come from the table; one without a row gives an empty
// string.
const char* CommandOf(CInParamImage::Source s) {
    switch (s) {
        case CInParamImage::Source::kNone:
            return "CAppCmd_ImgNone";
        case CInParamImage::Source::kFile:
            return "CAppCmd_ImgFile";
        case CInParamImage::Source::kVideo:
            return "CAppCmd_ImgVideo";
        default:
            break;
    }
    for (const Special& sp : kSpecials)
        if (sp.source == s) return sp.command;
    return "";
}

// The shared "IMAGESRC" menu: the source items and the repository's compositions.
LMenu* SharedMenu() {
    // Built on first use and kept until the process ends. Panes copy its items and do not change
    // it, so one pane's marks and texts cannot show up in another's menu.
    static LMenu* menu = nullptr;
    static LMenu* compositions = nullptr;
    static uint64_t generation = 0;
    if (!menu) {
        menu = new LMenu(nullptr, SRsrcRequest("IMAGESRC"));
        const uint32_t last = menu->ItemCount();
        // The last item becomes the parent of the compositions only if it has no command of its
        // own; otherwise the menu stays without them.
        if (last > 0 && !menu->ItemAt(last - 1)->HasCommands()) compositions = menu->MakeSubmenu(last - 1);
        // A start value the repository is not expected to report, so the check below fills the
        // submenu the first time.
        generation = ~uint64_t{0};
    }
    // Filled again when the repository changed.
    const CCompoRepository* repository = CCompoRepository::Global();
    if (compositions && repository && repository->Generation() != generation) {
        repository->FillMenu(compositions, 0);
        generation = repository->Generation();
    }
    return menu;
}

// A null command leaves the item without text or command, which is how separators are made here.
// An empty command still sets the text, as the parent of a submenu needs.
LMenuItem* AddItem(LMenu* menu, const LString& text, const char* command) {
    auto* item = new LMenuItem(menu);
    if (command) {
        item->SetTexts(text);
        item->SetCommand(command);
    }
    menu->AppendItem(item);
    return item;
}

}  // namespace

// Null brings back the standard open panel.
void CInParamImage::SetChooseFileFunction(ChooseFileFunction f) {
    gChooseFile = f ? f : RunFilePanel;
}

// Null removes the dialog; choosing the video item then leaves the value as it is.
void CInParamImage::SetChooseVideoFunction(ChooseVideoFunction f) {
    gChooseVideo = f;
}

CInParamImage::CInParamImage(LHandler* upper, LPane* owner, uint32_t unitId, const LString& key,
                             CDocModelHolder* model)
    : CInParamPane(upper, owner, unitId, key, false, true), fModel(model) {
    PLAT_DCHECK_MAIN_THREAD();
    // Panes in layout order after the label and the editor: 3 pop-up, 4 chain, 5 preview (last: it
    // may be missing).
    fSlot = new CTextSlot(this, 0);
    // The base class sizes and disables whatever fControl points to, so SetDisabled reaches the
    // pop-up but not the chain.
    fControl = fSlot;
    fChain = new CSrcRendrFrm(this, this, model, 0);
    if (CLayerFrm::PreviewsEnabled()) {
        // The preview's context needs a window. Without one, or with previews off, fSample and
        // fPreview both stay null and PreviewTarget returns null.
        if (plat::Window* window = GetWindow()) {
            fSample = new CObSampleDC(upper, window);
            fPreview = new COpenGLView(this, &fSample->context());
        }
    }
    // Comes after the child panes are made, since the layout refers to them by their order.
    UseLayout(kInParamImageName);
    if (GetWindow()) fDrop = std::make_unique<CDropTargetHelper>(this);
}

COpenGLContext_Cca* CInParamImage::PreviewTarget() {
    return fSample ? &fSample->context() : nullptr;
}

// The preview was built on the context inside fSample, so it has to go before fSample. Either may
// be null, which delete accepts.
CInParamImage::~CInParamImage() {
    fDrop.reset();
    delete fPreview;
    delete fSample;
}

// Tests run from exact to general: empty, the fixed texts, the video prefix, and anything left is
// a file path. So ".colorfill" is a colour, but ".colorfill2" counts as a file.
CInParamImage::Source CInParamImage::Classify(const LString& value, uint32_t* device) {
    if (device) *device = 0;
    const std::string v = value.CStr();
    if (v.empty()) return Source::kNone;
    for (const Special& sp : kSpecials)
        if (v == sp.value) return sp.source;
    static const std::string kVideo = ".videoinput";
    if (v.compare(0, kVideo.size(), kVideo) == 0) {
        const std::string digits = v.substr(kVideo.size());
        char* end = nullptr;
        const long n = std::strtol(digits.c_str(), &end, 10);
        // The whole rest must be a number: ".videoinput2" gives device 2, while ".videoinput",
        // ".videoinput2x" and ".videoinput7" remain video inputs with device 0.
        const bool number = !digits.empty() && end && *end == 0;
        if (device) *device = number && n >= 0 && n <= 3 ? uint32_t(n) : 0;
        return Source::kVideo;
    }
    return Source::kFile;
}

LString CInParamImage::SourceTitle(const LString& value) const {
    uint32_t device = 0;
    const Source s = Classify(value, &device);
    if (s == Source::kFile) {
        const LFsSpec spec = fModel ? fModel->ResolveStoredPath(value) : LFsSpec(value);
        const LString name = spec.IsEmpty() ? LString() : spec.name();
        if (!name.IsEmpty()) return name;
        const std::string v = value.CStr();
        // Without a usable name from the spec, the text after the last slash is shown: "a/b/c.png"
        // gives "c.png", and a value without a slash is shown whole.
        const size_t slash = v.find_last_of('/');
        return LString(slash == std::string::npos ? v.c_str() : v.c_str() + slash + 1);
    }
    if (s == Source::kVideo) {
        const LStrListRsrcH strings{SRsrcRequest(kInParamImageName)};
        std::string t = strings.GetString(1).CStr();
        const size_t at = t.find("%0");
        // Devices count from 0 in the value and from 1 on screen, so ".videoinput2" reads as input
        // 3.
        if (at != std::string::npos) t.replace(at, 2, std::to_string(device + 1));
        return LString(t.c_str());
    }
    if (s == Source::kNone && !fMissingSource.IsEmpty()) return fMissingSource;
    const char* command = CommandOf(s);
    // The remaining titles are the texts of the shared menu's items, found by command, so the slot
    // and the menu use the same wording.
    LMenu* shared = SharedMenu();
    for (LMenuItem* i = shared->FirstItem(); i; i = shared->NextItem(i))
        if (i->HasCommand(command)) return i->Text();
    return LString();
}

// The returned menu belongs to the pane and lasts until the next build.
LMenu* CInParamImage::RebuildMenu() {
    LMenu* menu = BuildMenu();
    menu->ResetItemStates();
    ReadyMenu(*menu);
    return menu;
}

LMenu* CInParamImage::BuildMenu() {
    // Frees the previous menu, so item pointers taken from it are invalid from here on.
    fMenu = std::make_unique<LMenu>(nullptr, LString());
    LMenu* menu = fMenu.get();
    const Source s = Classify(fValue, nullptr);
    // A file value puts its name, the reveal item and a separator ahead of the source items.
    if (s == Source::kFile) {
        AddItem(menu, SourceTitle(fValue), "CAppCmd_ImgFile");
        const LStrListRsrcH strings{SRsrcRequest(kInParamImageName)};
        AddItem(menu, strings.GetString(0), "CAppCmd_ImgReveal");
        AddItem(menu, LString(), nullptr);
    }
    LMenu* shared = SharedMenu();
    for (LMenuItem* i = shared->FirstItem(); i; i = shared->NextItem(i)) {
        if (!i->HasCommands() && !i->Submenu()) {
            AddItem(menu, LString(), nullptr);
            continue;
        }
        if (i->Submenu()) {
            AddItem(menu, i->Text(), "");
            if (LMenu* sub = menu->MakeSubmenu(menu->ItemCount() - 1)) {
                // Entries with a command are all given the same one, whatever they carried; Choose
                // does not know it and passes them to the chain, which has the item itself to tell
                // them apart.
                for (LMenuItem* e = i->Submenu()->FirstItem(); e; e = i->Submenu()->NextItem(e))
                    AddItem(sub, e->Text(), e->HasCommands() ? "CAppCmd_AddCompo" : nullptr);
            }
            continue;
        }
        AddItem(menu, i->Text(), i->GetFirstCommand().CStr());
    }
    return menu;
}

void CInParamImage::ReadyMenu(LMenu& menu) const {
    // Every source can be chosen, and so can a filter or a composition for the chain.
    menu.EnableAllItems();
    uint32_t device = 0;
    const Source s = Classify(fValue, &device);
    const char* current = CommandOf(s);
    // A file is marked at Image File…, not at its own name's item at the top.
    LMenuItem* first = menu.FirstItem();
    // The name item at the top carries the same command as Image File, so the search has to start
    // one item later or it would mark the name.
    if (s == Source::kFile && first) first = menu.NextItem(first);
    bool marked = false;
    for (LMenuItem* i = first; i && !marked; i = menu.NextItem(i)) {
        if (!i->HasCommand(current)) continue;
        i->SetMarked(true);
        if (s == Source::kVideo) i->SetText(SourceTitle(fValue));
        marked = true;
    }
}

// The order matters: NotifyChange reads the value back through GetValueText, so it must be stored
// first. SetValueText alone tells nobody, which lets an owner show a value without getting a
// change note.
void CInParamImage::SetAndNotify(const LString& value) {
    SetValueText(value);
    NotifyChange();
}

bool CInParamImage::Choose(const LMenuItem* item) {
    // Null means the menu closed without a choice.
    if (!item) return false;
    uint32_t device = 0;
    const Source s = Classify(fValue, &device);
    if (item->HasCommand("CAppCmd_ImgFile")) {
        // The panel starts at the current file when there is one and a model to resolve it;
        // otherwise the start spec is empty and is not passed to the dialog.
        const LFsSpec start = s == Source::kFile && fModel ? fModel->ResolveStoredPath(fValue) : LFsSpec();
        LFsSpec chosen;
        // A cancelled panel keeps the old value, yet the item counts as handled.
        if (gChooseFile(start, chosen)) DropFile(chosen);
        return true;
    }
    for (const Special& sp : kSpecials)
        if (item->HasCommand(sp.command)) {
            SetAndNotify(LString(sp.value));
            return true;
        }
    if (item->HasCommand("CAppCmd_ImgVideo")) {
        uint32_t chosen = 0;
        // The current device is preselected, or 0 when the value is no video input. A chosen 1 is
        // stored as ".videoinput1" and shown as input 2.
        if (gChooseVideo && gChooseVideo(s == Source::kVideo ? device : 0, chosen))
            SetAndNotify(LString((".videoinput" + std::to_string(chosen)).c_str()));
        return true;
    }
    if (item->HasCommand("CAppCmd_ImgNone")) {
        SetAndNotify(LString());
        return true;
    }
    if (item->HasCommand("CAppCmd_ImgReveal")) {
        Dispatch(LMessage(CInParamPane_image_Reveal, this, Upper()));
        return true;
    }
    return fChain->MenuCommand(item);
}

// Without a model the file's plain text is stored, matching SourceTitle, which then reads the
// value as a path directly.
void CInParamImage::DropFile(const LFsSpec& file) {
    if (file.IsEmpty()) return;
    SetAndNotify(fModel ? fModel->MakeStoredPath(file) : file.GetText());
}

LString CInParamImage::GetValueText() {
    return fValue;
}

void CInParamImage::SetValueText(const LString& text) {
    fValue = text;
    (void)fSlot->SetText(SourceTitle(text));
}

void CInParamImage::SetMissingSource(const LString& name) {
    if (fMissingSource == name) return;
    fMissingSource = name;
    (void)fSlot->SetText(SourceTitle(fValue));
}

// The height is 0 while the editor is hidden, so the chain moves up against the controls.
void CInParamImage::DescriptionPrefer(LDrawContext& ctx, LLayoutDesc& desc) {
    CInParamPane::DescriptionPrefer(ctx, desc);
    CInCtlFrm* editor = ControlEditor();
    desc.DefineVariable(LString("ctlhi"), ShowControls() && editor ? editor->PreferredHeight(ctx, 0) : 0);
}

LMessage CInParamImage::Handle(const LMessage& msg) {
    if (msg.Is(CTextSlot_Click) && msg.sender == fSlot) {
        // The pane can be deleted while the menu is open. The chosen item belongs to fMenu and
        // would be gone too, so it is not touched in that case.
        LHandlerWatch self(this);
        LMenuItem* chosen =
            LMenu::PopUp(this, BuildMenu(), LMenu::Readying::By([this](LMenu& m) { ReadyMenu(m); }));
        if (!self.IsGone()) (void)Choose(chosen);
        return LMessage();
    }
    if (msg.Is(COpenGLView_Update) && fPreview && msg.sender == fPreview) {
        Dispatch(LMessage(CInParamPane_image_Update, this, Upper()));
        return LMessage();
    }
    if (fDrop) {
        switch (fDrop->Dispatch(msg)) {
            case CDropTargetHelper::kSense:
                return LMessage();
            case CDropTargetHelper::kEnter:
            case CDropTargetHelper::kDrag:
                // Copy feedback is given only for a drag that holds files; other drags are
                // consumed without it.
                if (CDropFiles(fDrop->Drop()).HasFiles()) fDrop->SetFeedback(LDrop::kCopy);
                return LMessage();
            case CDropTargetHelper::kLeave:
                return LMessage();
            case CDropTargetHelper::kDrop: {
                std::string path;
                // Takes the first file of the drop and ignores the others.
                if (CDropFiles(fDrop->Drop()).GetPath(0, &path)) {
                    DropFile(LFsSpec(LString(path.c_str())));
                    fDrop->SetFeedback(LDrop::kCopy);
                }
                return LMessage();
            }
            // Messages the drop helper does not claim go on to the base class.
            default:
                break;
        }
    }
    return CInParamPane::Handle(msg);
}
