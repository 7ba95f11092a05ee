/*
 * Builds the window around a universe list: column titles, a "+" button and the scrolling rows.
 * The constructor makes the panes, applies the layout and then, if there is a window, restores its
 * stored frame, which the destructor saves again. Handle answers two messages: the header's
 * request for its column places, met by measuring the list's prototype cell, and the "+" button,
 * passed on to the list's AddRow.
 */
#include "Orbilume/CSources/Editors/CUvAdWin.h"

#include <algorithm>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CNumVol.h"
#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/CHeaderFrame.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LListNavi.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Orbilume/CSources/Editors/CMonitorWin.h"
#include "Orbilume/CSources/Editors/CUvAdList.h"
#include "Platform/Foundation/Check.h"

LFrameSpec CUvAdWin::DefaultSpec() {
    auto* menus = new LOwningMenuBar(nullptr, SRsrcRequest(kMenuBarName));
    return LFrameSpec(LFrameSpec::kDocument, CMacWindowKindH(new CMacWinKind(0)), menus);
}

CUvAdWin::CUvAdWin(LHandler* upper, LPane* owner, const LFrameSpec& spec, CRecord* settings,
                   CRecordHolder* holder, CRecord* uvas)
    : LFrame(upper, owner, spec), fSettings(settings) {
    PLAT_DCHECK_MAIN_THREAD();
    SetBackground(LColor::System(1));
    // Panes in layout order: 1 header, 2 "+", 3 the list's navigator.
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    fHeader = new CHeaderFrame(this, this, CHeaderFrame::kLeft, false, true);
    for (uint32_t i = 1; i <= 3; ++i) (void)fHeader->AddItem(strings.GetString(i), LTextStyleH());
    // Makes the header send its place message here, where Handle answers it with PlaceHeader.
    fHeader->SetPlaceListener(this);
    fAdd = new LStdButton(this, LStdCtlSpec());
    fAdd->SetTitle(LString("+"));
    fNavi = new LListNavi(this, LListNavi::kVerticalBar, 1);
    // The list is made inside the navigator, so the navigator comes first and is told of its list
    // afterwards.
    fList = new CUvAdList(fNavi, holder, uvas);
    fNavi->SetListPane(fList);
    fList->SetHeader(fHeader);
    SetWindowTitle(strings.GetString(0));
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
    // Without a window there is nothing to fit or place; the panes and their layout are complete
    // either way.
    if (!Window()) return;
    FitWindowToLayout();
    if (fSettings) {
        const CLRect place = CParamSet::GetRect(CRecordRef(&fSettings), LString(kPlaceKey));
        // Set after the fit, so a usable stored frame wins over the fitted one. A frame that is on
        // no screen is passed over, or the window would open out of sight.
        if (place.left < place.right && place.top < place.bottom && CMonitorWin::IsOnScreen(place))
            SetWindowFrame(place);
    }
}

CUvAdWin::~CUvAdWin() {
    if (Window() && fSettings) CParamSet::SetRect(fSettings, LString(kPlaceKey), GetWindowFrame());
    // The list only borrows the header, so its pointer is cleared before the panes go.
    if (fList) fList->SetHeader(nullptr);
}

void CUvAdWin::PlaceHeader() {
    // The header is made before the list, so a request during construction would find fList null.
    if (!fList || !fHeader) return;
    auto* cell = static_cast<CUvAdCell*>(fList->GetPrototypeCell());  // CreateCellPane makes only these
    if (!cell) return;
    LPanePort port(fHeader);
    LDrawContext ctx(port);
    // Header and cell controls have different parents, so both are measured from the same outer
    // origin and subtracted: a control at 130 with the header at 10 gets its title at 120.
    const int32_t header = fHeader->GetOriginIn(nullptr).x + fHeader->Bounds().left;
    const auto left = [&](LPane* pane) {
        return pane->GetOriginIn(nullptr).x + pane->Bounds().left - header;
    };
    // First universe, count, address: over the row's controls.
    LPane* const over[3] = {cell->ArtNetFrame(), cell->CountKnob(), cell->Address()};
    // A control that lies left of the header's edge would give a negative place; its title is held
    // at 0.
    for (int32_t i = 0; i < 3; ++i)
        fHeader->PlaceItem(i, std::max(left(over[i]), 0), CHeaderFrame::kLeft, ctx);
}

LMessage CUvAdWin::Handle(const LMessage& msg) {
    if (msg.Is(CHeaderFrame_Place) && msg.sender == fHeader) {
        PlaceHeader();
        return LMessage();
    }
    if (msg.Is(LStdCtl_Selected) && msg.sender == fAdd) {
        (void)fList->AddRow();
        return LMessage();
    }
    return LFrame::Handle(msg);
}
