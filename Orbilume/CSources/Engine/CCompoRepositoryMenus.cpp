// The composition menus of CCompoRepository.
#include <vector>

#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/String/UStrCompar.h"
#include "Orbilume/CSources/Engine/CCompoRepository.h"
#include "Platform/Foundation/Check.h"

namespace {

constexpr char kAddCompoCommand[] = "CAppCmd_AddCompo";
constexpr char kGroupTitles[] = "QCREPO";
// Indexes into the string list named above.
enum : uint32_t { kSystemTitle = 0, kUngroupedTitle = 1 };

// An empty text is what marks a separator; NewItem with an empty title makes one.
bool IsSeparator(const LMenuItem* item) {
    return item->Text().IsEmpty();
}

// After the last item that is a separator or whose title sorts before the title.
uint32_t SortedPosition(const LMenu* menu, const LString& title) {
    uint32_t position = 0;
    for (uint32_t i = 0; i < menu->ItemCount(); ++i) {
        const LMenuItem* item = menu->ItemAt(i);
        // Keeps the last match, not the first, so a separator pushes the position past the groups
        // before it. With A, D, separator, B, the title C goes to position 4, after B. A title
        // equal to one in the last group goes in front of it.
        if (IsSeparator(item) || UStrCompar::Locale(item->Text().Text(), title.Text()) < 0) position = i + 1;
    }
    return position;
}

LMenuItem* NewItem(LMenu* menu, const LString& title) {
    auto* item = new LMenuItem(menu);
    item->SetTexts(title);
    if (!title.IsEmpty()) item->SetCommand(kAddCompoCommand);
    return item;
}

LMenuItem* AddSorted(LMenu* menu, const LString& title) {
    LMenuItem* item = NewItem(menu, title);
    menu->InsertItem(item, SortedPosition(menu, title));
    return item;
}

void AddSeparator(LMenu* menu) {
    menu->AppendItem(NewItem(menu, LString()));
}

// The submenu of the item titled title, made (sorted in) when there is none.
LMenu* SubmenuTitled(LMenu* menu, const LString& title, bool sorted) {
    for (uint32_t i = 0; i < menu->ItemCount(); ++i) {
        LMenuItem* item = menu->ItemAt(i);
        // A plain composition item of the same title has no submenu and is passed over.
        if (item->Text() == title && item->Submenu()) return item->Submenu();
    }
    LMenuItem* item = NewItem(menu, title);
    const uint32_t position = sorted ? SortedPosition(menu, title) : menu->ItemCount();
    menu->InsertItem(item, position);
    // The index is looked up after the insertion, since MakeSubmenu works by index.
    return menu->MakeSubmenu(static_cast<uint32_t>(menu->IndexOfItem(item)));
}

}  // namespace

// Adds to what the menu already holds, so a caller that refills must empty it first. Generators
// with a maker category go into sorted submenus at once; those without wait in two vectors, so
// that their submenus are made after the sorted ones. The collected pointers lead into fLists and
// hold as long as no Scan runs.
void CCompoRepository::BuildMenu(LMenu* menu, uint32_t category, bool byFilterKind, uint32_t filterKind,
                                 uint32_t kind) const {
    PLAT_DCHECK_MAIN_THREAD();
    if (!menu || category >= kCategoryCount) return;
    std::vector<const CompoRepoEntry*> animators[3];  // kinds other than 4 and 5, 4, 5
    std::vector<const CompoRepoEntry*> system, ungrouped;
    for (const CompoRepoEntry& e : fLists[category]) {
        if (e.kind != kind || (byFilterKind && e.filterKind != filterKind)) continue;
        if (e.kind == kAnimator) {
            animators[e.animatorKind == 4 ? 1 : e.animatorKind == 5 ? 2 : 0].push_back(&e);
        } else if (category == kGraphicAnimation && !e.makerCategory.IsEmpty()) {
            AddSorted(SubmenuTitled(menu, e.makerCategory, true), e.name);
        } else if (category == kGraphicAnimation && e.fromRepository) {
            system.push_back(&e);
        } else if (category == kGraphicAnimation) {
            ungrouped.push_back(&e);
        } else {
            AddSorted(menu, e.name);
        }
    }
    for (const auto& group : animators) {
        if (group.empty()) continue;
        // The separator also makes SortedPosition start a new group, so each animator group is
        // sorted on its own. An empty menu gets none at its top.
        if (menu->ItemCount() > 0) AddSeparator(menu);
        for (const CompoRepoEntry* e : group) AddSorted(menu, e->name);
    }
    const LStrListRsrcH titles{SRsrcRequest(kGroupTitles)};
    if (!ungrouped.empty()) {
        // Made at the end of the menu, not sorted in, with the ungrouped files ahead of the system
        // ones.
        LMenu* sub = SubmenuTitled(menu, titles.GetString(kUngroupedTitle), false);
        for (const CompoRepoEntry* e : ungrouped) AddSorted(sub, e->name);
    }
    if (!system.empty()) {
        LMenu* sub = SubmenuTitled(menu, titles.GetString(kSystemTitle), false);
        for (const CompoRepoEntry* e : system) AddSorted(sub, e->name);
    }
}

void CCompoRepository::AddCategoryRows(LMenu* menu) const {
    PLAT_DCHECK_MAIN_THREAD();
    // Rows whose submenu is not in this menu are skipped, so a menu may carry just some of them.
    if (!menu) return;
    for (const CategoryRow& row : kCategoryRows)
        if (LMenu* sub = menu->FindSubmenu(LString(row.name)))
            BuildMenu(sub, row.category, row.byFilterKind, row.filterKind, kComposition);
}

void CCompoRepository::RefillCategoryRows(LMenu* menu) const {
    PLAT_DCHECK_MAIN_THREAD();
    if (!menu) return;
    // Clearing has to come first because BuildMenu only adds; without it a refill would show the
    // compositions twice.
    for (const CategoryRow& row : kCategoryRows)
        if (LMenu* sub = menu->FindSubmenu(LString(row.name))) sub->RemoveAllItems();
    AddCategoryRows(menu);
}

void CCompoRepository::FillMenu(LMenu* menu, uint32_t list) const {
    PLAT_DCHECK_MAIN_THREAD();
    if (!menu) return;
    // A list number out of range leaves the menu empty. Otherwise item i stands for entry i of the
    // list, which sorting would break.
    menu->RemoveAllItems();
    if (list >= kCategoryCount) return;
    for (const CompoRepoEntry& e : fLists[list]) menu->AppendItem(NewItem(menu, e.name));
}
