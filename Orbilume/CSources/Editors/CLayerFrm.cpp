/*
 * Builds one cell of the channel list: a header frame with number, mix pop-up, fader, name and an
 * optional GL preview, and below it an area in which the unit chain scrolls. The constructor makes
 * the panes first and then applies the layouts that arrange them. A change of bounds, scroll
 * offset or name visibility ends in PlaceChain, which measures and positions the chain frame.
 * Filling is left to the list. A click on the preview pops up a menu shared by the cells, and the
 * item chosen goes to this cell's chain as a command.
 */
#include "Orbilume/CSources/Editors/CLayerFrm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Common/ObjC/LEditText.h"
#include "Common/OpenGL/CObSampleDC.h"
#include "Common/OpenGL/COpenGLView.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/URsrc.h"
#include "Lib3/LSources/CoreUI/CSeparatorPane.h"
#include "Lib3/LSources/CoreUI/CSlider.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Lib3/LSources/CoreUI/LLayoutDesc.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/String/CCLocaleScope.h"
#include "Orbilume/CSources/Document/MixFunctions.h"
#include "Orbilume/CSources/Editors/CChannelList.h"
#include "Orbilume/CSources/Editors/CSrcRendrFrm.h"
#include "Orbilume/CSources/Engine/CCompoRepository.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"

namespace {

// A cell consults this once, in its constructor, so switching it does not change cells that
// already exist.
bool gPreviews = true;
LMenu* gLayerMenu = nullptr;
// The repository generation gLayerMenu was filled from.
uint64_t gLayerMenuGeneration = 0;

constexpr const char* kHeaderLayout = "LAYERFRM";

// A layout that cannot be loaded leaves the frame as it was, and the caller is not told.
void UseLayout(LFrame* frame, const char* name) {
    LLayoutParts parts;
    if (LoadLayout(SRsrcRequest(name), parts)) frame->SetLayout(parts, LFrame::kDescriptionMode);
}

}  // namespace

void CLayerFrm::SetPreviewsEnabled(bool on) {
    gPreviews = on;
}

bool CLayerFrm::PreviewsEnabled() {
    return gPreviews;
}

// The first call builds the menu. Later calls compare the repository's generation with the
// recorded one and refill the category rows only when they differ. If there was no repository at
// first, the recorded generation stays 0, so the rows are filled once a repository with another
// generation exists.
LMenu* CLayerFrm::LayerMenu() {
    if (!gLayerMenu) {
        gLayerMenu = new LMenu(nullptr, SRsrcRequest("LAYERPOP"));
        static const char* const kRows[] = {
            "GraphicAnimation", "GraphicTransition", "FilterDistortion", "FilterStylize",   "FilterUtility",
            "FilterOther",      "ScreenSaver",       "RSSVisualizer",    "MusicVisualizer", "Other"};
        const LStrListRsrcH titles{SRsrcRequest(CChannelList::kCellName)};
        for (uint32_t i = 0; i < 10; ++i) {
            auto* item = new LMenuItem(gLayerMenu);
            // Titles start at string 4 and must keep the order of kRows: i = 3 takes string 7 as
            // its title and "FilterStylize" as its submenu's name.
            item->SetTexts(titles.GetString(4 + i));
            gLayerMenu->AppendItem(item);
            // The submenu hangs on the item just appended, which is the last one.
            if (LMenu* sub = gLayerMenu->MakeSubmenu(gLayerMenu->ItemCount() - 1))
                sub->SetName(LString(kRows[i]));
        }
        if (const CCompoRepository* repository = CCompoRepository::Global()) {
            repository->AddCategoryRows(gLayerMenu);
            gLayerMenuGeneration = repository->Generation();
        }
    } else if (const CCompoRepository* repository = CCompoRepository::Global();
               repository && repository->Generation() != gLayerMenuGeneration) {
        repository->RefillCategoryRows(gLayerMenu);
        gLayerMenuGeneration = repository->Generation();
    }
    return gLayerMenu;
}

void CLayerFrm::ReadyLayerMenu(LMenu* menu) {
    if (!menu) return;
    // The reset comes before the two enables, so that the states they set are the ones left
    // standing.
    menu->ResetItemStates();
    (void)menu->EnableCommand("CAppCmd_LoadFilter");
    (void)menu->EnableCommand("CAppCmd_AddCompo");
}

// "0.5" gives 128, "0.999" gives 255 (255.74 truncated) and "1" gives 256. A text that is present
// but holds no number reads as 0, unlike a missing text, which gives 256.
int32_t CLayerFrm::FaderValue(const LString& text, bool present) {
    double blend = 1.0;
    if (present) {
        // strtod follows the locale's decimal separator: where that is a comma, "0.5" would stop
        // at the point and read as 0.
        CCLocaleScope c;
        blend = std::strtod(text.CStr(), nullptr);
    }
    // NaN has to be caught first: it fails both comparisons below and would reach the integer
    // cast, where its result is undefined.
    if (std::isnan(blend)) blend = 1.0;
    if (blend < 0) blend = 0;
    if (blend > 1) blend = 1;
    return static_cast<int32_t>(blend * 256.0);
}

CLayerFrm::CLayerFrm(CChannelList* list) : CTabFocusPane(list, list), fList(list) {
    PLAT_DCHECK_MAIN_THREAD();
    (void)LayerMenu();
    // The drawing target needs previews switched on, a window and the list's own context. If one
    // is missing, fSample and fPreview stay null and Handle passes clicks on to the base class.
    if (gPreviews) {
        plat::Window* window = list->GetWindow();
        const COpenGLContext_Cca* partner = list->PreviewContext();
        if (window && partner) fSample = new CObSampleDC(list, window, *partner);
    }
    // Panes in layout order. The cell: 1 header, 2 chain area, 3 and 4 the separators.
    fInner = new LFrame(this, this);
    fChainArea = new LFrame(this, this);
    fHeaderLine = new CSeparatorPane(this);
    fEdgeLine = new CSeparatorPane(this);
    // The header: 1 number, 2 mix pop-up, 3 fader, 4 name, 5 preview (last: it may be missing).
    fNumber = new LTextPane(fInner, 0);
    (void)fNumber->SetTextStyle(LTextStyleH(2));
    fNumber->SetAlignment(1);
    fMix = new LPopupList(fInner, LStdCtlSpec());
    const LStrListRsrcH strings{SRsrcRequest(CChannelList::kCellName)};
    // Rows are added in kTable order, so a row's position corresponds to its table entry, while
    // titleIndex picks the string.
    for (const MixFunctions::MixFunction& f : MixFunctions::kTable)
        fMix->AddItem(strings.GetString(f.titleIndex));
    fFader = new CSlider(fInner, LStdCtlSpec());
    // The same scale as FaderValue's result, with 256 for full blend.
    fFader->SetRange(0, 256);
    fName = new LEditText(fInner, 0, 0);
    fName->SetTextStyle(LTextStyleH(2));
    if (fSample) fPreview = new COpenGLView(fInner, &fSample->context());
    fChain = new CSrcRendrFrm(list, fChainArea, list->Model(), 1);
    // Layouts are applied once the panes they arrange exist, the header's before that of the cell
    // around it.
    UseLayout(fInner, kHeaderLayout);
    UseLayout(this, CChannelList::kCellName);
}

// fPreview was given a context that belongs to fSample, so the pane must be deleted before the
// sample.
CLayerFrm::~CLayerFrm() {
    // The drawing target goes first: the list cancels its captures on "CObSampleDC_Destruct".
    delete fPreview;
    fPreview = nullptr;
    delete fSample;
    fSample = nullptr;
}

COpenGLContext_Cca* CLayerFrm::PreviewTarget() const {
    return fSample ? &fSample->context() : nullptr;
}

void CLayerFrm::SetFaderSwitch(bool on) {
    fFader->SetSwitchMode(on);
}

bool CLayerFrm::Fill(uint32_t index) {
    // Stored before the list fills the cell, and kept even when FillCell answers false.
    fIndex = index;
    return fList->FillCell(this, index);
}

void CLayerFrm::SetChainOffset(int32_t offset) {
    if (offset == fOffset) return;
    fOffset = offset;
    PlaceChain();
}

void CLayerFrm::SetNameShown(bool shown) {
    // Without a real change of visibility the two layout passes below are skipped.
    if (((fName->State() & kShown) != 0) == shown) return;
    fName->ChangeState(shown ? kShow : kHide);
    if (Bounds().IsEmpty()) return;  // laid out when placed
    // The header's height follows the name row: the header first, then the cell around it.
    fInner->UpdateLayout();
    UpdateLayout();
    // The header can change height while the cell keeps its bounds, so the chain is placed here
    // without relying on BoundsChanged.
    PlaceChain();
}

int32_t CLayerFrm::HeaderHeight() const {
    return fChainArea->Bounds().top;
}

// Subtracts both nested origins. With the area at (4, 40) and the chain scrolled to (0, -30), the
// cell point (10, 50) becomes (6, 40).
CLPoint CLayerFrm::ToChain(const CLPoint& p) const {
    const CLRect area = fChainArea->Bounds();
    const CLRect chain = fChain->Bounds();
    return {p.x - area.left - chain.left, p.y - area.top - chain.top};
}

void CLayerFrm::PlaceChain() {
    LPanePort port(fChain);
    LDrawContext ctx(port);
    const int32_t ch = fChain->PreferredHeight(ctx, 0);
    // The chain takes its full preferred height, however tall the area is, and a positive offset
    // moves it up: offset 30 and height 200 give top -30 and bottom 170.
    fChain->SetBounds({0, -fOffset, fChainArea->Bounds().Width(), -fOffset + ch});
}

void CLayerFrm::BoundsChanged(const CLRect& old) {
    CTabFocusPane::BoundsChanged(old);  // the layout places the header and the chain area
    PlaceChain();
}

void CLayerFrm::DescriptionPrefer(LDrawContext& ctx, LLayoutDesc& desc) {
    CTabFocusPane::DescriptionPrefer(ctx, desc);
    // SetControlsShown only stores the flag, so a new value reaches the layout when the
    // description is next run.
    desc.DefineVariable(LString("ctlshown"), fCtlShown);
    desc.DefineVariable(LString("listh"), fList->Bounds().Height());
}

LMessage CLayerFrm::Handle(const LMessage& msg) {
    if (msg.Is(LMouse_Click) && fPreview) {
        const CLPoint at = fInner->MouseInOwner();
        const CLRect r = fPreview->Bounds();
        // Right and bottom edges are exclusive, so a point on them is outside the preview.
        if (at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom) {
            // The menu runs while this call is still open, and the cell may be destroyed
            // meanwhile. The watch tells, and fChain is touched only if the cell is still there.
            LHandlerWatch self(this);
            LMenuItem* chosen =
                LMenu::PopUp(this, LayerMenu(), LMenu::Readying::By([](LMenu& m) { ReadyLayerMenu(&m); }));
            if (!self.IsGone() && chosen) (void)fChain->MenuCommand(chosen);
            // The click counts as handled even when no item was chosen.
            return LMessage();
        }
    }
    return CTabFocusPane::Handle(msg);
}
