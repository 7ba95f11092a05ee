/*
 * Shows the layers of a mix as a one-row grid, one column per layer, and turns actions in the
 * cells into undoable record edits. Control runs in a loop: panes and drags send messages to
 * Handle, a handler changes the records, and the record observers then update the cells. Previews
 * take a second path: QueuePreview files a request by unit id, the timer fires ServePreviews, and
 * the engine captures into a cell's or an input pane's target. The drag code shares the drop mark,
 * the dragged unit's id and the column-drag flag, which decide where a drop lands and whether it
 * moves or copies.
 */
#include "Orbilume/CSources/Editors/CChannelList.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "Common/ObjC/CNativeServices.h"
#include "Common/ObjC/LEditText.h"
#include "Common/OpenGL/CObSampleDC.h"
#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLView.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CRecordMultiEdit.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreUI/CSlider.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/Mac/CCellDragHelper.h"
#include "Lib3/LSources/Mac/CDragScrap.h"
#include "Lib3/LSources/Mac/CDragger.h"
#include "Lib3/LSources/Mac/CDropScrollHelper.h"
#include "Lib3/LSources/Mac/CListDropTarget.h"
#include "Lib3/LSources/Mac/LDrop.h"
#include "Lib3/LSources/Mac/LScrapData.h"
#include "Lib3/LSources/Mac/UListScrap.h"
#include "Orbilume/CSources/App/CInParamNote.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/MixFunctions.h"
#include "Orbilume/CSources/Document/ReservedInputKeys.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Editors/CChannelEngine.h"
#include "Orbilume/CSources/Editors/CInCtlFrm.h"
#include "Orbilume/CSources/Editors/CInCtlPrmNote.h"
#include "Orbilume/CSources/Editors/CInParamFrm.h"
#include "Orbilume/CSources/Editors/CInParamImage.h"
#include "Orbilume/CSources/Editors/CInParamPane.h"
#include "Orbilume/CSources/Editors/CInParamPanes.h"
#include "Orbilume/CSources/Editors/CLayerFrm.h"
#include "Orbilume/CSources/Editors/CSrcRendrFrm.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/Clock.h"

namespace {

using T = CDocModelTypes;
using P = CAppPrefs;

// Bundles the record edits made during its lifetime into one undo step. The destructor closes the
// group, so early returns in the drop and delete code cannot leave it open.
class Group {
public:
    explicit Group(LHandler* editor) : fToken(CRecordUndo::BeginGroup(editor)) {}
    ~Group() { CRecordUndo::EndGroup(fToken); }
    // A copy would end the same token twice, so copying is ruled out.
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

private:
    void* fToken;
};

// A group opened only once something is about to change, so a drop that changes nothing leaves
// no undo step.
class LazyGroup {
public:
    explicit LazyGroup(LHandler* editor) : fEditor(editor) {}
    ~LazyGroup() {
        // Ends only what Open began; with no call to Open there is no token to hand back.
        if (fOpen) CRecordUndo::EndGroup(fToken);
    }
    LazyGroup(const LazyGroup&) = delete;
    LazyGroup& operator=(const LazyGroup&) = delete;
    // May be called before each change in a loop: the first call begins the group and later calls
    // do nothing.
    void Open() {
        if (!fOpen) fToken = CRecordUndo::BeginGroup(fEditor);
        fOpen = true;
    }

private:
    LHandler* fEditor;
    void* fToken = nullptr;
    bool fOpen = false;
};

// The ref is built from the address of the caller's pointer variable, not from the record alone.
// The argument therefore has to be a named pointer or a vector slot that stays in place while the
// ref is in use.
CRecordRef ChannelRef(CRecord*& r) {
    return CRecordRef(&r);
}

// Accepts null, so callers can pass Parent() or GetSubRecord() results straight in.
bool IsChannelUnit(const CRecord* r) {
    return r && r->IsOfType(T::kDomain, T::kUNIT);
}

// The input whose 'ctrl' set the change is in (or is), else null.
const CRecord* AssignedInput(const CRecord* r, uint32_t field) {
    // When the changed record is itself an input, only the field decides; the records above it are
    // not looked at.
    if (r->IsOfType(T::kDomain, T::kINPT)) return field == T::kInptCtl ? r : nullptr;
    // Climbs with r one step below p. At the nearest INPT above, r is the branch the change came
    // through, so its field in that input tells the control set apart from an image or animator
    // unit hanging on the same input.
    for (const CRecord* p = r->Parent(); p; r = p, p = p->Parent())
        if (p->IsOfType(T::kDomain, T::kINPT)) return r->FieldInParent() == T::kInptCtl ? p : nullptr;
    return nullptr;
}

// The input's assignment editor shows its stored set again.
void ShowAssignment(CLayerFrm* cell, const CRecord* input) {
    // Does nothing when the cell is not live, the input has no unit, the pane is not found or the
    // pane has no assignment editor; the stored set is then left for a later rebuild of the pane.
    const CRecord* unit = input->Parent();
    CInParamPane* pane =
        cell && unit ? cell->Chain()->FindPane(unit->GetUInt(T::kUnitId), input->GetString(T::kInptKey))
                     : nullptr;
    if (pane && pane->ControlEditor()) pane->ControlEditor()->Apply(input->GetSubRecord(T::kInptCtl));
}

// Reads as false while the application preferences or their root record do not exist.
bool PrefBool(uint32_t field) {
    CAppPrefs* prefs = CAppPrefs::Get();
    return prefs && prefs->Root() && prefs->Root()->GetBool(field);
}

// The LAYR record holding the unit as its own, or null.
CRecord* OwningLayer(CRecord* unit) {
    // Looks at the direct parent only, so filters, image units and animators give null even though
    // they sit inside a layer.
    CRecord* parent = unit ? unit->Parent() : nullptr;
    return parent && parent->IsOfType(T::kDomain, T::kLAYR) ? parent : nullptr;
}

// The unit, or one of the units around it, has that id.
bool InsideUnit(const CRecord* record, uint32_t id) {
    // The search starts at the record itself, so a unit counts as inside itself; a null record
    // gives false.
    for (const CRecord* r = record; r; r = r->Parent())
        if (IsChannelUnit(r) && r->GetUInt(T::kUnitId) == id) return true;
    return false;
}

// Blend text of the fader: at most 3 decimals, trailing zeros and point dropped.
LString BlendText(int32_t fader) {
    // The fader runs from 0 to 256, and values outside are clamped. For example 128 gives "0.500"
    // and then "0.5", 1 gives "0.004", and 300 counts as 256 and ends as "1".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", std::clamp(fader, 0, 256) / 256.0);
    // Stripping zeros stops at the decimal point, so "0.000" becomes "0." and then "0"; the digit
    // before the point survives.
    std::string s(buf);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return LString(s.c_str());
}

}  // namespace

// Builds a grid with one row and as many columns as the mix has layers. The model, the engine and
// the document preferences may each be null; the methods here check for that and show less.
CChannelList::CChannelList(LPane* owner, LHandler* document, CDocModelHolder* model, IChannelEngine* engine,
                           CRecord* docPrefs)
    : CCellGridPane(owner, kSelectRange, true, true),
      fDocument(document),
      fModel(model),
      fEngine(engine),
      fPrefs(docPrefs),
      fTimer(this) {
    PLAT_DCHECK_MAIN_THREAD();
    CRecord* mix = Mix();
    const int32_t layers = mix ? int32_t(mix->ArrayCount(T::kMixsLayers)) : 0;
    SetGridSize(layers, 1);
    // The prototype cell's layout gives the column width (it follows DCPF field 10).
    (void)GetPrototypeCell();
    SetBackColor(LColor::System(1));
    fColumnHelper = std::make_unique<CCellDragHelper>(this, 0);
    // The drop helpers are made only if the list already has a window at construction. Later code
    // therefore tests fDropTarget and fChainDrop for null.
    if (GetWindow()) {
        fDropTarget = std::make_unique<CListDropTarget>(this);
        fChainDrop = std::make_unique<CDropScrollHelper>(this, this);
    }
    // Observers are connected last, when the grid, colours and helpers they touch are in place.
    if (fModel) fModelObserver = LCallbackConnection(fModel->Observers(), this, ModelObserver);
    if (CRecordHolder* holder = ChannelRef(fPrefs).GetHolder())
        fPrefsObserver = LCallbackConnection(holder->Observers(), this, PrefsObserver);
}

// Tears down in an order that stops outside calls first: the timer, the drag helpers and the
// observers go before the cells, so no tick or record event reaches a list whose cells are being
// deleted.
CChannelList::~CChannelList() {
    fTimer.Stop();
    fColumnHelper.reset();
    fChainDrop.reset();
    fDropTarget.reset();
    // The member is cleared before Abandon, so a message sent on the way no longer matches the
    // current dragger in HandleUnitMessage.
    if (CDragger* d = std::exchange(fUnitDragger, nullptr)) d->Abandon();
    fModelObserver.Disconnect();
    fPrefsObserver.Disconnect();
    ReleaseCells();
    SetGridSize(0, 0);
    // The hot, focus and spare cells too: their drawing targets' captures are cancelled here.
    DeleteCellPanes();
}

// Null without a model; callers treat that as a mix with no layers.
CRecord* CChannelList::Mix() const {
    return fModel ? fModel->Mix().Get() : nullptr;
}

CRecord* CChannelList::LayerRecord(uint32_t column) const {
    CRecord* mix = Mix();
    return mix ? mix->GetElement(T::kMixsLayers, column) : nullptr;
}

// Document preference field 10 switches the assignment editors in the panes; OnPrefsChange
// rebuilds the cells when it changes.
bool CChannelList::ControlsShown() const {
    return fPrefs && fPrefs->GetInt(P::kDocRunTime10) != 0;
}

// The column at which a new layer should go: before the leftmost selected one, or after the last
// layer when nothing is selected. The result is capped at the layer count, so it stays a valid
// insert position.
uint32_t CChannelList::GetInsertIndex() const {
    const CRecord* mix = Mix();
    const uint32_t count = mix ? mix->ArrayCount(T::kMixsLayers) : 0;
    if (Selection().IsEmpty()) return count;
    const CLPoint first = FirstSelected();
    return first.x >= 0 ? std::min<uint32_t>(uint32_t(Selection().bounds().left), count) : count;
}

void CChannelList::SelectChannel(uint32_t index) {
    if (int32_t(index) >= Columns()) return;
    SelectCell({int32_t(index), 0});
    RevealCell({int32_t(index), 0});
}

// Returns the unit id and key of the input whose control has the focus. When there is none it
// returns 0 and leaves the key empty, because the key is cleared before the first test.
uint32_t CChannelList::GetFocusedParameter(LString& key) const {
    key = LString();
    CLPoint cell;
    if (!GetFocusCell(&cell)) return 0;
    CLayerFrm* frame = CellPane(uint32_t(cell.x));
    CRecord* layer = LayerRecord(uint32_t(cell.x));
    CRecord* unit = layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr;
    if (!frame || !unit) return 0;
    // The pop-up and the fader are not panes of the chain. They stand for reserved inputs of the
    // layer's own unit, so their keys are supplied here.
    if (frame->MixPopup()->State() & kFocused) {
        key = LString(ReservedInputKeys::kLayerMixFunc);
        return unit->GetUInt(T::kUnitId);
    }
    if (frame->Fader()->State() & kFocused) {
        key = LString(ReservedInputKeys::kLayerBlend);
        return unit->GetUInt(T::kUnitId);
    }
    CSrcRendrFrm* chain = frame->Chain();
    for (uint32_t i = 0; i < chain->ChildCount(); ++i) {
        CInParamFrm* f = chain->ChildAt(i);
        for (uint32_t p = 0; p < f->PaneCount(); ++p)
            if (f->PaneAt(p)->HasFocusedControl()) {
                key = f->PaneAt(p)->Key();
                return f->PaneAt(p)->UnitId();
            }
    }
    return 0;
}

// --- cells ---------------------------------------------------------------------------------------

CTabFocusPane* CChannelList::CreateCellPane() {
    // While the cell's constructor runs, the grid does not yet know the pane. The flag makes
    // CellPane return null and keeps HandleChainMessage from matching a sender to a cell during
    // that time.
    fCreating = true;
    auto* cell = new CLayerFrm(this);
    fCreating = false;
    cell->SetControlsShown(ControlsShown());
    return cell;
}

// Brings a pane in line with the current switches. It also serves the prototype cell, whose
// measured width and header height are valid only after this.
void CChannelList::PrepareCellPane(LPane* pane) {
    auto* cell = static_cast<CLayerFrm*>(pane);
    cell->SetControlsShown(ControlsShown());
    cell->SetNameShown(PrefBool(P::kPrefShowLayerNames));
}

// The grid has a single row, so other rows and negative columns are refused.
bool CChannelList::BindCell(LPane* pane, const CLPoint& cell) {
    if (cell.x < 0 || cell.y != 0) return false;
    return static_cast<CLayerFrm*>(pane)->Fill(uint32_t(cell.x));
}

// Measured on the prototype rather than on a live cell, so it works with no layers. The prototype
// is prepared first because the name row can be switched on and off.
int32_t CChannelList::HeaderHeight() {
    auto* proto = static_cast<CLayerFrm*>(GetPrototypeCell());
    if (!proto) return 0;
    PrepareCellPane(proto);
    return proto->HeaderHeight();
}

// Made on the first call that finds a window and then kept for the life of the list; before that
// the result is null and a later call tries again.
const COpenGLContext_Cca* CChannelList::PreviewContext() {
    if (!fPreviewContext) {
        plat::Window* window = GetWindow();
        if (!window) return nullptr;
        fPreviewContext = std::make_unique<COpenGLContext_Cca>(window, nullptr);
    }
    return fPreviewContext.get();
}

// Gives the pane now showing a column, or null when there is no live one, so each caller has to
// check. The reference used for the lookup ends on return: use the pane at once and look it up
// again after anything that may rebuild cells.
CLayerFrm* CChannelList::CellPane(uint32_t column) const {
    if (fCreating) return nullptr;
    CCellRef ref(const_cast<CChannelList*>(this), {int32_t(column), 0}, true);
    return ref.IsLive() ? static_cast<CLayerFrm*>(ref.Pane()) : nullptr;
}

// Loads a cell from its layer record and returns false when the layer does not exist. The header
// controls are set from the records in any case, while the chain needs the engine to hold the
// layer as well.
bool CChannelList::FillCell(CLayerFrm* cell, uint32_t index) {
    CRecord* layer = LayerRecord(index);
    if (!layer) return false;
    CRecord* unit = layer->GetSubRecord(T::kLayrUnit);
    (void)cell->Number()->SetText(LString(std::to_string(index + 1).c_str()));
    cell->MixPopup()->SetValue(UDocModel::GetLayerMixFunc(layer));
    const CRecord* blend = UDocModel::FindUnitInput(unit, LString(ReservedInputKeys::kLayerBlend));
    // A layer stored without a blend input passes an empty text and null, and leaves the choice of
    // fader position to FaderValue.
    cell->Fader()->SetValue(
        CLayerFrm::FaderValue(blend ? blend->GetString(T::kInptValue) : LString(), blend));
    cell->SetFaderSwitch(PrefBool(P::kPrefFaderDigital));
    cell->NameField()->SetText(layer->GetString(T::kLayrName));
    cell->SetNameShown(PrefBool(P::kPrefShowLayerNames));
    cell->SetChainOffset(fPrefs ? fPrefs->GetInt(P::kDocRunTime13) : 0);
    // Port lists come from the engine, so a layer it does not hold yet keeps its chain as it is
    // and asks for no previews.
    if (fEngine && fEngine->HasLayer(index)) {
        cell->Chain()->Rebuild(unit, fEngine, ControlsShown());
        // Rebuild may have made new frames that know nothing of the focus, so the look is set
        // again from fFocusedUnit. An id of 0 means no unit is focused and must not match a frame.
        for (uint32_t i = 0; i < cell->Chain()->ChildCount(); ++i) {
            CInParamFrm* f = cell->Chain()->ChildAt(i);
            f->SetFocusedLook(fFocusedUnit != 0 && f->UnitId() == fFocusedUnit);
        }
        QueueLayerPreviews(unit);
    }
    return true;
}

// --- edits from the cells ------------------------------------------------------------------------

std::vector<uint32_t> CChannelList::TargetColumns(uint32_t column) const {
    // An edit in a selected cell applies to the whole selection, in any other cell to that cell
    // alone. With columns 1 and 3 selected, an edit in 3 gives {1, 3} and an edit in 2 gives {2}.
    // The columns come in ascending order.
    std::vector<uint32_t> out;
    if (IsSelected({int32_t(column), 0})) {
        for (int32_t c = 0; c < Columns(); ++c)
            if (IsSelected({c, 0})) out.push_back(uint32_t(c));
    } else {
        out.push_back(column);
    }
    return out;
}

// Writes one blend text to each target layer. Whether it opens a new undo entry depends on
// fNewFaderGesture, which HandleCellMessage sets on the click that starts a drag.
void CChannelList::SetBlendFromFader(uint32_t column, int32_t faderValue) {
    std::vector<CRecord*> layers;
    for (uint32_t c : TargetColumns(column)) layers.push_back(LayerRecord(c));
    // A drag is one undo step: its first change opens the entry, the others continue it.
    CRecordUndo::Named name("Fader Change");
    // Forgetting the last mix pick ends its run, so a pick after a fader change starts its own
    // undo step.
    fMixPick = SMixPick();
    UDocUnits::SetLayerBlends(fDocument, layers, BlendText(faderValue),
                              fNewFaderGesture ? recordedit::kNew : recordedit::kContinue);
    // Cleared only after the first change has been written; the changes that follow in the same
    // drag then continue that entry.
    fNewFaderGesture = false;
}

// Sets the mix function of the target layers in one undo step, or continues the step of the last
// pick. It runs in two stages: first it collects the inputs that differ, then it either writes
// them together or, if a layer lacks the input, takes the slower path that adds it.
void CChannelList::SetMixFromPopup(uint32_t column, int32_t index) {
    // A pop-up value outside the table, such as -1, is ignored; it would index past the names.
    if (index < 0 || static_cast<uint32_t>(index) >= MixFunctions::kCount) return;
    const LString name(MixFunctions::kTable[index].name);
    const LString key(ReservedInputKeys::kLayerMixFunc);
    // Compared with the records, not with the last pick: a pick after an undo, OSC or the panel
    // changed the value reaches the mix; a pick that changes nothing leaves no undo step.
    CRecordUndo::Named undoName("Mix Change");
    std::vector<const CRecord*> layers;
    std::vector<CRecord*> inputs;  // the references below point into it: never grows past its reserve
    std::vector<recordedit::Item> items;
    CRecordHolder* holder = nullptr;
    bool missing = false;
    const std::vector<uint32_t> columns = TargetColumns(column);
    // Without the reserve a push could move the vector's storage, and the item refs built from its
    // slots would point to freed memory.
    inputs.reserve(columns.size());
    for (uint32_t c : columns) {
        CRecord* layer = LayerRecord(c);
        CRecord* unit = layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr;
        if (!unit) continue;
        // Layers that already have the value are listed too. The merge test compares the full set
        // of layers, not just those that change.
        layers.push_back(layer);
        CRecord* input = UDocModel::FindUnitInput(unit, key);
        if (!input) {
            missing = true;
            continue;
        }
        if (input->GetString(T::kInptValue) == name) continue;
        inputs.push_back(input);
        // The holder is taken from the first input that changes and serves the single Apply call
        // for the whole batch.
        if (!holder) holder = ChannelRef(inputs.back()).GetHolder();
        // The ref is made from the slot in the vector, not from the local variable, which is gone
        // at the next turn of the loop.
        items.push_back(recordedit::String(ChannelRef(inputs.back()), T::kInptValue, name));
    }
    // One missing input sends the whole pick this way, including layers that have theirs, so the
    // columns are walked again from the start and the collected items are not used.
    if (missing) {
        // A layer stored without its mix input (layers are made with one): the input is added, in
        // a step of its own.
        fMixPick = SMixPick();
        LazyGroup group(fDocument);
        for (uint32_t c : columns) {
            CRecord* layer = LayerRecord(c);
            CRecord* unit = layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr;
            const CRecord* held = unit ? UDocModel::FindUnitInput(unit, key) : nullptr;
            if (!unit || (held && held->GetString(T::kInptValue) == name)) continue;
            group.Open();
            // The input may have been found rather than added, in which case it can still hold its
            // old value; the check that follows writes the name then.
            CRecord* input = UDocUnits::FindOrAddUnitInput(unit, fDocument, key, name);
            if (input && !(input->GetString(T::kInptValue) == name))
                ChannelRef(input).SetString(fDocument, T::kInptValue, name);
        }
        return;
    }
    if (items.empty()) return;
    // Picks on the same pop-up in a row are one step while each follows the last within the
    // window and nothing else changed the layers' mix in between.
    const double now = plat::ClockNow();
    // Merging needs the same column, the same layers in the same order and a short enough gap
    // since the last pick. The stored layer pointers are only compared, never followed, so it does
    // not matter if a layer has since been deleted.
    bool continues = fMixPick.column == int32_t(column) && fMixPick.layers == layers &&
                     now - fMixPick.at <= kMixMergeSeconds;
    // Has to run before Apply, while the records still show what the last pick left. If an undo
    // took one layer back to an older value, that value no longer equals fMixPick.value and a new
    // step begins.
    for (const CRecord* layer : layers) {
        const CRecord* input = UDocModel::FindUnitInput(layer->GetSubRecord(T::kLayrUnit), key);
        continues = continues && input && input->GetString(T::kInptValue) == fMixPick.value;
    }
    recordedit::Apply(fDocument, holder, items, continues ? recordedit::kContinue : recordedit::kNew);
    // Remembered after the write, with the time of this pick, so the window is measured from pick
    // to pick and not from the first one of the run.
    fMixPick = SMixPick{int32_t(column), std::move(layers), name, now};
}

// Renames just the layer of this cell, unlike the fader and the pop-up, which act on the
// selection. The merge flag joins a run of typing into one undo step.
void CChannelList::SetNameFromField(uint32_t column, const LString& name) {
    CRecord* layer = LayerRecord(column);
    CRecordUndo::Named undoName("Name Change");
    fMixPick = SMixPick();
    if (layer) ChannelRef(layer).SetString(fDocument, T::kLayrName, name, CRecordRef::kMergeContinuous);
}

// Resolves the column to its layer's own unit; a missing layer or unit makes it do nothing.
void CChannelList::AppendFilter(uint32_t column, const LString& path) {
    CRecord* layer = LayerRecord(column);
    CRecord* unit = layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr;
    if (unit) AppendFilterTo(unit->GetUInt(T::kUnitId), path);
}

// Takes a unit id, so the target can be a layer's own unit or an image unit deeper inside. The
// current filter count is the insert index, which puts the new filter last.
void CChannelList::AppendFilterTo(uint32_t unitId, const LString& path) {
    const CRecord* unit = fModel ? UDocModel::FindUnitById(Mix(), unitId) : nullptr;
    if (!unit) return;
    CRecordUndo::Named name("Add Filter");
    (void)UDocUnits::AddFilterUnit(fModel->Mix(), fDocument, unitId, unit->ArrayCount(T::kUnitFilters), path);
}

// Finds the chain that sent a message, starting with the given chain and going depth first into
// the chains of image inputs. The sender is only compared by address and not used as a chain until
// it has matched.
const CSrcRendrFrm* CChannelList::FindChain(const CSrcRendrFrm* chain, const void* sender) {
    if (chain == sender) return chain;
    for (uint32_t i = 0; i < chain->ChildCount(); ++i) {
        const CInParamFrm* frame = chain->ChildAt(i);
        for (uint32_t p = 0; p < frame->PaneCount(); ++p)
            if (const CSrcRendrFrm* inner = frame->PaneAt(p)->ImageChain())
                if (const CSrcRendrFrm* found = FindChain(inner, sender)) return found;
    }
    return nullptr;
}

// Stores a control assignment in the input it names. An input that does not exist in the record is
// not created; the note is dropped.
void CChannelList::StoreControlNote(const CInCtlPrmNote& note) {
    CRecord* unit = fModel ? UDocModel::FindUnitById(Mix(), note.unitId) : nullptr;
    CRecord* input = UDocModel::FindUnitInput(unit, note.InputKey());
    if (!input) return;
    CRecordUndo::Named name("Control Change");
    Group group(fDocument);
    (void)note.Store(input, fDocument);
}

// --- drops ---------------------------------------------------------------------------------------

uint32_t CChannelList::DropLayers(uint32_t column, const std::vector<CRecord*>& records, bool moveFeedback) {
    // Takes ownership of the records. A move within this list ignores them apart from deleting
    // them and reorders the live layers; otherwise they are inserted as new layers, even if the
    // drag asked for a move.
    CRecordRef mix = fModel ? fModel->Mix() : CRecordRef();
    const uint32_t count = mix ? mix->ArrayCount(T::kMixsLayers) : 0;
    column = std::min(column, count);
    CRecordUndo::Named name(moveFeedback && fColumnDrag ? "Move Layers" : "Add Layers");
    Group group(fDocument);
    if (moveFeedback && fColumnDrag) {
        // The records are copies read from the drag data. The originals are still in the mix and
        // are what gets moved.
        for (CRecord* r : records) CRecord::Delete(r);
        // The layers are collected as pointers before the first move, because both indices and
        // selection stop matching once layers change places.
        std::vector<CRecord*> moving;
        for (int32_t c = 0; c < Columns(); ++c)
            if (IsSelected({c, 0}) && LayerRecord(uint32_t(c))) moving.push_back(LayerRecord(uint32_t(c)));
        if (moving.empty()) return kFeedbackMove;
        // Each moved layer lands right after the ones moved before it.
        uint32_t gap = column, last = column;
        // With layers A B C D E, B and D selected and gap 5, B goes from 1 to the end, so last is
        // 4 and gap stays 5. D, now at 2, follows and also ends at 4, giving A C E B D. With gap
        // 0, B lands at 0 and the gap becomes 1, then D lands at 1.
        for (CRecord* layer : moving) {
            // Read afresh each time, since earlier moves may have shifted this layer.
            const uint32_t from = uint32_t(layer->ArrayIndex());
            mix.MoveRecord(fDocument, T::kMixsLayers, from, gap);
            last = from < gap ? gap - 1 : gap;
            gap = last + 1;
        }
        // The moved layers now stand side by side and end at last. In the example with gap 5, two
        // layers and last 4 select columns 3 and 4.
        ClearSelection();
        for (uint32_t k = 0; k < moving.size(); ++k)
            AddToSelection({int32_t(last + 1 - moving.size() + k), 0});
        return kFeedbackMove;
    }
    uint32_t at = column;
    ClearSelection();
    std::vector<uint32_t> inserted;
    for (CRecord* r : records) {
        // Anything that is not a layer is deleted here, because nothing else would take it over.
        if (!r || !r->IsOfType(T::kDomain, T::kLAYR)) {
            CRecord::Delete(r);
            continue;
        }
        const int32_t n = UDocUnits::InsertLayer(mix, fDocument, at, r, true);
        // A failed insert does not advance the position, so the next layer goes where this one
        // would have gone.
        if (n < 0) continue;
        inserted.push_back(uint32_t(n));
        at = uint32_t(n) + 1;
    }
    // Selected after the loop. Each insert lies to the right of the one before, so the collected
    // indices are still correct.
    for (uint32_t n : inserted) AddToSelection({int32_t(n), 0});
    return kFeedbackCopy;
}

// Wraps units dropped between columns into layers of their own and takes ownership of the records.
// For a move from this list the original filter is taken out of its chain.
uint32_t CChannelList::DropUnitsAsLayers(uint32_t column, const std::vector<CRecord*>& units,
                                         bool moveFromHere) {
    CRecordRef mix = fModel ? fModel->Mix() : CRecordRef();
    if (!mix) {
        // Without a mix there is nowhere to put the units, but they still have to be deleted.
        for (CRecord* r : units) CRecord::Delete(r);
        return 0;
    }
    CRecordUndo::Named name("Add Layers");
    Group group(fDocument);
    uint32_t at = std::min(column, mix->ArrayCount(T::kMixsLayers));
    for (CRecord* r : units) {
        if (!IsChannelUnit(r)) {
            CRecord::Delete(r);
            continue;
        }
        bool reassign = true;
        if (moveFromHere) {
            CRecord* old = UDocModel::FindUnitById(mix.Get(), r->GetUInt(T::kUnitId));
            CRecord* parent = old ? old->Parent() : nullptr;
            // Only a unit sitting in another unit's filter list is removed as the source of the
            // move. Any other unit stays in place, and the insert below treats the record as a
            // copy with reassign left true.
            if (parent && IsChannelUnit(parent) && old->FieldInParent() == T::kUnitFilters) {
                const int32_t oldColumn = ColumnOfRecord(old);
                // The original goes before the dropped record is inserted, since both carry the
                // same id. Taking out a filter does not change the number of layers, so the insert
                // position still holds.
                ChannelRef(parent).DeleteElement(fDocument, T::kUnitFilters, uint32_t(old->ArrayIndex()));
                if (oldColumn >= 0 && uint32_t(oldColumn) < at) {
                    // the column stays where it was
                }
                reassign = false;
            }
        }
        const int32_t n = UDocUnits::InsertLayer(mix, fDocument, at, r, reassign);
        if (n >= 0) at = uint32_t(n) + 1;
    }
    return moveFromHere ? kFeedbackMove : kFeedbackCopy;
}

// Adds a media layer for each file, left to right in the order given. A file that yields no layer
// leaves the position unchanged, so the others close up.
uint32_t CChannelList::DropFiles(uint32_t column, const std::vector<LFsSpec>& files) {
    if (!fModel) return 0;
    CRecordUndo::Named name("Add Layers");
    Group group(fDocument);
    uint32_t at = column;
    for (const LFsSpec& f : files) {
        const int32_t n = UDocUnits::AddMediaLayer(*fModel, fDocument, at, f);
        if (n >= 0) at = uint32_t(n) + 1;
    }
    return kFeedbackCopy;
}

// A drag that did not start in this list copies. A unit dragged from here normally moves, but over
// itself or a unit inside it the drop has to copy, because a unit cannot be moved into its own
// subtree.
bool CChannelList::DropIsCopy(uint32_t targetUnitId) const {
    if (!fDraggedUnit && !fColumnDrag) return true;
    if (fDraggedUnit) {
        const CRecord* target = UDocModel::FindUnitById(Mix(), targetUnitId);
        if (InsideUnit(target, fDraggedUnit)) return true;
    }
    return false;
}

// Common entry for drops onto a chain or an input. It takes the records by value and owns them:
// they are deleted here when the target unit is gone, and otherwise one of the two drop methods
// disposes of them.
uint32_t CChannelList::DropUnits(const SDropMark& mark, uint32_t scrapType, std::vector<CRecord*> records,
                                 bool copyOnly) {
    CRecordRef mix = fModel ? fModel->Mix() : CRecordRef();
    CRecord* target = mix ? UDocModel::FindUnitById(mix.Get(), mark.unitId) : nullptr;
    auto discard = [&] {
        for (CRecord* r : records) CRecord::Delete(r);
    };
    if (!target) {
        discard();
        return 0;
    }
    // Decided before any edit, while the target can still be found in its old surroundings.
    const bool copy = copyOnly || DropIsCopy(mark.unitId);
    CRecordUndo::Named name(scrapType == kScrapFilters ? (copy ? "Copy Filters" : "Move Filters")
                                                       : (copy ? "Copy Animator" : "Move Animator"));
    // Mark kind 1 stands for an input, set by TrackUnitDrag for animator drags; any other mark is
    // a position in a filter chain.
    if (mark.kind == 1) return DropAnimator(mark, scrapType, records, copy, mix, target);
    return DropFilters(mark, records, copy, mix);
}

// An animator dropped on an input: set there, copied or moved from the input that had it.
uint32_t CChannelList::DropAnimator(const SDropMark& mark, uint32_t scrapType, std::vector<CRecord*>& records,
                                    bool copy, CRecordRef& mix, CRecord* target) {
    auto discard = [&] {
        for (CRecord* r : records) CRecord::Delete(r);
    };
    // Only the first record is used, and it must be a unit; extra records are deleted below.
    if (scrapType != kScrapAnimators || records.empty() || !IsChannelUnit(records[0])) {
        discard();
        return 0;
    }
    CRecord* input = target->GetElement(T::kUnitInputs, mark.index);
    CRecord* unit = records[0];
    // The slot is emptied first, so discard deletes the others and leaves the unit in use alone.
    records[0] = nullptr;
    discard();
    if (!input) {
        CRecord::Delete(unit);
        return 0;
    }
    if (copy) {
        Group group(fDocument);
        (void)UDocUnits::SetAnimator(mix, fDocument, input, unit, true);
        return kFeedbackCopy;
    }
    // For a move the dropped copy only tells which unit is meant. Its id is read before the copy
    // is deleted, and the live animator is what changes place.
    CRecord* old = UDocModel::FindUnitById(mix.Get(), unit->GetUInt(T::kUnitId));
    CRecord* oldInput = old ? old->Parent() : nullptr;
    CRecord::Delete(unit);
    // Nothing happens if the unit is no longer the animator of an input or is dropped on the input
    // that already has it. The checks come before the group, so such a drop leaves no undo step.
    if (!oldInput || !oldInput->IsOfType(T::kDomain, T::kINPT) || old->FieldInParent() != T::kInptAnim ||
        oldInput == input)
        return 0;
    Group group(fDocument);
    // Detaching keeps the record alive for the new input. One group around both edits lets a
    // single undo put the animator back.
    CRecord* moved = ChannelRef(oldInput).DetachSubRecord(fDocument, T::kInptAnim, nullptr);
    (void)UDocUnits::SetAnimator(mix, fDocument, input, moved, false);
    return kFeedbackMove;
}

// Units dropped into a chain: inserted as filters, copied, or moved from where they were.
uint32_t CChannelList::DropFilters(const SDropMark& mark, std::vector<CRecord*>& records, bool copy,
                                   CRecordRef& mix) {
    // Handles the records one at a time and owns each of them: a record is either inserted or
    // deleted. Since one round can change the tree, both the target and the index are checked
    // again in the next.
    CRecord* target = nullptr;
    uint32_t index = mark.index;
    uint32_t feedback = copy ? kFeedbackCopy : kFeedbackMove;
    LazyGroup group(fDocument);
    for (CRecord*& r : records) {
        CRecord* unit = r;
        // The slot is cleared as the record is taken over, so the caller's vector holds no pointer
        // to something deleted here.
        r = nullptr;
        // For a dropped layer only its unit is wanted. Setting the field to null hands the unit
        // back, and the empty layer can then be deleted.
        if (unit && unit->IsOfType(T::kDomain, T::kLAYR)) {
            CRecord* inner = unit->SetSubRecord(T::kLayrUnit, nullptr);
            CRecord::Delete(unit);
            unit = inner;
        }
        if (!IsChannelUnit(unit)) {
            CRecord::Delete(unit);
            continue;
        }
        target = UDocModel::FindUnitById(mix.Get(), mark.unitId);
        if (!target) {
            CRecord::Delete(unit);
            continue;
        }
        const uint32_t filters = target->ArrayCount(T::kUnitFilters);
        // Removing a filter in an earlier round may have shortened the list, so the index is
        // capped to its present length.
        index = std::min(index, filters);
        if (copy) {
            group.Open();
            if (UDocUnits::InsertFilterUnit(mix, fDocument, mark.unitId, index, unit, true)) ++index;
            continue;
        }
        CRecord* old = UDocModel::FindUnitById(mix.Get(), unit->GetUInt(T::kUnitId));
        CRecord* parent = old ? old->Parent() : nullptr;
        // The original has left the mix since the drag began. The dropped record is inserted as a
        // copy instead, and the feedback says so.
        if (!old || !parent) {
            group.Open();
            if (UDocUnits::InsertFilterUnit(mix, fDocument, mark.unitId, index, unit, true)) ++index;
            feedback = kFeedbackCopy;
            continue;
        }
        if (parent == target && old->FieldInParent() == T::kUnitFilters) {
            CRecord::Delete(unit);
            const uint32_t from = uint32_t(old->ArrayIndex());
            // The gaps on either side of a filter leave it where it is. For a filter at 2 these
            // are 2 and 3, and no undo group is opened for them.
            if (index == from || index == from + 1) continue;
            group.Open();
            ChannelRef(target).MoveRecord(fDocument, T::kUnitFilters, from, index);
            // Points to the gap after the moved filter. In A B C D, moving A to gap 3 gives B C A
            // D and the next gap is still 3; moving D to gap 1 gives A D B C and the next gap is
            // 2.
            index = (from < index ? index : index + 1);
            continue;
        }
        if (CRecord* layer = OwningLayer(old)) {
            // A layer's own unit: its layer leaves the mix and the unit joins the chain.
            group.Open();
            CRecord::Delete(unit);
            // RemoveRecord hands the layer back instead of destroying it, so its unit can be taken
            // out before the rest of the layer is deleted.
            CRecord* removed = mix.RemoveRecord(fDocument, T::kMixsLayers, uint32_t(layer->ArrayIndex()));
            CRecord* moved = removed ? removed->SetSubRecord(T::kLayrUnit, nullptr) : nullptr;
            CRecord::Delete(removed);
            if (moved && UDocUnits::InsertFilterUnit(mix, fDocument, mark.unitId, index, moved, false))
                ++index;
            continue;
        }
        CRecord::Delete(unit);
        group.Open();
        // A filter from another chain is removed from there and inserted here as the same record,
        // not as a copy. The branch after it does the same for an animator detached from its
        // input.
        if (IsChannelUnit(parent) && old->FieldInParent() == T::kUnitFilters) {
            CRecord* moved =
                ChannelRef(parent).RemoveRecord(fDocument, T::kUnitFilters, uint32_t(old->ArrayIndex()));
            if (moved && UDocUnits::InsertFilterUnit(mix, fDocument, mark.unitId, index, moved, false))
                ++index;
        } else if (parent->IsOfType(T::kDomain, T::kINPT) && old->FieldInParent() == T::kInptAnim) {
            CRecord* moved = ChannelRef(parent).DetachSubRecord(fDocument, T::kInptAnim, nullptr);
            if (moved && UDocUnits::InsertFilterUnit(mix, fDocument, mark.unitId, index, moved, false))
                ++index;
        }
    }
    return feedback;
}

// --- delete --------------------------------------------------------------------------------------

bool CChannelList::CanDelete() const {
    // The single test for the Delete command, used both to enable the menu item and to accept it.
    return fFocusedUnit != 0 || !Selection().IsEmpty();
}

// A focused unit takes precedence over selected columns. What is deleted depends on where that
// unit sits: as a layer's own unit, as an input's image, or elsewhere.
void CChannelList::DeleteCommand() {
    if (!fModel) return;
    CRecordUndo::Named name("Delete");
    Group group(fDocument);
    if (fFocusedUnit) {
        CRecord* unit = UDocModel::FindUnitById(Mix(), fFocusedUnit);
        const uint32_t id = fFocusedUnit;
        // Cleared before the edits, because cells filled in response to them compare their frames
        // with this id.
        fFocusedUnit = 0;
        if (!unit) return;
        if (CRecord* layer = OwningLayer(unit)) {
            // A layer's own unit: the layer goes, with its scene values.
            UDocUnits::DeleteLayer(*fModel, fDocument, uint32_t(layer->ArrayIndex()));
            return;
        }
        CRecord* parent = unit->Parent();
        if (parent && parent->IsOfType(T::kDomain, T::kINPT) && unit->FieldInParent() == T::kInptImage) {
            // An image unit is cleared from its input, with its scene values.
            UDocUnits::RemoveUnitSceneValues(fDocument, fModel->Scenes(), unit);
            ChannelRef(parent).DeleteSubRecord(fDocument, T::kInptImage, nullptr);
            return;
        }
        UDocUnits::DeleteUnitById(*fModel, fDocument, id);
        return;
    }
    // Goes from the last column to the first, so deleting one layer does not shift the columns
    // still to be tested.
    for (int32_t c = Columns(); c-- > 0;)
        if (IsSelected({c, 0})) UDocUnits::DeleteLayer(*fModel, fDocument, uint32_t(c));
    ClearSelection();
}

// Moves the focused look from the old unit's frame to the new one in the live cells. Switching off
// comes first, so focusing the same unit again leaves it on.
void CChannelList::FocusUnit(uint32_t unitId) {
    for (int32_t c = 0; c < Columns(); ++c) {
        CLayerFrm* cell = CellPane(uint32_t(c));
        if (!cell) continue;
        if (CInParamFrm* f = cell->Chain()->FrameOf(fFocusedUnit)) f->SetFocusedLook(false);
        if (CInParamFrm* f = cell->Chain()->FrameOf(unitId)) f->SetFocusedLook(true);
    }
    // Stored after the loop, which still needs the old id.
    fFocusedUnit = unitId;
}

// --- previews ------------------------------------------------------------------------------------

void CChannelList::QueuePreview(uint32_t unitId, bool immediate) {
    // Keeps at most one valid request per unit. fQueued holds the ticket that counts, and the two
    // deques hold the order; an entry whose ticket differs from the map is stale and skipped when
    // read.
    auto it = fQueued.find(unitId);
    // A unit already waiting gains nothing from an equal or weaker request. Only an immediate
    // request for a unit with a delayed one goes on.
    if (it != fQueued.end() && (!immediate || it->second.immediate)) return;
    // New, or a delayed request upgraded: its old entry goes stale.
    const uint32_t ticket = ++fNextTicket;
    // If unit 7 waits as delayed with ticket 4, an immediate request stores ticket 5. The entry
    // with 4 stays in fDelayed, but no longer matches and is passed over, which saves searching
    // the deque.
    fQueued[unitId] = SPending{ticket, uint8_t(immediate ? 1 : 0)};
    // A hidden list keeps its requests; showing it starts the timer.
    if (immediate) {
        fImmediate.push_back(SQueued{unitId, ticket});
        if (IsVisible()) fTimer.StartOnce(0, 0);
    } else {
        fDelayed.push_back(SQueued{unitId, ticket});
        // A running timer is left alone; ServePreviews starts it again as long as requests remain.
        if (IsVisible() && !fTimer.IsRunning()) fTimer.StartOnce(kPreviewDelayMs, 0);
    }
}

// A snapshot of the waiting requests in the order they will be served, immediate ones first and
// stale entries left out. The queues are not changed.
std::vector<CChannelList::SPreviewRequest> CChannelList::PreviewQueue() const {
    std::vector<SPreviewRequest> out;
    out.reserve(fQueued.size());
    for (const std::deque<SQueued>* q : {&fImmediate, &fDelayed}) {
        for (const SQueued& e : *q) {
            auto it = fQueued.find(e.unitId);
            if (it != fQueued.end() && it->second.ticket == e.ticket)
                out.push_back(SPreviewRequest{e.unitId, it->second.immediate});
        }
    }
    return out;
}

// All three containers are emptied together, since the deques are meaningful only against the map.
// A timer still running then finds nothing to do.
void CChannelList::ClearPreviews() {
    fImmediate.clear();
    fDelayed.clear();
    fQueued.clear();
}

// Takes the next valid request, with delayed ones reached only when no immediate one is left. On
// false, r keeps its old value.
bool CChannelList::PopPreview(SPreviewRequest& r) {
    for (std::deque<SQueued>* q : {&fImmediate, &fDelayed}) {
        while (!q->empty()) {
            const SQueued e = q->front();
            q->pop_front();
            auto it = fQueued.find(e.unitId);
            if (it == fQueued.end() || it->second.ticket != e.ticket) continue;
            r = SPreviewRequest{e.unitId, it->second.immediate};
            // Removing the entry lets the same unit be queued again while its capture is under
            // way.
            fQueued.erase(it);
            return true;
        }
    }
    return false;
}

// Queues immediate previews for a unit and the image units and filters below it, inner ones first.
// A unit 3 with image unit 5 and filter 8 is queued as 5, 8, 3. Null sub-records end the recursion
// at the type test.
void CChannelList::QueueLayerPreviews(const CRecord* unit) {
    if (!IsChannelUnit(unit)) return;
    for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitInputs); ++i) {
        const CRecord* input = unit->GetElement(T::kUnitInputs, i);
        if (input) QueueLayerPreviews(input->GetSubRecord(T::kInptImage));
    }
    for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitFilters); ++i)
        QueueLayerPreviews(unit->GetElement(T::kUnitFilters, i));
    QueuePreview(unit->GetUInt(T::kUnitId), true);
}

// Climbs to the enclosing layer and returns its index, or -1 for a record outside any layer, such
// as one that has been taken out of the mix.
int32_t CChannelList::ColumnOfRecord(const CRecord* record) const {
    for (const CRecord* r = record; r; r = r->Parent())
        if (r->IsOfType(T::kDomain, T::kLAYR)) return r->ArrayIndex();
    return -1;
}

// Hands one request to the engine and returns whether it did. On false the request has already
// left the queue and is not kept for later.
bool CChannelList::ServeOne(const SPreviewRequest& r) {
    const CRecord* unit = UDocModel::FindUnitById(Mix(), r.unitId);
    if (!unit || !fEngine) return false;
    const int32_t column = ColumnOfRecord(unit);
    // Columns scrolled out of view get no capture. This also turns away the -1 of a unit without a
    // layer.
    if (column < FirstColumn() || column >= FirstColumn() + VisibleColumns()) return false;
    CLayerFrm* cell = CellPane(uint32_t(column));
    if (!cell) return false;
    // An input's image unit draws into the input pane's own preview, the rest into the cell's.
    const CRecord* input = unit->Parent();
    // Only the image unit directly on an input has a target of its own; the pane is found through
    // the unit that owns the input and the input's key.
    if (input && input->IsOfType(T::kDomain, T::kINPT) && unit->FieldInParent() == T::kInptImage) {
        const CRecord* owner = input->Parent();
        CInParamPane* pane = IsChannelUnit(owner) ? cell->Chain()->FindPane(owner->GetUInt(T::kUnitId),
                                                                            input->GetString(T::kInptKey))
                                                  : nullptr;
        if (!pane) return false;
        fEngine->RequestCapture(r.unitId, pane->PreviewTarget(), r.immediate != 0);
        return true;
    }
    fEngine->RequestCapture(r.unitId, cell->PreviewTarget(), r.immediate != 0);
    return true;
}

// Sends at most one capture per timer tick, so a long queue leaves time for other events in
// between. Requests that cannot be served are skipped within the same tick.
void CChannelList::ServePreviews() {
    if (!IsVisible()) {
        // A hidden list waits to be shown again (StateChanged restarts it).
        return;
    }
    uint8_t lastImmediate = 0;
    SPreviewRequest r{};
    while (PopPreview(r)) {
        lastImmediate = r.immediate;
        if (ServeOne(r)) break;
    }
    // The wait follows the last request taken: none after an immediate one, the preview delay
    // after a delayed one.
    if (HasPendingPreviews()) fTimer.StartOnce(lastImmediate ? 0 : kPreviewDelayMs, 0);
}

void CChannelList::StateChanged(uint32_t op) {
    CCellGridPane::StateChanged(op);
    // The preview timer sleeps while the list is hidden, by itself or with its owner.
    if ((op == kHide || op == kChainHide) && !IsVisible()) fTimer.Stop();
    // IsVisible is asked as well as the kind of change, because showing the owner does not reveal
    // a list that is hidden itself.
    if ((op == kShow || op == kChainShow) && IsVisible() && HasPendingPreviews() && !fTimer.IsRunning())
        fTimer.StartOnce(0, 0);
}

// --- chain area ----------------------------------------------------------------------------------

void CChannelList::SetChainOffset(int32_t value) {
    // Limits the offset to what can be scrolled, the tallest chain less the visible height. With
    // 900 and 300 the range is 0 to 600; if the chains fit, it is just 0. The cells are not
    // touched here: the preference change comes back through OnPrefsChange, which moves them.
    if (!fPrefs) return;
    const int32_t most = std::max(0, fPrefs->GetInt(P::kDocRunTime11) - fPrefs->GetInt(P::kDocRunTime12));
    ChannelRef(fPrefs).SetInt(nullptr, P::kDocRunTime13, std::clamp(value, 0, most));
}

// Records the tallest chain and the visible chain height among the columns in view, the two
// numbers SetChainOffset works from. It runs on the deferred layout message, after edits that may
// change heights.
void CChannelList::MeasureChains() {
    if (!fPrefs) return;
    int32_t tallest = 0, visible = 0;
    for (int32_t c = FirstColumn(); c < FirstColumn() + VisibleColumns() && c < Columns(); ++c) {
        CLayerFrm* cell = CellPane(uint32_t(c));
        if (!cell) continue;
        LPanePort port(cell->Chain());
        LDrawContext ctx(port);
        tallest = std::max(tallest, cell->Chain()->PreferredHeight(ctx, 0));
        visible = cell->ChainArea()->Bounds().Height();
    }
    // Both fields are written only when they differ, so preference observers are not notified by a
    // measurement that found nothing new.
    if (fPrefs->GetInt(P::kDocRunTime11) != tallest)
        ChannelRef(fPrefs).SetInt(nullptr, P::kDocRunTime11, tallest);
    if (fPrefs->GetInt(P::kDocRunTime12) != visible)
        ChannelRef(fPrefs).SetInt(nullptr, P::kDocRunTime12, visible);
}

void CChannelList::BoundsChanged(const CLRect& old) {
    CCellGridPane::BoundsChanged(old);
    const int32_t h = Bounds().Height();
    // The single row is as high as the pane. A height of 0 is skipped, so the cells keep their
    // last usable size, and measuring waits for the deferred message.
    if (h > 0 && CellHeight() != h) {
        SetCellSize(CellWidth(), h);
        Send(LPane_Defer);
    }
    if (fChainDrop) {
        const CLRect& b = Bounds();
        // Scrolling during a drag covers the chains below the header. With a height of 400 and a
        // header of 120 the area runs from 120 to 400; the minimum keeps its top from passing the
        // bottom in a very low pane.
        fChainDrop->SetScrollArea({b.left, std::min(b.bottom, b.top + HeaderHeight()), b.right, b.bottom}, 8,
                                  8);
    }
}

// --- observers -----------------------------------------------------------------------------------

void CChannelList::ModelObserver(void* context, const SRecordEvent* event) {
    // The context is the list passed when the connection was made; the destructor disconnects
    // before the list goes.
    static_cast<CChannelList*>(context)->OnModelChange(*event);
}

void CChannelList::PrefsObserver(void* context, const SRecordEvent* event) {
    static_cast<CChannelList*>(context)->OnPrefsChange(*event);
}

// False for null, for records that are not units and without an engine, so callers can pass a
// parent record unchecked.
bool CChannelList::Building(const CRecord* unit) const {
    return fEngine && unit && unit->IsOfType(T::kDomain, T::kUNIT) &&
           fEngine->Building(unit->GetUInt(T::kUnitId));
}

void CChannelList::RefreshColumn(int32_t column) {
    if (column >= 0 && column < Columns()) RefreshCell({column, 0});
}

// Rewrites the numbers of live cells after a shift of columns. A column without a live cell needs
// nothing, as FillCell sets the number when it loads one.
void CChannelList::RenumberFrom(int32_t column) {
    for (int32_t c = std::max(0, column); c < Columns(); ++c)
        if (CLayerFrm* cell = CellPane(uint32_t(c)))
            (void)cell->Number()->SetText(LString(std::to_string(c + 1).c_str()));
}

// Maps a record change to the smallest update that shows it: a control set in place, a column
// refreshed, or the grid resized. In-place updates matter because a refresh rebuilds the chain,
// including the control being typed in or dragged.
void CChannelList::OnModelChange(const SRecordEvent& e) {
    CRecord* r = e.record.Get();
    if (!r) return;
    if (r->IsOfType(T::kDomain, T::kMIXS) && e.field == T::kMixsLayers) {
        if (e.kind == SRecordEvent::kInserted) {
            (void)InsertColumns(e.index1, 1);
            // An insert at 2 moves the old columns 2 and up to 3 and up, so renumbering starts at
            // 3. After a removal at 2 the next layer stands at 2 itself, so that case starts at
            // the index.
            RenumberFrom(e.index1 + 1);
            Send(LPane_Defer);
        } else if (e.kind == SRecordEvent::kRemoved) {
            RemoveColumns(e.index1, 1);
            RenumberFrom(e.index1);
            Send(LPane_Defer);
        } else if (e.kind == SRecordEvent::kMoved) {
            RefreshAllCells();
        } else if (e.kind == SRecordEvent::kValueChanged) {
            // The whole array was replaced, so the column count is taken from the record again
            // before the cells are refreshed.
            SetGridSize(int32_t(r->ArrayCount(T::kMixsLayers)), 1);
            RefreshAllCells();
        }
        return;
    }
    if (e.kind >= SRecordEvent::kAttached && e.kind != SRecordEvent::kInserted &&
        e.kind != SRecordEvent::kRemoved && e.kind != SRecordEvent::kMoved)
        return;
    // Records outside a layer have no cell here, and their changes end at the test below.
    const int32_t column = ColumnOfRecord(r);
    if (column < 0) return;
    CLayerFrm* cell = CellPane(uint32_t(column));
    // Tested before the general cases: a change deep in a control set would otherwise match none
    // of them or refresh more than the one editor.
    if (const CRecord* input = AssignedInput(r, e.field)) {
        ShowAssignment(cell, input);
        return;
    }
    if (r->IsOfType(T::kDomain, T::kLAYR)) {
        if (e.field == T::kLayrName && cell)
            cell->NameField()->SetText(r->GetString(T::kLayrName));
        else
            RefreshColumn(column);
        return;
    }
    if (r->IsOfType(T::kDomain, T::kINPT)) {
        if (e.field == T::kInptValue && cell) {
            const LString key = r->GetString(T::kInptKey);
            CRecord* unit = r->Parent();
            // The key alone is not enough. A filter or image unit could have an input with the
            // same key, and only the layer's own unit drives the header controls.
            if (key == LString(ReservedInputKeys::kLayerMixFunc) && OwningLayer(unit)) {
                cell->MixPopup()->SetValue(UDocModel::GetLayerMixFunc(OwningLayer(unit)));
            } else if (key == LString(ReservedInputKeys::kLayerBlend) && OwningLayer(unit)) {
                cell->Fader()->SetValue(CLayerFrm::FaderValue(r->GetString(T::kInptValue), true));
                // A layer faded out is not drawn and asks no preview of itself: the immediate
                // request blanks the preview then.
                QueuePreview(unit->GetUInt(T::kUnitId), true);
            } else if (unit) {
                if (CInParamPane* pane = cell->Chain()->FindPane(unit->GetUInt(T::kUnitId), key))
                    pane->SetValueText(r->GetString(T::kInptValue));
                // An animator's bypass: the input it drives is editable exactly while it is bypassed.
                const CRecord* driven = unit->Parent();
                if (key == LString(ReservedInputKeys::kUnitBypass) && driven &&
                    driven->IsOfType(T::kDomain, T::kINPT) && unit->FieldInParent() == T::kInptAnim &&
                    IsChannelUnit(driven->Parent())) {
                    // The bypass value belongs to the animator, while the pane to switch belongs
                    // to the unit it animates, two levels up. A value of "1" enables that pane;
                    // "0" or an empty text disables it.
                    if (CInParamPane* pane = cell->Chain()->FindPane(driven->Parent()->GetUInt(T::kUnitId),
                                                                     driven->GetString(T::kInptKey)))
                        pane->SetDisabled(std::strtol(r->GetString(T::kInptValue).CStr(), nullptr, 10) == 0);
                }
            }
        } else if ((e.field == T::kInptImage || e.field == T::kInptAnim) && !Building(r->Parent())) {
            RefreshColumn(column);
        }
        return;
    }
    if (IsChannelUnit(r)) {
        // A unit still building shows once it is in (its run field 1 toggles then): what it adds
        // to its record on the way and its stand-in's insertion change no view.
        const bool arriving =
            Building(r) || (e.field == T::kUnitFilters && e.kind == SRecordEvent::kInserted &&
                            e.index1 >= 0 && Building(r->GetElement(T::kUnitFilters, uint32_t(e.index1))));
        // Without this return, each record added while the unit is being built would rebuild the
        // column.
        if (arriving) return;
        // These fields change which panes exist or what they show, so the column is rebuilt. Run
        // field 0 only calls for a new picture, and the delayed request gathers a burst of changes
        // into one capture.
        if (e.field == T::kUnitSpec || e.field == T::kUnitRun1 || e.field == T::kUnitInputs ||
            e.field == T::kUnitFilters)
            RefreshColumn(column);
        else if (e.field == T::kUnitRun0)
            QueuePreview(r->GetUInt(T::kUnitId), false);
    }
}

// Document preferences carry the chain offset and the editor switch, application preferences the
// layer name and fader settings. Only plain value changes count.
void CChannelList::OnPrefsChange(const SRecordEvent& e) {
    CRecord* r = e.record.Get();
    if (!r || e.kind != SRecordEvent::kValueChanged) return;
    if (r == fPrefs) {
        if (e.field == P::kDocRunTime13) {
            for (int32_t c = 0; c < Columns(); ++c)
                if (CLayerFrm* cell = CellPane(uint32_t(c)))
                    cell->SetChainOffset(fPrefs->GetInt(P::kDocRunTime13));
        } else if (e.field == P::kDocRunTime10) {
            // The old cells are released and the prototype is measured with the new setting before
            // the grid refreshes, so the cells come up at the new width. The row height stays as
            // it was.
            ReleaseCells();
            if (LPane* proto = GetPrototypeCell()) {
                PrepareCellPane(proto);
                LPanePort port(this);
                LDrawContext ctx(port);
                SetCellSize(proto->PreferredWidth(ctx, 0), CellHeight());
            }
            RefreshAllCells();
            Send(LPane_Defer);  // the chains' heights change with the assignment editors
        }
        return;
    }
    if (r->IsOfType(P::kDomain, P::kPREF)) {
        if (e.field == P::kPrefShowLayerNames) {
            RefreshAllCells();
            Send(LPane_Defer);  // the chain areas grow or shrink with the name row
        }
        if (e.field == P::kPrefFaderDigital) ResetFocusRecords();
    }
}

// --- drag and drop -------------------------------------------------------------------------------

namespace {

LScrapType ScrapType(uint32_t code) {
    LScrapType t;
    t.code = code;
    return t;
}

// Reads the records of one type from the drag data. The caller owns the results and has to insert
// or delete each one.
std::vector<CRecord*> ReadRecords(LDrop* drop, uint32_t code) {
    std::vector<CRecord*> out;
    CListDropScrap scrap(drop, ScrapType(code));
    while (CRecord* r = scrap.NextRecord()) out.push_back(r);
    return out;
}

// The screen outline of a pane (its bounds are in its owner's coordinates).
CRgn ScreenOutline(LPane* pane) {
    // Adds up owner origin, pane position and window content position. With an origin of (10, 20),
    // a pane at (5, 8) sized 50 by 30 and content at (100, 200), the outline runs from (115, 228)
    // to (165, 258).
    LPanePort port(pane->Owner() ? pane->Owner() : pane);
    const CLRect b = pane->Bounds();
    CLRect r{0, 0, b.Width(), b.Height()};
    int32_t dx = port.origin.x + b.left, dy = port.origin.y + b.top;
    if (port.window) {
        const plat::Rect c = port.window->ContentRect();
        dx += int32_t(c.x);
        dy += int32_t(c.y);
    }
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    return CRgn(r);
}

}  // namespace

// Invalidates the whole grid, which covers the old place of the mark as well as the new one, even
// in another column.
void CChannelList::RedrawMark() {
    InvalidateCells(PixelsOfCells(CRgn(CLRect{0, 0, Columns(), Rows()})));
}

// Tries to place the mark at a chain position or an input under the pointer and accepts the drag
// there. False means the point is not such a place, and the caller treats the drag as one between
// columns.
bool CChannelList::TrackUnitDrag(LDrop* drop, const CLPoint& local) {
    const CLPoint cellAt = CellAt(local);
    if (cellAt.x < 0 || cellAt.x >= Columns()) return false;
    const CLRect r = CellRect(cellAt);
    CLayerFrm* cell = CellPane(uint32_t(cellAt.x));
    // The header holds no drop positions, so a point above the chain area falls back to the
    // columns.
    if (!cell || local.y < r.top + cell->HeaderHeight()) return false;
    const CLPoint p = cell->ToChain({local.x - r.left, local.y - r.top});
    SDropMark mark;
    // Animators can only land on an input, while layers and filters need a gap in a chain. The
    // kind is kept in the mark for DropUnits to choose by.
    if (UDragPboard::HasType(drop, ScrapType(kScrapAnimators))) {
        if (!cell->Chain()->InputAt(p, mark.unitId, mark.index)) return false;
        mark.kind = 1;
    } else if (!cell->Chain()->ChainPositionAt(p, mark.unitId, mark.index)) {
        return false;
    }
    // The pointer moves far more often than the mark, so a redraw is asked for only when the place
    // changes.
    if (!fMarkShown || mark.unitId != fMark.unitId || mark.index != fMark.index || mark.kind != fMark.kind) {
        fMark = mark;
        fMarkShown = true;
        RedrawMark();
    }
    const bool layers = UDragPboard::HasType(drop, ScrapType(kScrapLayers));
    const uint32_t mode =
        !layers && DropIsCopy(mark.unitId) ? uint32_t(LDrop::kCopy) : uint32_t(LDrop::kDefault);
    // The answer has to go to whichever helper is following this drop, the chain helper or the
    // column target.
    if (fChainDrop && fChainDrop->Following() == drop)
        fChainDrop->SetFeedback(mode);
    else
        fDropTarget->Accept(mode);
    return true;
}

void CChannelList::HideMark() {
    // Only the flag is cleared. fMark keeps its place, and the drop code relies on that when it
    // hides the mark before using it.
    if (fMarkShown) RedrawMark();
    fMarkShown = false;
}

// Passes a drag that has left the chain positions on to the column target in mid-flight. That
// target has not seen it yet, so it is given an enter message of its own.
void CChannelList::HandChainDragToColumns() {
    LDrop* drop = fChainDrop ? fChainDrop->Following() : nullptr;
    if (!drop || !fDropTarget) return;
    // The chain helper lets go first, so two helpers never follow the same drop; the pointer was
    // saved above because Following() is no longer usable then.
    fChainDrop->Forget();
    HideMark();
    if (fDropTarget->Dispatch(LMessage(LDrop_Enter, drop, this)) == CDropTargetHelper::kEnter)
        HandleDrop(CDropTargetHelper::kEnter);
}

LMessage CChannelList::HandleChainDrop(const LMessage& msg) {
    LDrop* drop = fChainDrop->Following();
    if (msg.Is(CDropScrollHelper_Enter) || msg.Is(CDropScrollHelper_Move)) {
        const bool units = drop && (UDragPboard::HasType(drop, ScrapType(kScrapLayers)) ||
                                    UDragPboard::HasType(drop, ScrapType(kScrapFilters)) ||
                                    UDragPboard::HasType(drop, ScrapType(kScrapAnimators)));
        if (units && TrackUnitDrag(drop, fChainDrop->Local())) return LMessage();
        // Not over a chain position: the column target takes the drag.
        if (msg.Is(CDropScrollHelper_Enter)) {
            HideMark();
            fChainDrop->Forget();
            return LMessage();
        }
        HandChainDragToColumns();
        return LMessage();
    }
    if (msg.Is(CDropScrollHelper_Leave)) {
        HideMark();
        return LMessage();
    }
    if (msg.Is(CDropScrollHelper_Drop)) {
        // Without a visible mark there is no agreed place, so the drop is ignored.
        if (!drop || !fMarkShown) return LMessage();
        const bool animators = UDragPboard::HasType(drop, ScrapType(kScrapAnimators));
        const bool filters = UDragPboard::HasType(drop, ScrapType(kScrapFilters));
        HideMark();
        // One drag can offer several types; animators come before filters and filters before
        // layers.
        const uint32_t type = animators ? kScrapAnimators : filters ? kScrapFilters : kScrapLayers;
        const uint32_t fb = DropUnits(fMark, type, ReadRecords(drop, type), drop->IsCopyOnly());
        if (fb) fChainDrop->SetFeedback(fb);
        return LMessage();
    }
    // Scroll: columns by the horizontal step, the chains by twice the vertical one.
    CScrollHelper& scroller = fChainDrop->Scroller();
    if (scroller.DirectionX() != 0) {
        // Clamped so that scrolling during a drag stops at the first and last columns.
        const CLPoint to = ClampScrollPos({FirstColumn() + scroller.DirectionX(), FirstRow()});
        SetScrollPos(to.x, to.y);
    }
    if (scroller.DirectionY() != 0 && fPrefs)
        SetChainOffset(fPrefs->GetInt(P::kDocRunTime13) + 2 * scroller.DirectionY());
    return LMessage();
}

// Carries out what the column target reports. Over a chain position the mark takes part and the
// drop goes to DropUnits; elsewhere the drop falls between columns and makes or moves layers.
void CChannelList::HandleDrop(int32_t code) {
    LDrop* drop = fDropTarget ? fDropTarget->Drop() : nullptr;
    // Handled before the null test, so the mark is also removed when there is no drop object any
    // more.
    if (code == CDropTargetHelper::kLeave) {
        if (fMarkShown) RedrawMark();
        fMarkShown = false;
        return;
    }
    if (!drop) return;
    const bool layers = UDragPboard::HasType(drop, ScrapType(kScrapLayers));
    const bool filters = UDragPboard::HasType(drop, ScrapType(kScrapFilters));
    const bool animators = UDragPboard::HasType(drop, ScrapType(kScrapAnimators));
    const bool files = CDropFiles(drop).HasFiles();
    if (code == CDropTargetHelper::kEnter || code == CDropTargetHelper::kDrag) {
        if ((layers || filters || animators) && TrackUnitDrag(drop, fDropTarget->DropLocal())) return;
        if (fMarkShown) RedrawMark();
        fMarkShown = false;
        // Animators are not accepted between columns; they need an input.
        if (!layers && !filters && !files) return;
        // The gap may equal the column count, which means after the last layer.
        const int32_t gap = std::clamp(fDropTarget->DropGap().x, 0, Columns());
        const uint32_t mode = layers || filters ? uint32_t(LDrop::kDefault) : uint32_t(LDrop::kCopy);
        // The marker shows only once the target accepts.
        if (!fDropTarget->IsHighlighted()) fDropTarget->Accept(mode);
        fDropTarget->AcceptAt(mode, {gap, 0}, 1);
        return;
    }
    if (code != CDropTargetHelper::kDrop) return;
    const bool copyOnly = drop->IsCopyOnly();
    // A mark still shown means the last position tracked was in a chain, so the drop belongs there
    // and not to the insertion cell.
    if (fMarkShown) {
        fMarkShown = false;
        RedrawMark();
        const uint32_t type = animators ? kScrapAnimators : filters ? kScrapFilters : kScrapLayers;
        const uint32_t fb = DropUnits(fMark, type, ReadRecords(drop, type), copyOnly);
        if (fb) fDropTarget->SetFeedback(fb);
        return;
    }
    const CLPoint at = fDropTarget->InsertionCell();
    if (at.x < 0) return;
    const uint32_t column = uint32_t(at.x);
    const bool move = !copyOnly && fDropTarget->Operation() == LDrop::kMove;
    uint32_t fb = 0;
    if (layers) {
        fb = DropLayers(column, ReadRecords(drop, kScrapLayers), move);
    } else if (filters) {
        // The move counts only for a unit dragged from this list. For a filter from elsewhere
        // there is no original here to remove, so it is inserted as a copy.
        fb = DropUnitsAsLayers(column, ReadRecords(drop, kScrapFilters), move && fDraggedUnit != 0);
    } else if (files) {
        std::vector<LFsSpec> specs;
        std::string path;
        for (uint32_t i = 0; CDropFiles(drop).GetPath(i, &path); ++i)
            specs.emplace_back(LString(path.c_str()));
        fb = DropFiles(column, specs);
    }
    // A result of 0 means nothing was taken, and the feedback already set is left alone.
    if (fb) fDropTarget->SetFeedback(fb);
}

// Also searches nested frames, so it finds image units and others inside a pane. The id 0 stands
// for no unit and gives null.
CInParamFrm* CChannelList::UnitFrame(uint32_t unitId) const {
    if (!unitId) return nullptr;
    for (int32_t c = 0; c < Columns(); ++c) {
        CLayerFrm* cell = CellPane(uint32_t(c));
        if (!cell) continue;
        for (uint32_t i = 0; i < cell->Chain()->ChildCount(); ++i)
            if (CInParamFrm* f = cell->Chain()->ChildAt(i)->FindFrame(unitId)) return f;
    }
    return nullptr;
}

// Begins dragging a unit by its frame. Filters travel as filter scrap and everything else, a
// layer's own unit included, as animator scrap, which limits where TrackUnitDrag lets them land.
void CChannelList::StartUnitDrag(CInParamFrm* frame) {
    CRecord* unit = UDocModel::FindUnitById(Mix(), frame->UnitId());
    if (!unit) return;
    CRecord* parent = unit->Parent();
    const bool filter = parent && IsChannelUnit(parent) && unit->FieldInParent() == T::kUnitFilters;
    CListScrap scrap;
    // Nothing has changed yet at this point, so a record that cannot be written simply starts no
    // drag.
    if (!scrap.PutRecord(unit)) return;
    if (CDragger* old = std::exchange(fUnitDragger, nullptr)) old->Abandon();
    // The list, not the frame, holds the drag: a move rebuilds the chain and deletes the frame
    // while the drag still runs.
    fUnitDragger = new CDragger(this);
    fUnitDragger->SetData(scrap.MakeScrapData(ScrapType(filter ? kScrapFilters : kScrapAnimators)));
    // Marks the drag as coming from this list. DropIsCopy and the column drop read it, and it is
    // reset when the drag ends.
    fDraggedUnit = frame->UnitId();
}

// --- messages ------------------------------------------------------------------------------------

LMessage CChannelList::HandleCellMessage(CLayerFrm* cell, const LMessage& msg) {
    // Returns an empty message when the control's message was dealt with, and otherwise the
    // message itself, which HandleChainMessage then leaves to the base class.
    const uint32_t column = cell->Index();
    if (msg.Is(CSlider_Click) && msg.sender == cell->Fader()) {
        // The click arrives before the changes it causes. It is noted and passed on, so the first
        // change opens a new undo entry.
        fNewFaderGesture = true;
        return msg;
    }
    if (msg.Is(CSlider_Change) && msg.sender == cell->Fader()) {
        SetBlendFromFader(column, cell->Fader()->GetValue());
        return LMessage();
    }
    if (msg.Is(LPopupList_Changed) && msg.sender == cell->MixPopup()) {
        SetMixFromPopup(column, cell->MixPopup()->GetValue());
        return LMessage();
    }
    if (msg.Is(LEditText_Change) && msg.sender == cell->NameField()) {
        SetNameFromField(column, cell->NameField()->GetText());
        return LMessage();
    }
    if (msg.Is(COpenGLView_Update) && msg.sender == cell->Preview()) {
        CRecord* layer = LayerRecord(column);
        CRecord* unit = layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr;
        if (unit) QueuePreview(unit->GetUInt(T::kUnitId), true);
        return LMessage();
    }
    return msg;
}

// Offers the message to each group of handlers in turn; the first to return true has set the
// reply. HandleChainMessage comes last because it inspects any sender at all. What nobody takes
// goes to the grid.
LMessage CChannelList::Handle(const LMessage& msg) {
    LMessage reply;
    if (HandleKeysAndWheel(msg, reply) || HandleDragAndDrop(msg, reply) || HandleServiceMessage(msg, reply) ||
        HandleUnitMessage(msg, reply) || HandleFocusRequest(msg, reply) ||
        HandleInputPaneMessage(msg, reply) || HandleChainMessage(msg, reply))
        return reply;
    return CCellGridPane::Handle(msg);
}

// Arrow keys go up to the window; the wheel over the chains scrolls them.
bool CChannelList::HandleKeysAndWheel(const LMessage& msg, LMessage& reply) {
    if (msg.Is(LKeyboard_Down)) {
        const uint32_t key = LKeyboard::Get() ? LKeyboard::Get()->GetNaviKey() : 0;
        if (key >= 1 && key <= 4) {
            // Taken even when there is no upper handler, so arrow keys never move the grid's own
            // selection.
            reply = Upper() ? msg.Retarget(Upper()) : LMessage();
            return true;
        }
    }
    if (msg.Is(LMouse_Wheel) && LMouse::Get() && fPrefs) {
        const CLPoint local = MouseLocal();
        const CLPoint cell = CellAt(local);
        if (cell.x >= 0 && local.y >= CellRect(cell).top + HeaderHeight()) {
            // A positive wheel step lowers the offset. SetChainOffset limits the result, and over
            // the header the wheel is left to the grid.
            SetChainOffset(fPrefs->GetInt(P::kDocRunTime13) - LMouse::Get()->WheelY());
            reply = LMessage();
            return true;
        }
    }
    return false;
}

// Drops on the chains or the columns, and dragging whole columns.
bool CChannelList::HandleDragAndDrop(const LMessage& msg, LMessage& reply) {
    if (fChainDrop && msg.sender == fChainDrop.get() &&
        (msg.Is(CDropScrollHelper_Enter) || msg.Is(CDropScrollHelper_Move) ||
         msg.Is(CDropScrollHelper_Leave) || msg.Is(CDropScrollHelper_Drop) ||
         msg.Is(CDropScrollHelper_Scroll))) {
        reply = HandleChainDrop(msg);
        return true;
    }
    // The column target follows a drop only when the chain helper does not.
    if (fChainDrop && fChainDrop->Take(msg)) {
        reply = LMessage();
        return true;
    }
    if (const int32_t code = fDropTarget ? fDropTarget->Dispatch(msg) : 0) {
        HandleDrop(code);
        reply = LMessage();
        return true;
    }
    if (fColumnHelper) {
        // Worked out before Dispatch, which may let go of its dragger when it sees the end of the
        // drag.
        const bool endOfColumnDrag =
            msg.Is(CDragger_End) && fColumnHelper->Dragger() && msg.sender == fColumnHelper->Dragger();
        const int32_t code = fColumnHelper->Dispatch(msg);
        if (code == CCellDragHelper::kDragBegun) {
            CListScrap scrap;
            uint32_t n = 0;
            // The selected layers go into the scrap from left to right, and DropLayers inserts
            // them in that order.
            for (int32_t c = 0; c < Columns(); ++c)
                if (IsSelected({c, 0}) && LayerRecord(uint32_t(c)) &&
                    scrap.PutRecord(LayerRecord(uint32_t(c))))
                    ++n;
            fColumnHelper->SetDragData(scrap.MakeScrapData(ScrapType(kScrapLayers)), n >= 2);
            // Tells a later drop that the layers are from this list, so it can reorder them
            // instead of inserting copies.
            fColumnDrag = true;
            reply = CCellGridPane::Handle(msg);
            return true;
        }
        if (endOfColumnDrag) fColumnDrag = false;
        if (code == CCellDragHelper::kConsumed) {
            reply = LMessage();
            return true;
        }
    }
    return false;
}

// Capture contexts going away, the preview timer and the Delete command.
bool CChannelList::HandleServiceMessage(const LMessage& msg, LMessage& reply) {
    if (msg.Is(CObSampleDC_Destruct) && msg.sender) {
        // The capture target is about to be destroyed. CancelCaptures returns only when no capture
        // uses it, so the sender may continue once this reply is given.
        if (fEngine) fEngine->CancelCaptures(&static_cast<CObSampleDC*>(msg.sender)->context());
        reply = LMessage();
        return true;
    }
    if (msg.Is(LTimer_Expire) && msg.sender == &fTimer) {
        ServePreviews();
        reply = LMessage();
        return true;
    }
    if (msg.Is(LMenuBar_Ready) && msg.sender) {
        // The command is enabled here, and the base class still gets the message to enable its
        // own.
        if (CanDelete()) static_cast<LMenuBar*>(msg.sender)->EnableCommand("LStdCmd_Delete");
        reply = CCellGridPane::Handle(msg);
        return true;
    }
    if (msg.Is(LMenuItem_Selected) && msg.sender &&
        static_cast<LMenuItem*>(msg.sender)->HasCommand("LStdCmd_Delete") && CanDelete()) {
        DeleteCommand();
        reply = LMessage();
        return true;
    }
    return false;
}

// Value changes, previews and drags of the units' input panes.
bool CChannelList::HandleUnitMessage(const LMessage& msg, LMessage& reply) {
    // Values from the panes arrive as notes with unit id, key and text. A change is stored in the
    // document; a preview goes straight to the engine and leaves the records and the undo list
    // alone.
    if (msg.Is(CInParamNote_Change) && msg.sender) {
        auto* note = static_cast<CInParamNote*>(msg.sender);
        CRecord* unit = UDocModel::FindUnitById(Mix(), note->unitId);
        const CRecord* input = unit ? UDocModel::FindUnitInput(unit, note->key) : nullptr;
        // A value goes to the document, which merges a typing run into one undo step; an image
        // input keeps its unit, which plays the new source. A missing input is made here, and so
        // is everything a document that does not take the note leaves.
        if (input && fDocument && fDocument->Handle(msg.Retarget(fDocument)).IsEmpty()) {
            reply = LMessage();
            return true;
        }
        const bool image = input && input->GetSubRecord(T::kInptImage);
        CRecordUndo::Named name(image ? "Image Source Change" : "Value Change");
        if (unit && fModel)
            (void)UDocUnits::SetUnitInput(fModel->Mix(), fDocument, unit, note->key, note->value, image);
        reply = LMessage();
        return true;
    }
    if (msg.Is(CInParamPane_Preview) && msg.sender) {
        auto* note = static_cast<CInParamNote*>(msg.sender);
        if (fEngine) fEngine->SetUnitParamByKey(note->unitId, note->key, note->value);
        reply = LMessage();
        return true;
    }
    if (msg.Is(CInCtlPrmNote_Note) && msg.sender) {
        auto* note = static_cast<CInCtlPrmNote*>(msg.sender);
        StoreControlNote(*note);
        reply = LMessage();
        return true;
    }
    if (msg.Is(CInParamFrm_Click) && msg.sender) {
        auto* frame = static_cast<CInParamFrm*>(msg.sender);
        // Selected columns and a focused unit exclude each other here, so the Delete command has
        // one clear target.
        ClearSelection();
        FocusUnit(frame->UnitId());
        StartUnitDrag(frame);
        // Sent with the list itself as sender. HandleFocusRequest skips such requests, which is
        // why the unit just focused is not cleared again.
        Dispatch(LMessage(LPane_ReqFocus, this, Upper()));
        reply = LMessage();
        return true;
    }
    if (fUnitDragger && msg.sender == fUnitDragger) {
        if (msg.Is(CDragger_Drag)) {
            // The frame is looked up by unit id each time, because a refresh during the drag may
            // have replaced it.
            if (CInParamFrm* frame = UnitFrame(fDraggedUnit))
                fUnitDragger->SetImageRegion(ScreenOutline(frame));
            reply = CCellGridPane::Handle(msg);
            return true;
        }
        if (msg.Is(CDragger_End)) {
            // Cleared before the base class sees the end, so nothing it sends is taken for a
            // message of a running drag.
            fUnitDragger = nullptr;
            fDraggedUnit = 0;
            reply = CCellGridPane::Handle(msg);
            return true;
        }
    }
    return false;
}

// A selected cell's fader or pop-up leaves the focus with the list.
bool CChannelList::HandleFocusRequest(const LMessage& msg, LMessage& reply) {
    if (msg.Is(LPane_ReqFocus) && msg.sender && msg.sender != this) {
        // The focus is going to a control, so the Delete command no longer applies to the unit
        // clicked before.
        fFocusedUnit = 0;
        // The fader or pop-up of a selected cell: the list keeps the focus, so the change applies
        // to the whole selection.
        auto* s1 = static_cast<LHandler*>(msg.sender);
        // Controls of the header sit two levels below the cell: control, inner frame, cell.
        // FindCellOfPane confirms that the handler found this way really is a cell before it is
        // used as one.
        LHandler* inner = s1->Upper();
        LHandler* cellHandler = inner ? inner->Upper() : nullptr;
        CLPoint at;
        if (cellHandler && FindCellOfPane(static_cast<LPane*>(cellHandler), &at) && IsSelected(at)) {
            auto* cell = static_cast<CLayerFrm*>(cellHandler);
            if (s1 == cell->Fader() || s1 == cell->MixPopup()) {
                Dispatch(LMessage(LPane_ReqFocus, this, Upper()));
                reply = LMessage();
                return true;
            }
        }
    }
    return false;
}

// Image and string inputs asking for a preview, a file shown, or their strings.
bool CChannelList::HandleInputPaneMessage(const LMessage& msg, LMessage& reply) {
    if (msg.Is(CInParamPane_image_Update) && msg.sender) {
        auto* pane = static_cast<CInParamPane*>(msg.sender);
        CRecord* unit = UDocModel::FindUnitById(Mix(), pane->UnitId());
        const CRecord* input = UDocModel::FindUnitInput(unit, pane->Key());
        // The pane belongs to the input, but the picture comes from the unit in its image field,
        // so that unit's id is queued.
        if (const CRecord* image = input ? input->GetSubRecord(T::kInptImage) : nullptr)
            QueuePreview(image->GetUInt(T::kUnitId), true);
        reply = LMessage();
        return true;
    }
    if (msg.Is(CInParamPane_image_Reveal) && msg.sender && fModel) {
        auto* pane = static_cast<CInParamPane*>(msg.sender);
        const LFsSpec file = fModel->ResolveStoredPath(pane->GetValueText());
        // A stored path that resolves to nothing is passed over quietly.
        if (!file.IsEmpty()) (void)RevealFile(file);
        reply = LMessage();
        return true;
    }
    if (msg.Is(CInParamPane_strsel_Reveal) && msg.sender && fEngine) {
        auto* pane = static_cast<CInParamStrSel*>(msg.sender);
        std::vector<LString> strings;
        // If the engine has no choices to offer, the pane keeps the strings it has.
        if (fEngine->OutputStrings(pane->UnitId(), pane->Key(), strings))
            pane->SetStrings(std::move(strings));
        reply = LMessage();
        return true;
    }
    return false;
}

// Layout, preferences, new filters, and the controls of each cell.
bool CChannelList::HandleChainMessage(const LMessage& msg, LMessage& reply) {
    if (msg.Is(LPane_Deferred) && msg.target == this) {
        MeasureChains();
        reply = LMessage();
        return true;
    }
    if (msg.Is(LPane_Pref) && msg.sender != this) {
        // A size request from a pane inside becomes a deferred layout request to the list's owner,
        // so several of them do not each cause a layout at once.
        reply = LMessage(LPane_Defer, this, Upper());
        return true;
    }
    if (msg.Is(CSrcRendrFrm_Filter) && msg.sender) {
        // From a cell's chain (the layer's unit) or an image input's chain inside it (the image
        // unit): the new filter goes to the end of that chain.
        for (int32_t c = 0; c < Columns(); ++c) {
            CLayerFrm* cell = CellPane(uint32_t(c));
            if (const CSrcRendrFrm* chain = cell ? FindChain(cell->Chain(), msg.sender) : nullptr) {
                // The first frame of a chain is that of the unit owning the filters, so its id is
                // the one to append to.
                if (const CInParamFrm* own = chain->ChildAt(0))
                    AppendFilterTo(own->UnitId(), chain->LastFilterPath());
                break;
            }
        }
        reply = LMessage();
        return true;
    }
    // Skipped while a cell is being constructed, since its controls already send messages before
    // the grid can find the cell.
    if (msg.sender && !fCreating) {
        // A control of a cell: fader, pop-up, name and preview sit in the cell's inner frame.
        auto* s1 = static_cast<LHandler*>(msg.sender);
        LHandler* inner = s1->Upper();
        LHandler* cellHandler = inner ? inner->Upper() : nullptr;
        CLPoint at;
        if (cellHandler && FindCellOfPane(static_cast<LPane*>(cellHandler), &at)) {
            auto* cell = static_cast<CLayerFrm*>(cellHandler);
            if (s1 == cell->Fader() || s1 == cell->MixPopup() || s1 == cell->NameField() ||
                s1 == cell->Preview()) {
                LMessage rest = HandleCellMessage(cell, msg);
                if (rest.IsEmpty()) {
                    reply = rest;
                    return true;
                }
            }
        }
    }
    return false;
}
