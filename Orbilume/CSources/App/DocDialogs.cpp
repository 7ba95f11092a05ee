/*
 * Runs the modal questions documents ask and routes them through replaceable function pointers.
 * Callers fetch the table with DocDialogs() and call its entries; the composition panel has its
 * own pointer behind AskCompoPath(), and the control-input dialogs sit in a separate table that
 * starts out empty. Each setter takes null to go back to its initial state.
 */
#include "Orbilume/CSources/App/DocDialogs.h"

#include <vector>

#include "Common/File/CFileTypeList.h"
#include "Common/ObjC/CFileDialog.h"
#include "Common/ObjC/CSaveChangesDialog.h"
#include "Common/ObjC/CSimpleMessageDialog.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/Fs/LFileKind.h"

namespace {

std::vector<LString> Strings(const char* name) {
    LStrListRsrcH list{SRsrcRequest(name)};
    std::vector<LString> out;
    for (uint32_t i = 0; i < list.Count(); ++i) out.push_back(list.GetString(i));
    return out;
}

uint32_t RealAskSaveChanges(LPane* owner, uint32_t messageCase, const LString& name) {
    CSaveChangesDialog dialog(nullptr, owner);
    dialog.SetDocumentName(name);
    return dialog.Run(messageCase);
}

// The file types come from the string list "OBFFMT". The strings and the type list are declared
// before the dialog, so they outlive it. On cancel `chosen` is left untouched; after a
// confirmation it is overwritten, even when the result is empty and the answer is false.
bool RealAskSavePath(LPane*, const LFsSpec& start, LFsSpec& chosen) {
    const std::vector<LString> strings = Strings("OBFFMT");
    CFileTypeList types(strings.data(), static_cast<uint32_t>(strings.size()));
    CSaveFileDialog dialog;
    dialog.SetTypes(&types);
    dialog.SetStartSpec(start);
    dialog.Run();
    if (!dialog.WasConfirmed()) return false;
    chosen = dialog.GetChosenSpec();
    return !chosen.IsEmpty();
}

bool OpenPanel(const char* filters, const LFsSpec& folder, LFsSpec& chosen) {
    const std::vector<LString> strings = Strings(filters);
    CFileTypeList types(strings.data(), static_cast<uint32_t>(strings.size()));
    COpenFileDialog dialog;
    dialog.SetTypes(&types);
    // An empty folder is not passed on, so the panel then gets no start place from here.
    if (!folder.IsEmpty()) dialog.SetStartSpec(folder);
    dialog.Run(0);
    if (!dialog.WasConfirmed()) return false;
    chosen = dialog.GetChosenSpec();
    return !chosen.IsEmpty();
}

bool RealAskOpenPath(const LFsSpec& folder, LFsSpec& chosen) {
    return OpenPanel("OBFFLT", folder, chosen);
}

bool RealAskCompoPath(const LFsSpec& folder, LFsSpec& chosen) {
    return OpenPanel("QCOMPOFFLT", folder, chosen);
}

CompoPathChooser gCompoChooser = &RealAskCompoPath;

void RealShowMessage(LPane* owner, const LString& text) {
    CSimpleMessageDialog dialog(nullptr, owner);
    dialog.SetWrap(true);
    (void)dialog.Run(text, 0, false);
}

bool RealAskConfirm(LPane* owner, const LString& text) {
    CSimpleMessageDialog dialog(nullptr, owner);
    dialog.SetWrap(true);
    return dialog.Run(text, 0, true) == 1;
}

const SDocDialogs kReal{&RealAskSaveChanges, &RealAskSavePath, &RealAskOpenPath, &RealShowMessage,
                        &RealAskConfirm};
const SDocDialogs* gDialogs = &kReal;
SCtlDialogs gCtlDialogs;

}  // namespace

const SDocDialogs& DocDialogs() {
    return *gDialogs;
}

// Only the pointer is kept, so the caller's table must outlive its use here.
void SetDocDialogs(const SDocDialogs* dialogs) {
    gDialogs = dialogs ? dialogs : &kReal;
}

void SetCompoPathChooser(CompoPathChooser chooser) {
    gCompoChooser = chooser ? chooser : &RealAskCompoPath;
}

bool AskCompoPath(const LFsSpec& folder, LFsSpec& chosen) {
    return gCompoChooser(folder, chosen);
}

const SCtlDialogs& CtlDialogs() {
    return gCtlDialogs;
}

// Copied, unlike the table above: the caller's struct may go away afterwards.
void SetCtlDialogs(const SCtlDialogs* dialogs) {
    gCtlDialogs = dialogs ? *dialogs : SCtlDialogs();
}
