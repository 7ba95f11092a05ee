/*
 * Lets the user give menu items their own keys and keeps them in a table record with one row per
 * assignment. Arming redirects menu commands to the owner, so the next chosen item is registered
 * instead of carried out. Registering appends a row, tidies the table and applies it to the bar,
 * in that order, because a later row wins over an earlier one. Loading tidies and applies in the
 * same way, and a newly added menu bar gets the current table as well.
 */
#include "Lib3/LSources/CoreUI/CMenuKeyRegistry.h"

#include <vector>

#include "Common/Container/CBytes.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CScrapReader.h"
#include "Lib3/LSources/CoreData/CScrapWriter.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMenuTracer.h"
#include "Platform/Foundation/Check.h"

namespace {

const LString kCmd("cmd");
const LString kText("text");
const LString kKey("key");

// A deep copy made through the scrap form, or null.
CRecord* ScrapCopy(const CRecord* record) {
    if (!record) return nullptr;
    CBytes data;
    {
        // The scope ends the writer before the reader looks at the bytes.
        CScrapWriter writer(1, 1, data);
        if (!writer.WriteRecord(record)) return nullptr;
    }
    CScrapReader reader(data.Data(), data.Count());
    return reader.ReadRecord();
}

bool IsTableRecord(const CRecord* r) {
    return r && r->IsOfType(CParamSet::kDomain, CParamSet::kTable);
}

// Pairs a menu item with the row chosen for it; exact means that the text matched as well as the
// command.
struct Entry {
    LMenuItem* item;
    bool exact;
    LString key;
    uint32_t row;
};

}  // namespace

CMenuKeyRegistry::CMenuKeyRegistry(LHandler* owner, CMenuKeyUI* ui) : fOwner(owner), fUI(ui) {
    fTable = CRecord::New(&CParamSet::TableType());
}

CMenuKeyRegistry::~CMenuKeyRegistry() {
    // The command target is shared by the menu bars and may have been given to another owner
    // since, so it is cleared only while it is still this one.
    if (fArmed && LMenuBar::CommandTarget() == fOwner) LMenuBar::SetCommandTarget(nullptr);
    CRecord::Delete(fTable);
}

uint32_t CMenuKeyRegistry::RowCount() const {
    uint32_t cols = 0, rows = 0;
    if (fTable) CParamTable::GetSize(CRecordRef(const_cast<CRecord**>(&fTable)), cols, rows);
    // A table without columns has no cells to read, so it counts as having no rows.
    return cols ? rows : 0;
}

LString CMenuKeyRegistry::Cell(uint32_t row, const char* key) const {
    LString value;
    if (!fTable ||
        !CParamTable::GetCell(CRecordRef(const_cast<CRecord**>(&fTable)), 0, row, LString(key), value))
        return LString();
    return value;
}

void CMenuKeyRegistry::Arm() {
    PLAT_DCHECK_MAIN_THREAD();
    if (!fTable) return;
    fArmed = true;
    fMenuSeen = false;
    LMenuBar::SetCommandTarget(fOwner);
}

// Returns true only for a choice it has used up. After Arm, the first bar-ready message outside a
// key press marks the menu as seen; a second one without a selection in between means the user
// gave up, and disarms.
bool CMenuKeyRegistry::HandleMenuMessage(const LMessage& msg) {
    if (msg.Is(LMenuBar_Added) && msg.sender) {
        ApplyTo(static_cast<LMenuBar*>(msg.sender));
        return false;
    }
    if (msg.Is(LMenuBar_Ready) && msg.sender) {
        // A key press readies the bar too (F10 before it opens the strip): no menu was seen then.
        const bool keys = LMenuBar::InKeyPass();
        if (fMenuSeen && !keys) {
            // The menu closed without a choice.
            if (LMenuBar::CommandTarget() == fOwner) LMenuBar::SetCommandTarget(nullptr);
            fArmed = false;
            fMenuSeen = false;
        } else if (fArmed) {
            static_cast<LMenuBar*>(msg.sender)
                ->ForEachItem(
                    [](void*, LMenuItem* item) {
                        // While armed, items are shown enabled and with their base text, so that
                        // one which is disabled at the moment can still be picked.
                        item->SetText(item->BaseText());
                        item->SetEnabled(true);
                    },
                    nullptr);
            if (!keys) fMenuSeen = true;
        }
        return false;
    }
    if (msg.Is(LMenuItem_Selected) && fArmed && msg.sender) {
        // Disarms before registering, because RegisterItem puts questions to the user and menu
        // messages arriving meanwhile must not count as the choice.
        if (LMenuBar::CommandTarget() == fOwner) LMenuBar::SetCommandTarget(nullptr);
        fArmed = false;
        fMenuSeen = false;
        RegisterItem(static_cast<LMenuItem*>(msg.sender));
        return true;
    }
    return false;
}

void CMenuKeyRegistry::RegisterItem(LMenuItem* item) {
    if (!item || !fTable) return;
    if (item->HasBuiltInKey()) {
        if (fUI) fUI->ShowMessage(0);
        return;
    }
    LMenuBar* bar = nullptr;
    LMenuTracer::TraceMenu(item, LString(), &bar);
    LMenuBar* main = LMenuBar::Main();
    // The main bar takes precedence over the traced one if it contains the item's menu.
    if (main && item->Menu() && main->FindMenuPosition(item->Menu(), nullptr, nullptr)) bar = main;
    if (!bar || !fUI) return;
    LString spec;
    for (;;) {
        // A refusal leaves the table untouched, while an empty key goes on and removes the
        // assignment. Only built-in keys are turned down; a clash with another user key is settled
        // later by ApplyTo.
        if (!fUI->AskKey(fOwner, &spec)) return;
        if (spec.IsEmpty()) break;
        bool taken = false;
        struct Probe {
            const LString* spec;
            bool* taken;
        } probe{&spec, &taken};
        bar->ForEachItem(
            [](void* c, LMenuItem* i) {
                auto* p = static_cast<Probe*>(c);
                if (i->HasBuiltInKey() && i->KeySpec() == *p->spec) *p->taken = true;
            },
            &probe);
        if (!taken) break;
        fUI->ShowMessage(1);
    }
    AppendRow(item->GetFirstCommand(), item->Text(), spec);
    Normalize();
    ApplyTo(bar);
}

void CMenuKeyRegistry::AppendRow(const LString& cmd, const LString& text, const LString& key) {
    CRecordRef table(&fTable);
    uint32_t cols = 0, rows = 0;
    CParamTable::GetSize(table, cols, rows);
    // The cells live in column 0, which a new table does not have yet.
    if (cols == 0) CParamTable::AppendColumn(table, nullptr);
    CParamTable::AppendRow(table, nullptr);
    const uint32_t row = RowCount() - 1;
    CParamTable::SetCell(table, nullptr, 0, row, kCmd, cmd);
    CParamTable::SetCell(table, nullptr, 0, row, kText, text);
    CParamTable::SetCell(table, nullptr, 0, row, kKey, key);
}

// Last row first: rows without command go; an earlier row with the same command and text goes (the
// newer wins); a row without key goes unless a same-command row with another text exists.
void CMenuKeyRegistry::Normalize() {
    if (!fTable) return;
    CRecordRef table(&fTable);
    uint32_t r = RowCount();
    while (r-- > 0) {
        const LString cmd = Cell(r, "cmd");
        if (cmd.IsEmpty()) {
            CParamTable::DeleteRow(table, nullptr, r);
            continue;
        }
        const LString text = Cell(r, "text");
        bool sibling = false;
        for (uint32_t e = r; e-- > 0;) {
            if (!(Cell(e, "cmd") == cmd)) continue;
            if (Cell(e, "text") == text) {
                CParamTable::DeleteRow(table, nullptr, e);
                // Deleting an earlier row moves row r up by one. With rows A, B, A of equal text,
                // the last A deletes row 0 and continues as row 1, and the outer loop then goes on
                // to B at row 0.
                --r;
            } else {
                sibling = true;
            }
        }
        // A row without a key can still matter: an item that matches it exactly gets no key, where
        // it would otherwise take the one from the sibling row with the same command.
        if (Cell(r, "key").IsEmpty() && !sibling) CParamTable::DeleteRow(table, nullptr, r);
    }
}

void CMenuKeyRegistry::ApplyTo(LMenuBar* bar) {
    if (!bar || !fTable) return;
    struct Rows {
        LString cmd, text, key;
    };
    // Rows are read once up front, so the matching does not fetch table cells again for each menu
    // item.
    std::vector<Rows> rows;
    for (uint32_t r = 0, n = RowCount(); r < n; ++r)
        rows.push_back({Cell(r, "cmd"), Cell(r, "text"), Cell(r, "key")});
    struct Context {
        std::vector<Rows>* rows;
        std::vector<Entry>* entries;
    };
    std::vector<Entry> entries;
    Context ctx{&rows, &entries};
    bar->ForEachItem(
        [](void* c, LMenuItem* item) {
            auto* ctx = static_cast<Context*>(c);
            if (item->HasBuiltInKey() || item->Submenu()) return;
            const LString cmd = item->GetFirstCommand();
            Entry e{item, false, LString(), 0};
            bool found = false;
            for (uint32_t r = 0; r < ctx->rows->size(); ++r) {
                const Rows& row = (*ctx->rows)[r];
                if (!(row.cmd == cmd)) continue;
                found = true;
                // Without an exact text match the last row with the same command stands; an exact
                // match ends the search.
                e.key = row.key;
                e.row = r;
                if (row.text == item->Text()) {
                    e.exact = true;
                    break;
                }
            }
            if (found)
                ctx->entries->push_back(e);
            else
                item->SetUserKeySpec(LString());
        },
        &ctx);
    CRecordRef table(&fTable);
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& a = entries[i];
        // Settles duplicate keys pair by pair. If rows 1 and 4 both hold the same key, row 1 loses
        // it, in the table as well. If one row served two items, an item keeps the key only if its
        // text matched exactly.
        for (size_t j = i + 1; j < entries.size() && !a.key.IsEmpty(); ++j) {
            Entry& b = entries[j];
            if (b.key.IsEmpty() || !(b.key == a.key)) continue;
            if (b.row < a.row) {
                b.key = LString();
                CParamTable::SetCell(table, nullptr, 0, b.row, kKey, LString());
            } else if (a.row < b.row) {
                a.key = LString();
                CParamTable::SetCell(table, nullptr, 0, a.row, kKey, LString());
            } else {
                if (!a.exact) a.key = LString();
                if (!b.exact) b.key = LString();
            }
        }
        // By now this entry has been compared with those before and after it, so its key is final.
        a.item->SetUserKeySpec(a.key);
    }
    bar->SyncToNative();
}

void CMenuKeyRegistry::Load(CRecordRef ref, uint32_t field) {
    CRecord* holder = ref.Get();
    if (!holder || field >= holder->FieldCount()) return;
    CRecord* copy = ScrapCopy(holder->GetSubRecord(field));
    // The copy is checked before the old table is deleted, so a field of another type leaves the
    // current assignments in place.
    if (!IsTableRecord(copy)) {
        CRecord::Delete(copy);
        return;
    }
    CRecord::Delete(fTable);
    fTable = copy;
    Normalize();
    ApplyTo(LMenuBar::Main());
}

void CMenuKeyRegistry::Save(CRecordRef ref, uint32_t field) const {
    CRecord* holder = ref.Get();
    if (!holder || field >= holder->FieldCount()) return;
    // The holder receives a copy of its own, so later edits here do not reach it; the record that
    // SetSubRecord hands back is deleted.
    CRecord* copy = ScrapCopy(fTable);
    if (!copy) return;
    CRecord::Delete(holder->SetSubRecord(field, copy));
}
