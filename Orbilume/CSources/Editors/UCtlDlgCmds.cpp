#include "Orbilume/CSources/Editors/UCtlDlgCmds.h"

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreUI/LModalDialog.h"
#include "Orbilume/CSources/App/DocDialogs.h"
#include "Orbilume/CSources/App/InputDialogs.h"
#include "Orbilume/CSources/Editors/CCtlInDlg.h"
#include "Orbilume/CSources/Editors/CScnCtlDlg.h"
#include "Orbilume/CSources/Engine/CSceneCtlIn.h"
#include "Orbilume/CSources/Engine/CSeqCtlIn.h"
#include "Platform/Foundation/Check.h"

void UCtlDlgCmds::SetRunner(Runner runner) {
    inputdialogs::SetRunner(runner);
}

bool UCtlDlgCmds::SceneControl(LHandler* upper, CRecordRef snct, CSceneCtlIn* input) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!snct.Get()) return false;
    CScnCtlDlg dialog(upper, nullptr);
    dialog.Load(snct);
    if (inputdialogs::Run(dialog) != inputdialogs::kOk) return false;
    dialog.Store(snct);
    if (input) input->Setup(snct.Get());
    return true;
}

bool UCtlDlgCmds::SequenceControl(LHandler* upper, CRecordRef sqct, CSeqCtlIn* input) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!sqct.Get()) return false;
    CSeqCtlDlg dialog(upper, nullptr);
    dialog.Load(sqct);
    if (inputdialogs::Run(dialog) != inputdialogs::kOk) return false;
    dialog.Store(sqct);
    if (input) input->Setup(sqct.Get());
    return true;
}

bool UCtlDlgCmds::BlendControl(LHandler* upper, CRecordRef ctrl, LHandler* editor) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!ctrl.Get()) return false;
    CCtlInDlg dialog(upper, nullptr);
    dialog.Load(ctrl.Get());
    if (inputdialogs::Run(dialog) != inputdialogs::kOk) return false;
    dialog.Store(ctrl, editor);
    return true;
}

void UCtlDlgCmds::Install() {
    SCtlDialogs dialogs;
    dialogs.blend = &BlendControl;
    dialogs.scene = &SceneControl;
    dialogs.sequence = &SequenceControl;
    SetCtlDialogs(&dialogs);
}
