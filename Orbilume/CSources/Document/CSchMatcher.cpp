/*
 * Keeps a list of compiled filters in step with the entries of a schedule and finds the first that
 * fits a date-time. The constructor compiles the whole list; afterwards record events run through
 * Observe into Follow, which patches the affected filter or compiles everything again. The rule
 * behind it all is that filter i stands for entry i, since the index found is used as an entry
 * index.
 */
#include "Orbilume/CSources/Document/CSchMatcher.h"

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

bool IsSchedule(const CRecord* r) {
    return r && r->IsOfType(T::kScheduleDomain, T::kSCHD);
}

}  // namespace

CSchMatcher::CSchMatcher(CRecordRef schedule) : fSchedule(schedule) {
    PLAT_DCHECK_MAIN_THREAD();
    CompileAll();
    // Without a holder there is nothing to observe, and the filters stay as first compiled.
    if (CRecordHolder* holder = fSchedule.GetHolder())
        fHolderObserver = LCallbackConnection(holder->Observers(), this, &CSchMatcher::Observe);
}

CSchMatcher::~CSchMatcher() = default;

// List order is priority: if entries 1 and 4 both match, the answer is 1.
int32_t CSchMatcher::IndexOf(const SchDateTime& dt) const {
    for (size_t i = 0; i < fFilters.size(); ++i)
        if (fFilters[i]->Matches(dt)) return static_cast<int32_t>(i);
    return -1;
}

// The entry is read from the record as it is now, so n must be its index after the change being
// followed.
std::unique_ptr<CSchFilter> CSchMatcher::Compile(uint32_t n) const {
    auto filter = std::make_unique<CSchFilter>();
    const CRecord* schedule = fSchedule.Get();
    filter->Load(IsSchedule(schedule) ? schedule->GetElement(T::kSchdEntries, n) : nullptr);
    return filter;
}

void CSchMatcher::CompileAll() {
    fFilters.clear();
    const CRecord* schedule = fSchedule.Get();
    // Noted before the type check, so that an absent or foreign record counts as handled and is
    // not compiled again at each event.
    fCompiled = schedule;
    if (!IsSchedule(schedule)) return;
    const uint32_t count = schedule->ArrayCount(T::kSchdEntries);
    fFilters.reserve(count);
    for (uint32_t i = 0; i < count; ++i) fFilters.push_back(Compile(i));
}

void CSchMatcher::Recompile(uint32_t n) {
    if (n < fFilters.size()) fFilters[n] = Compile(n);
}

void CSchMatcher::Observe(void* context, const SRecordEvent* event) {
    static_cast<CSchMatcher*>(context)->Follow(*event);
}

void CSchMatcher::Follow(const SRecordEvent& event) {
    const CRecord* schedule = fSchedule.Get();
    // The slot can hold another record than the one compiled, and single-step changes would then
    // be applied to the wrong filters.
    if (schedule != fCompiled) {  // replaced or removed as a whole
        CompileAll();
        return;
    }
    // Record-level events (kinds 4-7) arrive around the array changes that follow them.
    if (!schedule || event.kind > SRecordEvent::kMoved) return;
    const CRecord* record = event.record.Get();
    if (!record || !event.record.HasAncestor(schedule)) return;
    if (record == schedule) {
        if (event.field != T::kSchdEntries) return;
        // The count is taken after the change, so comparing it with the number of filters shows
        // whether exactly one step separates them.
        const uint32_t count = schedule->ArrayCount(T::kSchdEntries);
        const auto at = [this](int32_t i) { return fFilters.begin() + i; };
        const int32_t i = event.index1;
        switch (event.kind) {
            case SRecordEvent::kInserted:
                // With 3 filters and 4 entries, an insertion at 0 to 3 is followed directly; an
                // index equal to the filter count appends.
                if (i >= 0 && static_cast<uint32_t>(i) <= fFilters.size() && fFilters.size() + 1 == count) {
                    fFilters.insert(at(i), Compile(static_cast<uint32_t>(i)));
                    return;
                }
                break;
            case SRecordEvent::kRemoved:
                if (i >= 0 && static_cast<uint32_t>(i) < fFilters.size() && fFilters.size() == count + 1) {
                    fFilters.erase(at(i));
                    return;
                }
                break;
            case SRecordEvent::kMoved: {
                const int32_t to = event.index2;
                const int32_t n = static_cast<int32_t>(fFilters.size());
                if (i >= 0 && i < n && to >= 0 && to < n && fFilters.size() == count) {
                    // The filter is taken out before its slot is erased, so a move needs no
                    // compiling. The target counts in the list after removal: moving 0 to 2 in A B
                    // C D gives B C A D.
                    std::unique_ptr<CSchFilter> moved = std::move(fFilters[static_cast<size_t>(i)]);
                    fFilters.erase(at(i));
                    fFilters.insert(at(to), std::move(moved));
                    return;
                }
                break;
            }
            default:
                break;
        }
        CompileAll();  // a whole-array change, or one the filters cannot follow step by step
        return;
    }
    // An entry, or a record below it (a period): recompile the owning entry.
    const CRecord* entry = record;
    while (entry->Parent() && entry->Parent() != schedule) entry = entry->Parent();
    // The climb can also end at a root or in another field of the schedule; only an element of the
    // entry array has a filter.
    if (entry->Parent() != schedule || entry->FieldInParent() != T::kSchdEntries || entry->ArrayIndex() < 0)
        return;
    Recompile(static_cast<uint32_t>(entry->ArrayIndex()));
}
