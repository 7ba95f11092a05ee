/*
 * Lends one floating multi-line text window to a single client at a time, through a static
 * pointer. SetInstance publishes the window, Attach records the client, and Handle turns a change
 * of the edit text into a CTextEditWin_Change for that client until Detach clears it.
 */
#include "Orbilume/CSources/Editors/CTextEditWin.h"

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Platform/Foundation/Check.h"

namespace {

constexpr const char* kTextEditName = "CTEXTEDITWIN";
constexpr uint32_t kTextEditPanelKind = 3;
CTextEditWin* gInstance = nullptr;

}  // namespace

CTextEditWin::CTextEditWin()
    : LFrame(nullptr, nullptr,
             LFrameSpec(LFrameSpec::kFloating, CMacWindowKindH(new CMacWinKind(kTextEditPanelKind)))) {
    PLAT_DCHECK_MAIN_THREAD();
    fEdit = new LEditText(this, LEditText::kMultiLine, 0);
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kTextEditName), layout)) SetLayout(layout, kDescriptionMode);
}

CTextEditWin::~CTextEditWin() {
    // Another window may have become the instance since, and its pointer must stay.
    if (gInstance == this) gInstance = nullptr;
}

void CTextEditWin::SetInstance(CTextEditWin* window) {
    PLAT_DCHECK_MAIN_THREAD();
    gInstance = window;
}

CTextEditWin* CTextEditWin::Instance() {
    return gInstance;
}

CTextEditWin* CTextEditWin::Attach(LHandler* client) {
    PLAT_DCHECK_MAIN_THREAD();
    // A new client replaces the earlier one, which gets no message about it.
    if (gInstance) gInstance->fClient = client;
    return gInstance;
}

void CTextEditWin::Detach(LHandler* client) {
    PLAT_DCHECK_MAIN_THREAD();
    // A client that has been replaced fails this test, so its late Detach can't take the window
    // from the new one.
    if (!gInstance || !client || gInstance->fClient != client) return;
    gInstance->fClient = nullptr;
    gInstance->HideWindow();
}

CTextEditWin* CTextEditWin::GetIfAttached(LHandler* client) {
    return gInstance && client && gInstance->fClient == client ? gInstance : nullptr;
}

LMessage CTextEditWin::Handle(const LMessage& msg) {
    if (msg.Is(LEditText_Change) && msg.sender == fEdit) {
        // Without a client the change is still consumed here.
        if (fClient) Dispatch(LMessage(CTextEditWin_Change, this, fClient));
        return LMessage();
    }
    return LFrame::Handle(msg);
}
