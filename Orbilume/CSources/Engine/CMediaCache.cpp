/*
 * Keeps the clips that scenes can switch a media unit to loaded ahead, and feeds the current one
 * to the unit's sources. Record events mark entries dirty and start the timer; its expiry has
 * Rebuild collect the wanted files and RequestNextPending post a load. Results come back through
 * OnLoaded to Loaded, which stores them, posts the next one and, for a file SetMedia was waiting
 * for, touches the unit's record so that a second SetMedia finds it loaded. fLock guards the array
 * and what entries show; the lists and flags belong to the main thread.
 */
#include "Orbilume/CSources/Engine/CMediaCache.h"

#include <string>

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Engine/CMediaLoader.h"
#include "Orbilume/CSources/Engine/UClipName.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

// Null and untyped records fail the test, so the result of Parent() can be passed unchecked.
bool IsOfType(const CRecord* record, uint32_t type) {
    return record && record->Type() && record->Type()->Domain() == T::kDomain &&
           record->Type()->Type() == type;
}

// Compares names only, so it serves the pending list too, whose records carry no media.
bool Has(const std::vector<SMediaRef>& list, const LFsSpec& name) {
    for (const SMediaRef& r : list)
        if (r.name == name) return true;
    return false;
}

}  // namespace

CMediaCache::CMediaCache(CDocModelHolder* document, CAppPrefs* prefs, CMediaLoader* loader)
    : fDocument(document), fPrefs(prefs), fLoader(loader), fTimer(this) {
    if (fDocument)
        fDocumentObserver = LCallbackConnection(fDocument->Observers(), this, &CMediaCache::RecordObserver);
    if (fPrefs) fPrefsObserver = LCallbackConnection(fPrefs->Observers(), this, &CMediaCache::RecordObserver);
}

CMediaCache::~CMediaCache() {
    // The observers, the timer and the loader all call into this object, so they are cut off
    // before the entries go.
    fDocumentObserver.Disconnect();
    fPrefsObserver.Disconnect();
    fTimer.Stop();
    // Loads queued, on the loader thread or done but not yet delivered call nobody back.
    if (CMediaLoader* loader = Loader()) loader->Cancel(this, nullptr);
    std::vector<std::unique_ptr<CMediaEntry>> entries;
    {
        std::lock_guard<std::mutex> lock(fLock);
        entries.swap(fEntries);
    }
    while (!entries.empty()) entries.pop_back();
}

CMediaLoader* CMediaCache::Loader() const {
    return fLoader ? fLoader : CMediaLoader::Get();
}

// Halves [lo, hi) down to the first index whose id is not below the given one, or the size if
// there is none. With ids 3, 7, 9, id 7 gives 1 and id 8 gives 2, which is also where 8 would be
// inserted.
size_t CMediaCache::LowerBound(uint32_t id) const {
    size_t lo = 0, hi = fEntries.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (fEntries[mid]->id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The pointer stays good while other entries come and go, since the array holds owning pointers;
// it ends with the entry's own removal.
CMediaEntry* CMediaCache::FindEntry(uint32_t id) {
    const size_t at = LowerBound(id);
    return at < fEntries.size() && fEntries[at]->id == id ? fEntries[at].get() : nullptr;
}

void CMediaCache::AddEntry(uint32_t id) {
    PLAT_DCHECK_MAIN_THREAD();
    // Searching without the lock is fine here, because only the main thread changes the array.
    if (!id || FindEntry(id)) return;
    auto entry = std::make_unique<CMediaEntry>(&fLock, fLoader);
    entry->id = id;
    {
        std::lock_guard<std::mutex> lock(fLock);
        fEntries.insert(fEntries.begin() + static_cast<std::ptrdiff_t>(LowerBound(id)), std::move(entry));
    }
    // A new entry starts out dirty, so this refresh collects its clips.
    fTimer.StartOnce(kRefreshMs, 0);
}

void CMediaCache::RemoveEntry(uint32_t id) {
    PLAT_DCHECK_MAIN_THREAD();
    std::unique_ptr<CMediaEntry> entry;
    {
        std::lock_guard<std::mutex> lock(fLock);
        const size_t at = LowerBound(id);
        if (at >= fEntries.size() || fEntries[at]->id != id) return;
        entry = std::move(fEntries[at]);
        fEntries.erase(fEntries.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Its sources cancel their fit requests as they go; the media are released outside the lock.
    entry.reset();
}

int32_t CMediaCache::SetMedia(uint32_t id, const LFsSpec& spec) {
    PLAT_DCHECK_MAIN_THREAD();
    CMediaEntry* entry = FindEntry(id);
    if (!entry) return 1;
    // Forgets an earlier request still out: when that file arrives, it no longer counts as asked
    // for.
    entry->name = LFsSpec();
    SMediaRef record;
    if (!spec.IsEmpty()) {
        bool found = false;
        for (const SMediaRef& r : entry->loaded) {
            if (!(r.name == spec)) continue;
            record = r;
            found = true;
            break;
        }
        CMediaLoader* loader = Loader();
        if (!found && loader) {
            // The current medium stays on show until the load is answered. Without a loader the
            // empty record falls through and clears the unit.
            entry->name = spec;
            loader->PostLoad(this, &CMediaCache::OnLoaded, spec);
            return 0;
        }
    }
    // Declared outside the locked scope, so that a last reference to the replaced medium is
    // dropped after the unlock.
    SMediaRef old;
    {
        std::lock_guard<std::mutex> lock(fLock);
        ApplyCurrent(*entry, record, old);
    }
    return 1;
}

// Empties the sources of the other kinds before filling the matching one, so at most one feeds the
// unit; a record of none of the three kinds empties them all.
void CMediaCache::ApplyCurrent(CMediaEntry& entry, const SMediaRef& record, SMediaRef& old) {
    old = entry.current;
    const int32_t kind = record.Kind();
    if (kind != kMediaImage) entry.imageSource.Clear();
    if (kind != kMediaMovie) entry.movieSource.ReleaseMovie();
    if (kind != kMediaModel && entry.modelView.model()) entry.modelView.SetModel(nullptr);
    entry.current.Clear();
    entry.current.name = record.name;
    switch (kind) {
        case kMediaImage:
            entry.current.image = record.image;
            entry.imageSource.SetImage(record.image);
            break;
        case kMediaMovie:
            entry.current.movie = record.movie;
            entry.movieSource.SetMovie(record.movie);
            break;
        case kMediaModel:
            entry.current.model = record.model;
            entry.modelView.SetModel(record.model.get());
            // Needed for each new model, as a preference change reaches only the entries that
            // exist at that moment.
            entry.modelView.SetMultisample(Multisample());
            break;
        default:
            break;
    }
    entry.shown = false;
}

void CMediaCache::MarkDirty(uint32_t id) {
    if (CMediaEntry* entry = FindEntry(id)) entry->dirty = true;
    fTimer.StartOnce(kRefreshMs, 0);
}

void CMediaCache::MarkAllDirty() {
    for (auto& e : fEntries) e->dirty = true;
    fTimer.StartOnce(kRefreshMs, 0);
}

void CMediaCache::OnLoaded(void* self, const SMediaRef& loaded, int32_t kind) {
    static_cast<CMediaCache*>(self)->Loaded(loaded, kind);
}

bool CMediaCache::Multisample() const {
    return fPrefs && fPrefs->Root() && fPrefs->Root()->GetBool(CAppPrefs::kPrefBetter3D);
}

CRecord* CMediaCache::FindUnit(uint32_t id) const {
    CRecord* mix = fDocument ? fDocument->Mix().Get() : nullptr;
    return mix ? UDocModel::FindUnitById(mix, id) : nullptr;
}

// Hands the file to the entries that asked for it through SetMedia (asked) or have it at the end
// of their pending list (wanted); one entry can be both.
void CMediaCache::Loaded(const SMediaRef& loaded, int32_t kind) {
    PLAT_DCHECK_MAIN_THREAD();
    const LFsSpec name = loaded.name;
    // In id order; a unit's reload may change the array, so the walk goes by id, not by index.
    size_t i = 0;
    while (i < fEntries.size()) {
        CMediaEntry* entry = fEntries[i].get();
        const uint32_t id = entry->id;
        const bool asked = !entry->name.IsEmpty() && entry->name == name;
        const bool wanted = !entry->pending.empty() && entry->pending.back().name == name;
        if (!asked && !wanted) {
            ++i;
            continue;
        }
        SMediaRef record;
        record.name = name;
        if (kind == kMediaImage) record.image = loaded.image;
        if (kind == kMediaMovie) record.movie = loaded.movie;
        if (kind == kMediaModel) record.model = loaded.model;
        // Must come before the broadcast below, which leads back into SetMedia looking for this
        // very file.
        if (!Has(entry->loaded, name)) entry->loaded.push_back(record);
        if (asked) {
            entry->name = LFsSpec();
            if (CRecord* unit = FindUnit(id)) {
                // The engine reloads the unit's clip on the broadcast; that SetMedia finds it loaded.
                CRecord* held = unit;
                (void)CRecordRef(&held).SetByte(nullptr, T::kUnitRun2, 1);
                // Written straight to the slot instead of through CRecordRef, so the field is back
                // at 0 when the next load sets it to 1.
                unit->Slot(T::kUnitRun2).u8 = 0;
            }
        }
        // The broadcast may have removed the entry or rebuilt its list, so both are looked up
        // again before use.
        entry = FindEntry(id);
        if (entry && wanted && !entry->pending.empty() && entry->pending.back().name == name) {
            entry->pending.pop_back();
            RequestNextPending(*entry);
        }
        // A movie serves one unit, so it goes to the first match only.
        if (kind == kMediaMovie) break;
        // Continues at the next higher id: after 7 in 3, 7, 9 that is 9, even if 7 has been
        // removed meanwhile.
        i = LowerBound(id + 1);
    }
}

// Drops names already loaded from the end of the list and posts the first one missing. That name
// stays in the list, because Loaded recognises the answer by it and pops it then.
void CMediaCache::RequestNextPending(CMediaEntry& entry) {
    while (!entry.pending.empty()) {
        const LFsSpec next = entry.pending.back().name;
        if (!Has(entry.loaded, next)) {
            if (CMediaLoader* loader = Loader()) loader->PostLoad(this, &CMediaCache::OnLoaded, next);
            return;
        }
        entry.pending.pop_back();
    }
}

namespace {

// What one Rebuild looks for, the owner's id and input key, and the distinct clip names found, in
// the order the scenes are visited.
struct SCollect {
    uint32_t owner;
    LString key;
    std::vector<LString> names;
};

// Returns true on every path, so a scene with no value for this input, or with a clip that is not
// a file, does not end the walk.
bool CollectSceneValue(void* context, CRecord* scene, uint32_t) {
    auto* c = static_cast<SCollect*>(context);
    const int32_t at = UDocModel::FindSceneValue(scene, c->owner, c->key);
    if (at < 0) return true;
    const CRecord* value = scene->GetElement(T::kScneValues, static_cast<uint32_t>(at));
    const LString& text = value ? value->GetString(T::kPrmtValue) : LString();
    if (!text.Length() || ClassifyClip(text).kind != SClipKind::kFile) return true;
    for (const LString& n : c->names)
        if (n == text) return true;
    c->names.push_back(text);
    return true;
}

}  // namespace

// Scenes store a clip under the id of the unit that owns the input and the input's key, so both
// parents must be there. If not, pending stays empty and the loaded media are left alone.
void CMediaCache::Rebuild(CMediaEntry& entry) {
    entry.pending.clear();
    CRecord* unit = FindUnit(entry.id);
    CRecord* input = unit ? unit->Parent() : nullptr;
    if (!IsOfType(input, T::kINPT)) return;
    CRecord* owner = input->Parent();
    if (!IsOfType(owner, T::kUNIT)) return;
    // A unit was found, so fDocument cannot be null from here on.
    SCollect collect{owner->GetUInt(T::kUnitId), input->GetString(T::kInptKey), {}};
    (void)UDocModel::ForEachScene(fDocument->Scenes().Get(), &CollectSceneValue, &collect);
    // Requests go from the end: the first scene's clip loads first.
    for (auto it = collect.names.rbegin(); it != collect.names.rend(); ++it) {
        // Names A, B, C are pushed as C, B, A, so back() yields A.
        const LFsSpec file = fDocument->ResolveStoredPath(*it);
        if (file.IsEmpty()) continue;
        SMediaRef ref;
        ref.name = file;
        entry.pending.push_back(ref);
    }
    // Walks downwards so that an erase does not shift the indexes still to come. A medium on show
    // survives it, as entry.current holds its own reference.
    for (size_t i = entry.loaded.size(); i-- > 0;)
        if (!Has(entry.pending, entry.loaded[i].name))
            entry.loaded.erase(entry.loaded.begin() + static_cast<std::ptrdiff_t>(i));
}

LMessage CMediaCache::Handle(const LMessage& msg) {
    if (msg.Is(LTimer_Expire) && msg.sender == &fTimer) {
        for (size_t i = 0; i < fEntries.size(); ++i) {
            CMediaEntry& entry = *fEntries[i];
            if (!entry.dirty) continue;
            entry.dirty = false;
            Rebuild(entry);
            RequestNextPending(entry);
        }
        return LMessage();
    }
    return LHandler::Handle(msg);
}

void CMediaCache::RecordObserver(void* context, const SRecordEvent* event) {
    if (context && event) static_cast<CMediaCache*>(context)->OnRecordChange(*event);
}

void CMediaCache::OnRecordChange(const SRecordEvent& event) {
    CRecord* record = event.record.Get();
    if (!record) return;
    if (event.kind == SRecordEvent::kValueChanged) {
        if (IsOfType(record, T::kINPT) && event.field == T::kInptValue) {
            // Entries go by the media unit in the input's image record, not by the unit that owns
            // the input.
            if (const CRecord* image = record->GetSubRecord(T::kInptImage))
                MarkDirty(image->GetUInt(T::kUnitId));
            return;
        }
        if (record->IsOfType(CAppPrefs::kDomain, CAppPrefs::kPREF) &&
            event.field == CAppPrefs::kPrefBetter3D) {
            const bool on = Multisample();
            std::lock_guard<std::mutex> lock(fLock);
            for (auto& e : fEntries) e->modelView.SetMultisample(on);
            return;
        }
        if ((IsOfType(record, T::kPRMT) && event.field == T::kPrmtValue) ||
            (IsOfType(record, T::kSCNE) && event.field == T::kScneValues)) {
            // The event does not say which media unit the value is for, so all entries are
            // rebuilt.
            MarkAllDirty();
            return;
        }
    }
    if (IsOfType(record, T::kUNIT) && event.kind == SRecordEvent::kDeleting) {
        // Comes for units of any kind; RemoveEntry ignores an id without an entry.
        RemoveEntry(record->GetUInt(T::kUnitId));
        return;
    }
    if (UDocModel::IsSceneListEvent(event)) MarkAllDirty();
}
