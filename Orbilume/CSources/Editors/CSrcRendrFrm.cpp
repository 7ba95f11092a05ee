/*
 * Keeps a column of parameter frames in step with a unit and its filters, and turns points and
 * menu choices into chain positions and filter paths. Rebuild matches the existing frames to
 * filter ids and hands each one to Bind, which fills it from the engine's ports and rebuilds the
 * chains nested in image panes, so the two recurse along image inputs. Stack places the frames at
 * once when the column changes; the total height is settled later, when Handle gets
 * LPane_Deferred. The order of fChildren is the chain order, and the hit tests and drop marks rely
 * on it.
 */
#include "Orbilume/CSources/Editors/CSrcRendrFrm.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Common/File/CFileTypeList.h"
#include "Common/ObjC/CFileDialog.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/Fs/LFsSpec.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Editors/CChannelEngine.h"
#include "Orbilume/CSources/Editors/CInParamFrm.h"
#include "Orbilume/CSources/Editors/CInParamImage.h"
#include "Orbilume/CSources/Editors/CInParamPane.h"
#include "Orbilume/CSources/Engine/CCompoRepository.h"
#include "Orbilume/CSources/Engine/CUnitPortList.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

// The last file chosen by "CAppCmd_LoadFilter" anywhere in the application.
LFsSpec& LastFilterFile() {
    static LFsSpec spec;
    return spec;
}

// Cancelling returns false with chosen untouched. A confirmed dialog that yields an empty spec
// also returns false, so callers can go by the result alone.
bool RunOpenPanel(const LFsSpec& start, LFsSpec& chosen) {
    const LStrListRsrcH strings{SRsrcRequest("QCOMPOFFLT")};
    std::vector<LString> texts;
    for (uint32_t i = 0; i < strings.Count(); ++i) texts.push_back(strings.GetString(i));
    CFileTypeList types(texts.data(), uint32_t(texts.size()));
    COpenFileDialog dialog;
    dialog.SetTypes(&types);
    if (!start.IsEmpty()) dialog.SetStartSpec(start);
    dialog.Run(0);
    if (!dialog.WasConfirmed()) return false;
    chosen = dialog.GetChosenSpec();
    return !chosen.IsEmpty();
}

// Starts as the real panel and returns to it when null is set, so MenuCommand calls it without a
// check.
CSrcRendrFrm::ChooseFileFunction gChoose = RunOpenPanel;

// The file name of a source unit's composition that the engine could not load; empty otherwise.
// The stored unit stays as it is.
LString MissingSourceName(const CRecord* source, IChannelEngine* engine) {
    const LString spec = source ? source->GetString(T::kUnitSpec) : LString();
    if (spec.IsEmpty() || !engine || !engine->CompositionMissing(spec)) return {};
    const std::string text = spec.CStr();
    const size_t slash = text.find_last_of('/');
    // Keeps what follows the last slash: "fx/blur" gives "blur", and a spec without a slash is
    // shown whole.
    return LString(slash == std::string::npos ? text.c_str() : text.c_str() + slash + 1);
}

}  // namespace

void CSrcRendrFrm::SetChooseFileFunction(ChooseFileFunction f) {
    gChoose = f ? f : RunOpenPanel;
}

CSrcRendrFrm::CSrcRendrFrm(LHandler* upper, LPane* owner, CDocModelHolder* model, uint8_t flag)
    : LFrame(upper, owner), fModel(model), fFlag(flag) {
    PLAT_DCHECK_MAIN_THREAD();
}

CSrcRendrFrm::~CSrcRendrFrm() {
    // The vector holds raw pointers and would not delete the frames by itself.
    Clear();
}

void CSrcRendrFrm::Clear() {
    // fChildren owns its frames, so dropping an entry always goes with deleting the frame, here
    // and in Rebuild.
    while (!fChildren.empty()) {
        delete fChildren.back();
        fChildren.pop_back();
    }
}

CInParamFrm* CSrcRendrFrm::NewChild(uint32_t kind) {
    // The new frame has no unit id yet; FrameOf can find it only after Bind has set one.
    auto* frame = new CInParamFrm(this, this, kind);
    frame->SetModel(fModel);
    return frame;
}

// BuildFromPorts has to come first, because the loop below walks the panes it leaves in the frame.
// Without an engine the port list is null.
void CSrcRendrFrm::Bind(CInParamFrm* frame, uint32_t unitId, IChannelEngine* engine, bool showControls) {
    std::unique_ptr<CUnitPortList> ports = engine ? engine->PortList(unitId) : nullptr;
    // Held for the whole call, since unit, input and source below are all reached through it.
    CRecordRef mix = fModel ? fModel->Mix() : CRecordRef();
    frame->BuildFromPorts(ports.get(), mix.Get(), showControls);
    frame->SetUnitId(unitId);
    // Image inputs show their image unit's chain.
    const CRecord* unit = mix ? UDocModel::FindUnitById(mix.Get(), unitId) : nullptr;
    for (uint32_t i = 0; i < frame->PaneCount(); ++i) {
        CInParamPane* pane = frame->PaneAt(i);
        if (CSrcRendrFrm* chain = pane->ImageChain()) {
            // The pane's key selects the unit's input. If the unit, the input or its image is
            // absent, source stays null and the nested Rebuild empties that chain instead of
            // leaving the former image's frames.
            const CRecord* input = unit ? UDocModel::FindUnitInput(unit, pane->Key()) : nullptr;
            CRecord* source = input ? input->GetSubRecord(T::kInptImage) : nullptr;
            chain->Rebuild(source, engine, showControls);
            // Only image panes have a chain.
            static_cast<CInParamImage*>(pane)->SetMissingSource(MissingSourceName(source, engine));
        }
    }
}

// Frames are reused by filter id, so a filter that stays in place keeps its frame. changed records
// whether frames were added or removed, not whether their contents differ.
void CSrcRendrFrm::Rebuild(CRecord* unit, IChannelEngine* engine, bool showControls) {
    bool changed = false;
    if (!unit) {
        changed = !fChildren.empty();
        Clear();
    } else {
        if (fChildren.empty()) {
            fChildren.push_back(NewChild(1u - fFlag));
            changed = true;
        }
        // Child 0 is not matched by id: it is bound to whatever unit is passed, so another unit
        // takes over the same frame.
        Bind(fChildren[0], unit->GetUInt(T::kUnitId), engine, showControls);
        // A filter still building gets its frame once it is in.
        std::vector<uint32_t> ids;
        for (uint32_t k = 0; k < unit->ArrayCount(T::kUnitFilters); ++k) {
            const CRecord* filter = unit->GetElement(T::kUnitFilters, k);
            const uint32_t id = filter ? filter->GetUInt(T::kUnitId) : 0;
            // Without an engine no filter counts as building, and each one gets a frame.
            if (!engine || !engine->Building(id)) ids.push_back(id);
        }
        const auto filters = static_cast<uint32_t>(ids.size());
        for (uint32_t k = 0; k < filters; ++k) {
            const uint32_t id = ids[k];
            // 0 can stand for "not found" because the search starts at k + 1, past child 0.
            size_t found = 0;
            for (size_t j = k + 1; j < fChildren.size(); ++j)
                if (fChildren[j]->UnitId() == id) {
                    found = j;
                    break;
                }
            if (found) {
                // Removes the frames between the wanted place and the match, from the back so the
                // lower indices stay valid. With children U, A, B, C and ids A, C, step k = 1
                // finds C at 3 and deletes B at 2, which moves C to 2. If A and B swap places
                // instead, A's frame is deleted here and made anew in the next step.
                for (size_t j = found; j-- > k + 1;) {
                    delete fChildren[j];
                    fChildren.erase(fChildren.begin() + long(j));
                    changed = true;
                }
            } else {
                fChildren.insert(fChildren.begin() + long(k) + 1, NewChild(2));
                changed = true;
            }
            Bind(fChildren[k + 1], id, engine, showControls);
        }
        // Children 1 to filters now match ids in order, so whatever is left behind them belongs to
        // filters that are gone.
        while (fChildren.size() > filters + 1) {
            delete fChildren.back();
            fChildren.pop_back();
            changed = true;
        }
    }
    if (changed) Stack();
    // Sent even when no frame came or went, since binding can alter the height of a frame that
    // stayed.
    Send(LPane_Defer);
}

CInParamFrm* CSrcRendrFrm::FrameOf(uint32_t unitId) const {
    for (CInParamFrm* f : fChildren)
        if (f->UnitId() == unitId) return f;
    return nullptr;
}

CInParamPane* CSrcRendrFrm::FindPane(uint32_t unitId, const LString& key) const {
    for (CInParamFrm* f : fChildren)
        if (CInParamPane* p = f->FindPane(unitId, key)) return p;
    return nullptr;
}

bool CSrcRendrFrm::ChainPositionAt(const CLPoint& local, uint32_t& unitId, uint32_t& index) const {
    if (fChildren.empty()) return false;
    unitId = fChildren[0]->UnitId();
    index = 0;
    // Starts at 1 to leave out the unit's own frame. With filter middles at 40 and 70, y = 50
    // gives index 1, between the two filters.
    for (size_t i = 1; i < fChildren.size(); ++i) {
        const CLRect r = fChildren[i]->Bounds();
        if ((r.top + r.bottom) / 2 < local.y) ++index;
    }
    return true;
}

bool CSrcRendrFrm::InputAt(const CLPoint& local, uint32_t& unitId, uint32_t& index) const {
    for (CInParamFrm* f : fChildren) {
        const CLRect r = f->Bounds();
        if (local.y < r.top || local.y >= r.bottom) continue;
        for (uint32_t i = 0; i < f->PaneCount(); ++i) {
            const CLRect p = f->PaneAt(i)->Bounds();
            // Pane bounds are relative to their frame, so the frame's top is added. Bottom edges
            // are exclusive and x is not tested; a point in the gap between frames hits nothing.
            if (local.y >= r.top + p.top && local.y < r.top + p.bottom) {
                unitId = f->UnitId();
                index = i;
                return true;
            }
        }
    }
    return false;
}

int32_t CSrcRendrFrm::DropMarkY(uint32_t index) const {
    if (fChildren.empty()) return 0;
    // Filter i sits in child i + 1, so the mark goes at the bottom of child i: index 0 lies under
    // the unit's frame. Larger indices are held to the last child.
    const size_t after = std::min<size_t>(index, fChildren.size() - 1);
    return fChildren[after]->Bounds().bottom;
}

void CSrcRendrFrm::SendFilter(const LString& path) {
    // Stored before sending, because receivers of the message read the path through
    // LastFilterPath.
    fLastPath = path;
    Send(CSrcRendrFrm_Filter);
}

bool CSrcRendrFrm::MenuCommand(const LMenuItem* item) {
    if (!item) return false;
    if (item->HasCommand("CAppCmd_LoadFilter")) {
        LFsSpec chosen;
        // A cancelled panel still returns true: the command was handled and must not be passed on.
        // The remembered file stays as it was.
        if (!gChoose(LastFilterFile(), chosen)) return true;
        LastFilterFile() = chosen;
        SendFilter(fModel ? fModel->MakeStoredPath(chosen) : chosen.GetText());
        return true;
    }
    if (item->HasCommand("CAppCmd_AddCompo")) {
        const CCompoRepository* repository = CCompoRepository::Global();
        const LString id = repository ? repository->LookupEntry(item->Text()) : LString();
        if (!id.IsEmpty()) SendFilter(id);
        // An entry the repository cannot resolve sends nothing, yet the item counts as handled.
        return true;
    }
    return false;
}

void CSrcRendrFrm::Stack() {
    LPanePort port(this);
    LDrawContext ctx(port);
    const int32_t width = Bounds().Width();
    // Heights 20 and 30 give frames at 2 to 22 and 24 to 54.
    int32_t y = kGap;
    for (CInParamFrm* f : fChildren) {
        const int32_t h = f->PreferredHeight(ctx, 0);
        f->SetBounds({0, y, width, y + h});
        y += h + kGap;
    }
}

int32_t CSrcRendrFrm::PreferredHeight(LDrawContext& ctx, int32_t kind) {
    int32_t sum = 0;
    // One gap per frame covers the one above the first, so the sum equals the bottom of the last
    // frame in Stack: 20 and 30 give 54. The two must change together.
    for (CInParamFrm* f : fChildren) sum += f->PreferredHeight(ctx, kind) + kGap;
    return sum;
}

void CSrcRendrFrm::BoundsChanged(const CLRect& old) {
    LFrame::BoundsChanged(old);
    Stack();
}

LMessage CSrcRendrFrm::Handle(const LMessage& msg) {
    if (msg.Is(LPane_Deferred) && msg.target == this) {
        LPanePort port(this);
        LDrawContext ctx(port);
        CLRect r = Bounds();
        const int32_t h = PreferredHeight(ctx, 0);
        // At an unchanged total the children may still have traded height among themselves, so
        // they are stacked again. Otherwise the frame resizes itself and reports its new preferred
        // size with LPane_Pref.
        if (r.Height() == h) {
            Stack();
        } else {
            r.bottom = r.top + h;
            SetBounds(r);
            Send(LPane_Pref);
        }
        return LMessage();
    }
    // A size change from inside the column is answered with a deferred layout. The sender test
    // keeps this frame's own LPane_Pref from starting another round.
    if (msg.Is(LPane_Pref) && msg.sender != this) {
        Send(LPane_Defer);
        return LMessage();
    }
    return LFrame::Handle(msg);
}
