// The real dialogs of the dimmer document.

#include <vector>

#include "Common/File/CFileTypeList.h"
#include "Common/ObjC/CFileDialog.h"
#include "Common/ObjC/CSaveChangesDialog.h"
#include "Common/ObjC/CSimpleMessageDialog.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Led/CDimDevAddDlg.h"
#include "Orbilume/CSources/Led/CDimInstruments.h"
#include "Orbilume/CSources/UsbDmxUI/CDmxSettingsDlg.h"

namespace {

// Copies the strings out in list order into a vector of their own. CFileTypeList is given a
// pointer into that vector, so callers keep it alive until the dialog is done.
std::vector<LString> Strings(const char* name) {
    LStrListRsrcH list{SRsrcRequest(name)};
    std::vector<LString> out;
    for (uint32_t i = 0; i < list.Count(); ++i) out.push_back(list.GetString(i));
    return out;
}

// The answer goes back unmapped; AskToSave compares it with SDimDialogs::kSave and kDiscard.
uint32_t RealAskSaveChanges(uint32_t messageCase, const LString& name) {
    CSaveChangesDialog dialog(nullptr, nullptr);
    dialog.SetDocumentName(name);
    return dialog.Run(messageCase);
}

// Fills chosen only after a confirmed, non-empty choice; a cancelled dialog leaves the caller's
// string as it was.
bool RealAskSavePath(const std::string& start, std::string& chosen) {
    const std::vector<LString> strings = Strings("DIMFFMT");
    CFileTypeList types(strings.data(), static_cast<uint32_t>(strings.size()));
    CSaveFileDialog dialog;
    dialog.SetTypes(&types);
    if (!start.empty()) dialog.SetStartSpec(CMacFileU::LFsSpecFromPath(start.c_str()));
    dialog.Run();
    if (!dialog.WasConfirmed() || dialog.GetChosenSpec().IsEmpty()) return false;
    chosen = CMacFileU::PathFromLFsSpec(dialog.GetChosenSpec()).CStr();
    return !chosen.empty();
}

bool RealAskOpenPath(const std::string& start, std::string& chosen) {
    const std::vector<LString> strings = Strings("DIMFFLT");
    CFileTypeList types(strings.data(), static_cast<uint32_t>(strings.size()));
    COpenFileDialog dialog;
    dialog.SetTypes(&types);
    // Without a start path the dialog picks its own starting place.
    if (!start.empty()) dialog.SetStartSpec(CMacFileU::LFsSpecFromPath(start.c_str()));
    dialog.Run(0);
    if (!dialog.WasConfirmed() || dialog.GetChosenSpec().IsEmpty()) return false;
    chosen = CMacFileU::PathFromLFsSpec(dialog.GetChosenSpec()).CStr();
    return !chosen.empty();
}

void RealShowMessage(const LString& text) {
    CSimpleMessageDialog dialog(nullptr, nullptr);
    dialog.SetWrap(true);
    (void)dialog.Run(text, 0, false);
}

// The dialog works on the record behind timing. False, for any result but 1, makes RunSignalDialog
// put the earlier timing back.
bool RealSignalDialog(LHandler* upper, CRecordRef timing) {
    CSigParamDlg dialog(upper, nullptr, timing);
    return dialog.RunUntilResult() == 1;
}

// Only result 1 is a yes; however else the dialog ends, the answer is no.
bool RealAskConfirm(const LString& text) {
    CSimpleMessageDialog dialog(nullptr, nullptr);
    dialog.SetWrap(true);
    return dialog.Run(text, 0, true) == 1;
}

// Filled by position, so the order must follow the members of SDimDialogs.
const SDimDialogs kReal{&RealAskSaveChanges, &RealAskSavePath,  &RealAskOpenPath, &RealShowMessage,
                        &CDimDevAddDlg::Run, &RealSignalDialog, &RealAskConfirm};
const SDimDialogs* gDialogs = &kReal;

}  // namespace

const SDimDialogs& DimDialogs() {
    return *gDialogs;
}

// Keeps the pointer, not a copy, so the table must outlive its use. Null brings the real dialogs
// back, which keeps gDialogs non-null for DimDialogs.
void SetDimDialogs(const SDimDialogs* dialogs) {
    gDialogs = dialogs ? dialogs : &kReal;
}
