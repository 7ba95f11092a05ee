/*
 * Shows the form server's settings in a modal dialog and builds new settings from its controls.
 * The constructor makes the panes, loads their titles and layout, and fills in defaults; Load then
 * replaces these with the caller's settings, and Settings starts from that loaded copy and
 * overwrites what the controls cover. Dropped and chosen folders both pass through DropFolder.
 * Handle ties the drop pane, the password field with its check box, and the two root buttons
 * together.
 */
#include "Orbilume/CSources/HttpUI/CFormServerDlg.h"

#include <sys/stat.h>

#include <cmath>
#include <vector>

#include "Common/ObjC/CFileDialog.h"
#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CNumVol.h"
#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LStdCheck.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Lib3/LSources/Mac/LDrop.h"
#include "Lib3/LSources/Mac/LDropPane.h"
#include "Orbilume/CSources/HttpUI/CPassField.h"
#include "Platform/AppKit/Pasteboard.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"

namespace {

constexpr const char* kName = "FORMSVRDLG";
// Indexes into the string list. Titles of the flag boxes are found as kFirstFlag + i, so the eight
// of them take 7 to 14 and kOkTitle must follow at 15.
enum : uint32_t {
    kTitle = 0,
    kPortLabel = 1,
    kRootLabel = 2,
    kChooseTitle = 3,
    kShowTitle = 4,
    kPassLabel = 5,
    kMonszLabel = 6,
    kFirstFlag = 7,  // "opensame", then the seven page flags
    kOkTitle = 15,
    kCancelTitle = 16,
    kContentLabel = 17,
    kNoPassTitle = 18,
    kHostsLabel = 19,
    kHostsNote = 20
};

// Pairs each check box with its settings member by index. The order must match the flag titles in
// the string list and the order documented at FlagBox, or a box would change another setting.
bool FormServerSettings::*const kFlagMembers[CFormServerDlg::kFlagCount] = {
    &FormServerSettings::opensame, &FormServerSettings::monimg, &FormServerSettings::valnum,
    &FormServerSettings::valsld,   &FormServerSettings::upld,   &FormServerSettings::uplddel,
    &FormServerSettings::upldsel,  &FormServerSettings::gohome};

std::string Text(const LEditText* field) {
    const LString t = field->GetText();
    return std::string(t.CStr(), t.Length());
}

}  // namespace

LFrameSpec CFormServerDlg::ModalSpec() {
    return LFrameSpec(LFrameSpec::kModal, CMacWindowKindH(new CMacWinKind(0)));
}

CFormServerDlg::CFormServerDlg(LHandler* upper, LPane* owner, const LFrameSpec& spec)
    : LModalDialog(upper, owner, spec) {
    PLAT_DCHECK_MAIN_THREAD();
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    // Children in layout order: panes 1..26.
    auto* portLabel = new LTextPane(this, 0);
    fPort = new CNumVol(this, 0, 0);
    auto* rootLabel = new LTextPane(this, 0);
    fDrop = new LDropPane(this, 0);
    fRoot = new LEditText(this, LEditText::kSingleLine, 0);
    fChooseButton = new LStdButton(this, LStdCtlSpec());
    fShow = new LStdButton(this, LStdCtlSpec());
    auto* passLabel = new LTextPane(this, 0);
    fPass = new CPassField(this);
    auto* monszLabel = new LTextPane(this, 0);
    fMonsz = new CNumVol(this, 0, 0);
    // The first flag box is pane 12 and the content label pane 13; flags 1 to 7 follow as panes 14
    // to 20. Making a pane earlier or later shifts the numbers the layout relies on.
    fFlags[0] = new LStdCheck(this, LStdCtlSpec());
    auto* contentLabel = new LTextPane(this, 0);
    for (uint32_t i = 1; i < kFlagCount; ++i) fFlags[i] = new LStdCheck(this, LStdCtlSpec());
    auto* ok = new LStdButton(this, LStdCtlSpec());
    auto* cancel = new LStdButton(this, LStdCtlSpec());
    fNoPass = new LStdCheck(this, LStdCtlSpec());
    auto* hostsLabel = new LTextPane(this, 0);
    fHosts = new LEditText(this, LEditText::kSingleLine, 0);
    auto* hostsNote = new LTextPane(this, 2);  // wrapped

    SetWindowTitle(strings.GetString(kTitle));
    portLabel->SetText(strings.GetString(kPortLabel));
    rootLabel->SetText(strings.GetString(kRootLabel));
    passLabel->SetText(strings.GetString(kPassLabel));
    monszLabel->SetText(strings.GetString(kMonszLabel));
    contentLabel->SetText(strings.GetString(kContentLabel));
    fChooseButton->SetTitle(strings.GetString(kChooseTitle));
    fShow->SetTitle(strings.GetString(kShowTitle));
    for (uint32_t i = 0; i < kFlagCount; ++i) fFlags[i]->SetTitle(strings.GetString(kFirstFlag + i));
    fNoPass->SetTitle(strings.GetString(kNoPassTitle));
    hostsLabel->SetText(strings.GetString(kHostsLabel));
    hostsNote->SetText(strings.GetString(kHostsNote));
    ok->SetTitle(strings.GetString(kOkTitle));
    cancel->SetTitle(strings.GetString(kCancelTitle));
    // Settings repeats these limits when it reads the fields, so a changed range has to be changed
    // there as well.
    fPort->SetRange(1, 65535, 1);
    fMonsz->SetRange(32, 512, 1);
    SetDefaultButton(ok);
    SetCancelButton(cancel);

    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
    // Gives the controls and fLoaded a defined state even if the caller never calls Load.
    Load(FormServerSettings());
}

void CFormServerDlg::Load(const FormServerSettings& settings) {
    fLoaded = settings;
    fPort->SetValue(float(settings.port));
    fRoot->SetText(LString(settings.Root().c_str()));
    // The stored password is not put back in the field. It starts empty, which Settings reads as
    // unchanged, and the placeholder tells the user that a password exists.
    fPass->SetTextByProgram(LString(""));
    fPass->SetHasPassword(FormPassword::IsSet(settings.pass));
    fNoPass->SetValue(FormPassword::IsSet(settings.pass) ? 0 : 1);
    fMonsz->SetValue(float(settings.monsz));
    fHosts->SetText(LString(settings.hosts.c_str()));
    for (uint32_t i = 0; i < kFlagCount; ++i) fFlags[i]->SetValue(settings.*kFlagMembers[i] ? 1 : 0);
}

FormServerSettings CFormServerDlg::Settings() const {
    // Starting from the loaded copy keeps the stored password when nothing was typed, along with
    // members that no control shows.
    FormServerSettings s = fLoaded;
    // The value is limited before the narrowing cast, so it cannot wrap: 70000 becomes 65535, not
    // 4464. Fractions round to the nearest whole, so 8080.6 gives 8081, and fmax turns a NaN into
    // the lower limit.
    s.port = uint16_t(std::lround(std::fmin(std::fmax(fPort->GetValue(), 1.0f), 65535.0f)));
    s.monsz = uint32_t(std::lround(std::fmin(std::fmax(fMonsz->GetValue(), 32.0f), 512.0f)));
    const std::string root = Text(fRoot);
    // The default path is kept as an empty root instead of being spelled out; Load shows it
    // through Root().
    s.root = root == FormServerSettings::DefaultRoot() ? std::string() : root;
    const std::string typed = Text(fPass);
    // The check box wins over typed text. Otherwise the text goes through FormPassword::Store, so
    // the settings hold what that returns and not the typed password.
    if (fNoPass->GetValue())
        s.pass.clear();
    else if (!typed.empty())
        s.pass = FormPassword::Store(typed);
    for (uint32_t i = 0; i < kFlagCount; ++i) s.*kFlagMembers[i] = fFlags[i]->GetValue();
    s.hosts = Text(fHosts);
    return s;
}

namespace {

// stat follows links, so a link to a folder counts as a folder. An empty path is refused before
// stat is called.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool CFormServerDlg::DropFolder(const std::string& path) {
    if (!IsFolder(path)) return false;
    fRoot->SetText(LString(path.c_str()));
    return true;
}

void CFormServerDlg::ChooseRoot() {
    PLAT_DCHECK_MAIN_THREAD();
    CFolderDialog chooser;
    const std::string root = Text(fRoot);
    // With the path field empty the chooser starts at the top of the file system.
    chooser.SetStartSpec(CMacFileU::LFsSpecFromPath(root.empty() ? "/" : root.c_str()));
    chooser.Run();
    if (!chooser.WasConfirmed()) return;
    const LString path = CMacFileU::PathFromLFsSpec(chooser.GetChosenSpec());
    // The choice is checked like a drop, so a folder that has vanished meanwhile leaves the field
    // as it was.
    if (!path.IsEmpty()) (void)DropFolder(std::string(path.CStr(), path.Length()));
}

std::string CFormServerDlg::DraggedFolder(plat::Pasteboard* pasteboard) {
    std::vector<std::string> paths;
    // Exactly one path is accepted: two folders dragged together give an empty answer, as does a
    // single plain file.
    if (!pasteboard || !pasteboard->FileNames(&paths) || paths.size() != 1 || !IsFolder(paths[0])) return {};
    return paths[0];
}

// Messages can arrive while the constructor is still making panes, hence the null tests on
// members. Messages that are not fully dealt with here go on to LModalDialog.
LMessage CFormServerDlg::Handle(const LMessage& msg) {
    if (msg.Is(LDrop_Sense) && fDrop && fDrop->IsUsable()) {
        // The path field lies over the drop pane and takes no drags: the pane claims them there.
        auto* drop = static_cast<LDrop*>(msg.sender);
        if (drop && drop->Window()) {
            // The mouse location is in screen coordinates and must be converted before it is
            // compared with the pane's bounds.
            const plat::Point p = drop->Window()->ConvertFromScreen(
                {double(drop->MouseLocation().x), double(drop->MouseLocation().y)});
            const CLRect r = fDrop->Bounds();
            // Left and top edges count as inside, right and bottom as outside: with left 10 and
            // right 50, x = 10 hits and x = 50 misses.
            if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return fDrop->Handle(msg);
        }
    }
    // The second test matters: while fDrop is null, a message without a sender would match the
    // first.
    if (msg.sender == fDrop && fDrop) {
        // A drag over the root pane: taken only when it carries one existing folder.
        if (msg.Is(LDropPane_Enter) || msg.Is(LDropPane_Drag)) {
            LDrop* drop = fDrop->Drop();
            fDrop->SetFeedback(drop && !DraggedFolder(drop->Pasteboard()).empty() ? LDrop::kDefault
                                                                                  : LDrop::kRefuse);
            return LMessage();
        }
        if (msg.Is(LDropPane_Drop)) {
            LDrop* drop = fDrop->Drop();
            // A refused drag yields an empty path, which DropFolder turns down, so the folder is
            // tested again at the drop and not just while hovering.
            const bool taken = drop && DropFolder(DraggedFolder(drop->Pasteboard()));
            fDrop->SetFeedback(taken ? LDrop::kDefault : LDrop::kRefuse);
            return LMessage();
        }
        if (msg.Is(LDropPane_Leave)) return LMessage();
    }
    // Typing a password ends the "no password" state; choosing that state empties the field.
    if (msg.Is(LEditText_Change) && msg.sender == fPass && fNoPass && !Text(fPass).empty())
        fNoPass->SetValue(0);
    // The two rules do not undo each other, because emptying the field fails the non-empty test
    // above. Neither returns, so the base class sees these messages too.
    if (msg.Is(LStdCheck_Change) && msg.sender == fNoPass && fNoPass->GetValue())
        fPass->SetTextByProgram(LString(""));
    if (msg.Is(LStdCtl_Selected) && msg.sender == fChooseButton) {
        ChooseRoot();
        return LMessage();
    }
    if (msg.Is(LStdCtl_Selected) && msg.sender == fShow) {
        // Uses what the controls show now, so a root that has not been confirmed with OK can be
        // shown too.
        FormServerSettings s = Settings();
        (void)s.ShowRoot();
        return LMessage();
    }
    return LModalDialog::Handle(msg);
}
