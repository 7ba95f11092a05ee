#pragma once

#include <cstdint>
#include <string>

#include "Lib3/LSources/CoreUI/LModalDialog.h"
#include "Orbilume/CSources/Http/FormServer.h"

class CNumVol;
class CPassField;
class LDropPane;
class LEditText;
class LStdButton;
class LStdCheck;
class LTextPane;
namespace plat {
class Pasteboard;
}

// The operation panel's settings dialog ("FORMSVRDLG": layout and titles): port, root folder (a
// drop pane over its path, the folder chooser and show buttons), password or none, monitor size, same-named
// files, the seven page-content check boxes and the names the panel answers to besides the machine's own.
// A modal dialog (OK answers 1). Load fills the controls, Settings reads them back. Main thread.
class CFormServerDlg : public LModalDialog {
public:
    static constexpr uint32_t kFlagCount = 8;

    static LFrameSpec ModalSpec();

    CFormServerDlg(LHandler* upper, LPane* owner, const LFrameSpec& spec = ModalSpec());

    LMessage Handle(const LMessage& msg) override;

    void Load(const FormServerSettings& settings);
    // The settings the controls show: "no password" clears the password; otherwise a typed
    // password is stored anew and an empty field keeps the stored one.
    FormServerSettings Settings() const;
    // A folder dropped on the root pane: only an existing folder becomes the root.
    bool DropFolder(const std::string& path);
    // The one existing folder a drag carries (its file names); empty for anything else.
    static std::string DraggedFolder(plat::Pasteboard* pasteboard);
    // The folder chooser, starting in the root shown: a chosen folder becomes the root.
    void ChooseRoot();

    CNumVol* PortField() const { return fPort; }
    LEditText* RootField() const { return fRoot; }
    LDropPane* RootDrop() const { return fDrop; }
    LStdButton* ChooseButton() const { return fChooseButton; }
    LStdButton* ShowButton() const { return fShow; }
    CPassField* PasswordField() const { return fPass; }
    // Checked: no password (its title warns that anyone on the network can then drive the show).
    LStdCheck* NoPasswordBox() const { return fNoPass; }
    CNumVol* MonitorSizeField() const { return fMonsz; }
    // 0 "opensame", then "monimg", "valnum", "valsld", "upld", "uplddel", "upldsel", "gohome".
    LStdCheck* FlagBox(uint32_t index) const { return index < kFlagCount ? fFlags[index] : nullptr; }
    // More names the panel answers to (blanks or commas between them); its note says that the
    // machine's own names and addresses are always answered.
    LEditText* HostsField() const { return fHosts; }

private:
    FormServerSettings fLoaded;
    // Null until made: the panes made first already send messages to Handle.
    CNumVol* fPort = nullptr;
    LEditText* fRoot = nullptr;
    LDropPane* fDrop = nullptr;
    LStdButton* fChooseButton = nullptr;
    LStdButton* fShow = nullptr;
    CPassField* fPass = nullptr;
    LStdCheck* fNoPass = nullptr;
    CNumVol* fMonsz = nullptr;
    LStdCheck* fFlags[kFlagCount] = {};
    LEditText* fHosts = nullptr;
};
