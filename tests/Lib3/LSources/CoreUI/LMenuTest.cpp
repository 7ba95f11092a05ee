/*
 * Tests the menu system: key specs, items, menus, bars, the lending of a window's menus to the
 * main bar, and loading from resources. Menus are built with new under an owning bar or menu and
 * checked through the bar's searches by command, key, name and tag. Items must be enabled before a
 * search can choose them, and a reset disables them again. The first bar made is the process-wide
 * main bar, so each test depends on the bars of earlier tests being gone. Change notices travel by
 * timer, so FireTimers has to run before they can be counted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/CoreString/LVariStr.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMenuKeySpec.h"
#include "Lib3/LSources/CoreUI/LMenuTracer.h"
#include "tests/Lib3/LSources/CoreUI/MenuResources.h"

namespace {

// Records the messages that reach it and passes them on.
class Recorder : public LHandler {
public:
    // No owner, so a message passed on from here goes no further up.
    Recorder() : LHandler(nullptr) {}
    LMessage Handle(const LMessage& msg) override {
        seen.push_back(msg.id.Text());
        senders.push_back(msg.sender);
        return LHandler::Handle(msg);
    }
    int Count(const char* id) const {
        int n = 0;
        // The comparison is by text, and each match adds 1.
        for (const std::string& s : seen) n += s == id;
        return n;
    }
    // Filled together with senders, so the same index in both belongs to one message.
    std::vector<std::string> seen;
    std::vector<LHandler*> senders;
};

// Delivers pending timer messages without waiting. Handling one message may start another timer,
// so the search is repeated until nothing is due; the limit of 100 rounds keeps a repeating timer
// from holding the test for ever.
void FireTimers() {
    for (int guard = 0; guard < 100; ++guard) {
        // Asking with a time 1000 ahead of now makes timers that are due shortly count as expired
        // already.
        LMessage m = LTimer::NextExpired(LTimer::Now() + 1000, nullptr, nullptr, true);
        if (m.IsEmpty()) return;
        LHandler::Dispatch(m);
    }
}

// The menu is both the item's owner and the list it is added to; the two are separate steps, and
// an item that was only constructed has no place in the menu yet. With a null key the item gets no
// key spec.
LMenuItem* AddItem(LMenu* menu, const char* command, const char* text, const char* key = nullptr) {
    auto* item = new LMenuItem(menu);
    item->SetCommand(command);
    // SetTexts also fixes the text that a later reset of the item states brings back.
    item->SetTexts(LString(text));
    if (key) item->SetKeySpec(LString(key));
    menu->AppendItem(item);
    return item;
}

// Lower-case letters in front are modifiers and the last character is the key. Command is implied
// unless n takes it away: Z alone is Command-Z, and nsA is Shift-A without Command. A spec with
// modifiers only, or with a key outside printable ASCII, is refused.
TEST(LMenuKeySpecTest, ParsesTheStoredForm) {
    using K = SMenuKeySpec;
    struct Case {
        const char* text;
        bool ok;
        char key;
        uint32_t mods;
    } cases[] = {
        {"cZ", true, 'Z', K::kControl | K::kCommand},
        {"nsA", true, 'A', K::kShift},
        {"c", false, 0, 0},
        {"", false, 0, 0},
        {"Z", true, 'Z', K::kCommand},
        {"osn ", true, ' ', K::kOption | K::kShift},
        {"xqZ", true, 'Z', K::kCommand},  // other lower-case letters are ignored
        {"c\x7f", false, 0, 0},
        {"c\xc3\xa9", false, 0, 0},
    };
    for (const Case& c : cases) {
        SMenuKeySpec spec;
        EXPECT_EQ(LMenuKeySpec::ParseKeySpec(c.text, &spec), c.ok) << c.text;
        // After a refusal the contents of spec are not looked at.
        if (!c.ok) continue;
        EXPECT_EQ(spec.key, uint8_t(c.key)) << c.text;
        EXPECT_EQ(spec.modifiers, c.mods) << c.text;
    }
}

// A space would be invisible in a menu, so it is written as a word. A key that can't be shown
// makes the call fail with nothing written.
TEST(LMenuKeySpecTest, WritesGlyphsAndItemModifiers) {
    SMenuKeySpec spec{' ', SMenuKeySpec::kOption | SMenuKeySpec::kShift | SMenuKeySpec::kCommand};
    LVariStr<64> out;
    ASSERT_TRUE(LMenuKeySpec::WriteKeyText(spec, out));
    EXPECT_STREQ(out.CStr(), "\xE2\x8C\xA5\xE2\x87\xA7\xE2\x8C\x98Space");
    out.Reset();
    EXPECT_TRUE(LMenuKeySpec::WriteKeyText({'Z', SMenuKeySpec::kControl}, out));
    EXPECT_STREQ(out.CStr(), "^Z");
    out.Reset();
    EXPECT_FALSE(LMenuKeySpec::WriteKeyText({0x7f, 0}, out));
    EXPECT_EQ(out.Length(), 0u);
    // Three layouts kept apart: record (1 Shift, 2 Control, 4 Option, 8 Command) to item (1 Shift,
    // 2 Option, 4 Control, 8 no Command).
    EXPECT_EQ(LMenuKeySpec::ItemModifiers({'Z', SMenuKeySpec::kControl | SMenuKeySpec::kCommand}), 4u);
    // Shift is bit 1 in both layouts; as Command is absent from the record, the item's bit 8 is
    // added.
    EXPECT_EQ(LMenuKeySpec::ItemModifiers({'A', SMenuKeySpec::kShift}), 1u | 8u);
    // Option moves from 4 to 2. Command has no bit of its own in the item: it is there when 8 is
    // missing.
    EXPECT_EQ(LMenuKeySpec::ItemModifiers({'A', SMenuKeySpec::kOption | SMenuKeySpec::kCommand}), 2u);
}

// One Edit menu with three items. Two of them share the Copy command, so that searches and checks
// by command meet more than one match.
class LMenuTest : public ::testing::Test {
protected:
    // The recorder is the bar's owner and gets the messages that the bar passes up.
    LMenuTest() : bar(&root) {
        edit = new LMenu(&bar, LString("Edit"));
        edit->SetName(LString("EDIT"));
        bar.AppendMenu(edit);
        undo = AddItem(edit, "LStdCmd_Undo", "Undo", "Z");
        copy = AddItem(edit, "LStdCmd_Copy", "Copy", "C");
        copy2 = AddItem(edit, "LStdCmd_Copy", "Copy Style");
        // Building the menu has already asked for an added notice. It is delivered and forgotten
        // here, so that a test counts only what it causes itself.
        FireTimers();
        root.seen.clear();
    }
    // Declared before the bar, so it is still there when the bar is destroyed and sends its last
    // messages.
    Recorder root;
    LMenuBar bar;
    LMenu* edit;
    LMenuItem* undo;
    LMenuItem* copy;
    LMenuItem* copy2;
};

TEST_F(LMenuTest, TheFirstBarIsTheMainBar) {
    EXPECT_EQ(LMenuBar::Main(), &bar);
    {
        LMenuBar other(nullptr);
        // Neither making nor destroying a second bar changes which one is the main bar.
        EXPECT_EQ(LMenuBar::Main(), &bar);
    }
    EXPECT_EQ(LMenuBar::Main(), &bar);
}

TEST_F(LMenuTest, EnableAndCheckCommands) {
    // The last argument keeps the item disabled while still changing its text, which suits a
    // command that can be named but not carried out now. An empty text leaves the text as it is.
    bar.EnableCommand("LStdCmd_Undo", "Undo Typing", true);
    EXPECT_FALSE(undo->IsEnabled());
    EXPECT_STREQ(undo->Text().CStr(), "Undo Typing");
    bar.EnableCommand("LStdCmd_Undo", "", false);
    EXPECT_TRUE(undo->IsEnabled());
    EXPECT_STREQ(undo->Text().CStr(), "Undo Typing");
    // An enabled item is left alone.
    bar.EnableCommand("LStdCmd_Undo", "Other", false);
    EXPECT_STREQ(undo->Text().CStr(), "Undo Typing");

    // With a text given, only the item that has both the command and that text is marked; with an
    // empty text the command alone decides. The answer tells whether a match was found.
    EXPECT_TRUE(bar.CheckCommand("LStdCmd_Copy", "Copy Style"));
    EXPECT_FALSE(copy->IsMarked());
    EXPECT_TRUE(copy2->IsMarked());
    EXPECT_TRUE(bar.CheckCommand("LStdCmd_Copy", ""));
    EXPECT_TRUE(copy->IsMarked());
    EXPECT_FALSE(bar.CheckCommand("LStdCmd_Nothing", ""));

    // The reset starts a new pass: items become disabled, texts return to their first form and
    // marks go.
    bar.ResetItemStates();
    EXPECT_FALSE(undo->IsEnabled());
    EXPECT_STREQ(undo->Text().CStr(), "Undo");
    // A check mark lasts one pass only: what is checked no more shows no mark.
    EXPECT_FALSE(copy->IsMarked());
}

// A menu enables its bound items at any depth and opens the way to them: openers of submenus holding
// one are enabled, others stay as they were.
TEST_F(LMenuTest, MenuEnablesCommandsAndTheSubmenusHoldingThem) {
    // The tree is Copy Style, which opens Mid and Side; Mid opens Deep and Other, and Side opens
    // an empty menu. MakeSubmenu wants the item's index, which is found anew each time.
    LMenu* outer = edit->MakeSubmenu(uint32_t(edit->IndexOfItem(copy2)));
    LMenuItem* mid = AddItem(outer, "", "Mid");
    LMenuItem* side = AddItem(outer, "", "Side");
    LMenu* inner = outer->MakeSubmenu(uint32_t(outer->IndexOfItem(mid)));
    (void)outer->MakeSubmenu(uint32_t(outer->IndexOfItem(side)));
    LMenuItem* deep = AddItem(inner, "Deep", "Deep");
    LMenuItem* other = AddItem(inner, "Other", "Other");
    bar.ResetItemStates();

    EXPECT_FALSE(edit->EnableCommand("Nothing"));
    EXPECT_TRUE(edit->EnableCommand("Deep"));
    // Mid and Copy Style lie on the way to Deep and must be enabled. Side opens a menu without the
    // command, and Other merely stands next to Deep, so both stay disabled.
    const struct {
        LMenuItem* item;
        bool enabled;
    } cases[] = {{copy2, true},  {mid, true},   {deep, true}, {side, false},
                 {other, false}, {undo, false}, {copy, false}};
    for (const auto& c : cases) EXPECT_EQ(c.item->IsEnabled(), c.enabled) << c.item->Text().CStr();
    EXPECT_TRUE(edit->EnableCommand("LStdCmd_Undo"));
    EXPECT_TRUE(undo->IsEnabled());
    EXPECT_FALSE(copy->IsEnabled());
}

// The bar's readiness pass opens the way to what it enables: each opener above an enabled item is
// enabled at any depth, so its submenu opens and the item's key equivalent reaches it.
TEST_F(LMenuTest, BarEnablesTheOpenersOfSubmenusHoldingAnEnabledItem) {
    LMenu* outer = edit->MakeSubmenu(uint32_t(edit->IndexOfItem(copy2)));
    LMenuItem* mid = AddItem(outer, "", "Mid");
    LMenuItem* side = AddItem(outer, "", "Side");
    LMenu* inner = outer->MakeSubmenu(uint32_t(outer->IndexOfItem(mid)));
    (void)outer->MakeSubmenu(uint32_t(outer->IndexOfItem(side)));
    LMenuItem* deep = AddItem(inner, "Deep", "Deep", "sD");
    LMenuItem* other = AddItem(inner, "Other", "Other", "O");
    bar.ResetItemStates();
    // Deep and its openers are still disabled, so the key finds nothing.
    EXPECT_EQ(bar.SelectItemByKey("sD"), nullptr);

    bar.EnableCommand("Deep");
    const struct {
        LMenuItem* item;
        bool enabled;
    } cases[] = {{copy2, true},  {mid, true},   {deep, true}, {side, false},
                 {other, false}, {undo, false}, {copy, false}};
    for (const auto& c : cases) EXPECT_EQ(c.item->IsEnabled(), c.enabled) << c.item->Text().CStr();
    // Found two levels down, which takes both openers as well as the item itself to be enabled.
    EXPECT_EQ(bar.SelectItemByKey("sD"), deep);
    EXPECT_EQ(bar.SelectItemByKey("O"), nullptr);
    // Kept disabled: the openers stay as they were.
    bar.ResetItemStates();
    bar.EnableCommand("Other", "Other Text", true);
    EXPECT_FALSE(mid->IsEnabled());
    EXPECT_FALSE(copy2->IsEnabled());
}

// Each kind of search, by command, key or native tag, is tried first on a flat menu and then with
// a submenu. Among several items with the same command, the first enabled one is chosen.
TEST_F(LMenuTest, SelectionFindsEnabledItemsWithoutSubmenu) {
    EXPECT_EQ(bar.SelectCommand("LStdCmd_Copy"), nullptr);
    bar.EnableCommand("LStdCmd_Copy");
    EXPECT_EQ(bar.SelectCommand("LStdCmd_Copy"), copy);
    bar.EnableCommand("LStdCmd_Undo");
    EXPECT_EQ(bar.SelectItemByKey("Z"), undo);
    // The whole spec has to match: the item has Z, and cZ is a different key.
    EXPECT_EQ(bar.SelectItemByKey("cZ"), nullptr);
    EXPECT_EQ(bar.SelectNativeItem(copy2->Tag()), copy2);
    // Tags must differ even for items with the same command, as a native menu choice names its
    // item by the tag alone.
    EXPECT_NE(copy->Tag(), copy2->Tag());

    // Submenus only through enabled items; an item with a submenu is never chosen.
    LMenu* sub = edit->MakeSubmenu(uint32_t(edit->IndexOfItem(copy2)));
    LMenuItem* deep = AddItem(sub, "Deep", "Deep");
    deep->SetEnabled(true);
    // Deep is enabled itself, but with its opener disabled there is no way to it.
    copy2->SetEnabled(false);
    EXPECT_EQ(bar.SelectCommand("Deep"), nullptr);
    copy2->SetEnabled(true);
    EXPECT_EQ(bar.SelectCommand("Deep"), deep);
    EXPECT_EQ(bar.SelectCommand("LStdCmd_Copy"), copy);

    // With a command target the choice goes there instead.
    Recorder target;
    // The target is static and so shared by all bars. It has to be cleared before this local
    // recorder dies, or later selections would go to a dead handler.
    LMenuBar::SetCommandTarget(&target);
    EXPECT_EQ(bar.SelectCommand("LStdCmd_Copy"), nullptr);
    LMenuBar::SetCommandTarget(nullptr);
    // The target gets one message whose sender is the chosen item, and SelectCommand answers null
    // because the choice has been dealt with.
    ASSERT_EQ(target.Count("LMenuItem_Selected"), 1);
    EXPECT_EQ(target.senders[0], copy);
}

// Additions made close together share one timer, so a long build of menus tells the owner once,
// and nothing arrives before the timer fires.
TEST_F(LMenuTest, TenAdditionsGiveOneAddedNotice) {
    for (int i = 0; i < 10; ++i) AddItem(edit, "X", "X");
    EXPECT_EQ(root.Count("LMenuBar_Added"), 0);
    FireTimers();
    EXPECT_EQ(root.Count("LMenuBar_Added"), 1);
    FireTimers();
    EXPECT_EQ(root.Count("LMenuBar_Added"), 1);
}

TEST_F(LMenuTest, InsertRemoveAndPositions) {
    auto* first = new LMenuItem(edit);
    first->SetTexts(LString("First"));
    edit->InsertItem(first, 0);
    auto* last = new LMenuItem(edit);
    // A position past the end means the end.
    edit->InsertItem(last, 99);
    auto* second = new LMenuItem(edit);
    edit->InsertItem(second, 1);
    EXPECT_EQ(edit->IndexOfItem(first), 0);
    EXPECT_EQ(edit->IndexOfItem(second), 1);
    EXPECT_EQ(edit->IndexOfItem(undo), 2);
    EXPECT_EQ(edit->IndexOfItem(last), int32_t(edit->ItemCount()) - 1);
    // Takes out the second item, so Undo moves from 2 back to 1.
    edit->RemoveItemAt(1);
    EXPECT_EQ(edit->IndexOfItem(undo), 1);
    delete last;
    // First, Undo, Copy and Copy Style remain: deleting an item also takes it out of its menu.
    EXPECT_EQ(edit->ItemCount(), 4u);

    LMenu* parent = nullptr;
    int32_t index = -1;
    EXPECT_TRUE(bar.FindMenuPosition(edit, &parent, &index));
    // A menu that stands directly in the bar has no parent menu, and the index is its place in the
    // bar. For a submenu the index is that of the item that opens it.
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(index, 0);
    LMenu* sub = edit->MakeSubmenu(2);
    sub->SetName(LString("SUB"));
    EXPECT_EQ(bar.FindMenu(LString("SUB")), sub);
    EXPECT_TRUE(bar.FindMenuPosition(sub, &parent, &index));
    EXPECT_EQ(parent, edit);
    EXPECT_EQ(index, 2);

    // The tracer walks up from an item to the first bar.
    LMenuItem* deep = AddItem(sub, "Deep", "Deep");
    LMenuBar* found = nullptr;
    // An empty name answers the nearest menu above the item; a given name goes on upwards until a
    // menu has it, and null means that none does.
    EXPECT_EQ(LMenuTracer::TraceMenu(deep, LString(), &found), sub);
    EXPECT_EQ(found, &bar);
    EXPECT_EQ(LMenuTracer::TraceMenu(deep, LString("EDIT"), &found), edit);
    EXPECT_EQ(LMenuTracer::TraceMenu(deep, LString("NONE"), &found), nullptr);
    EXPECT_EQ(found, &bar);
}

// The live count is compared with its value at the start, because the fixture's own menu is
// counted too.
TEST_F(LMenuTest, DestroyingMenusAndBarsLeavesNothingBehind) {
    const uint32_t before = LMenu::LiveCount();
    {
        LMenuBar temp(nullptr);
        auto* a = new LMenu(&temp, LString("A"));
        temp.AppendMenu(a);
        a->MakeSubmenu(0);  // no item 0: nothing
        AddItem(a, "X", "X");
        a->MakeSubmenu(0);
        auto* b = new LMenu(&temp, LString("B"));
        temp.AppendMenu(b);
        delete b;  // its notice takes it out of the bar
        EXPECT_EQ(temp.MenuCount(), 1u);
        // What is left is A and the submenu of its only item; the call made while A was empty
        // added no menu.
        EXPECT_EQ(LMenu::LiveCount(), before + 2);
    }
    EXPECT_EQ(LMenu::LiveCount(), before);
}

// A group lends its menus to the main bar and holds none itself meanwhile. The cycle is run twice,
// as a wrong order or a lost menu may show only on the second lending.
TEST(LMenuGroupTest, GroupMenusComeBackInOrder) {
    LMenuBar main(nullptr);
    for (const char* name : {"FILE", "WINDOW", "HELP"}) {
        auto* m = new LMenu(&main, LString(name));
        m->SetName(LString(name));
        main.AppendMenu(m);
    }
    auto names = [&] {
        std::string s;
        for (LMenu* m = main.FirstMenu(); m; m = main.NextMenu(m)) s += std::string(m->Name().CStr()) + " ";
        return s;
    };
    // Declared after the main bar, so it is destroyed first, while the bar that holds its menus
    // still exists.
    LOwningMenuBar group(nullptr);
    for (const char* name : {"G1", "G2", "G3"}) {
        auto* m = new LMenu(&group, LString(name));
        m->SetName(LString(name));
        group.AppendMenu(m);
    }
    for (int cycle = 0; cycle < 2; ++cycle) {
        group.InsertIntoMain();
        EXPECT_EQ(names(), "FILE WINDOW HELP G1 G2 G3 ");
        EXPECT_EQ(group.MenuCount(), 0u);
        group.RemoveFromMain();
        EXPECT_EQ(names(), "FILE WINDOW HELP ");
        std::string order;
        for (LMenu* m = group.FirstMenu(); m; m = group.NextMenu(m)) order += m->Name().CStr();
        EXPECT_EQ(order, "G1G2G3");
    }
    group.InsertIntoMain();
    // A lent menu that dies leaves the main bar too.
    delete main.FindMenu(LString("G2"));
    // The other lent menus stay where they are, in their order.
    EXPECT_EQ(names(), "FILE WINDOW HELP G1 G3 ");
}

// A key that a window's own menu and a menu of the main bar both show is the window's while its
// menus are lent; the main bar's again once they go back.
TEST(LMenuGroupTest, AKeyGoesToTheActiveWindowsOwnMenuFirst) {
    LMenuBar main(nullptr);
    // Lending goes to whatever bar is the main one, so the test makes sense only if this bar is
    // it.
    ASSERT_EQ(LMenuBar::Main(), &main);
    auto* file = new LMenu(&main, LString("File"));
    file->SetName(LString("FILE"));
    main.AppendMenu(file);
    // New Scene sits in a submenu, so the key search has to go through the Scenes item to reach
    // it.
    LMenu* scenes = file->MakeSubmenu(uint32_t(file->IndexOfItem(AddItem(file, "", "Scenes"))));
    LMenuItem* newScene = AddItem(scenes, "cNewScene", "New Scene", "E");
    LOwningMenuBar group(nullptr);
    auto* own = new LMenu(&group, LString("Schedule"));
    own->SetName(LString("SCHEDULE"));
    group.AppendMenu(own);
    LMenuItem* addEvent = AddItem(own, "CSchEdWin_AddEvent", "Add Event", "E");
    // Both commands are asked of the main bar. The second finds its item only while the group's
    // menus are lent.
    auto enableAll = [&] {
        main.EnableCommand("cNewScene");
        main.EnableCommand("CSchEdWin_AddEvent");
    };
    enableAll();
    EXPECT_EQ(main.FindItemByKey("E"), newScene);
    group.InsertIntoMain();
    enableAll();
    // The window's menu stands after File in the strip but is searched before it, so the position
    // in the bar doesn't decide who gets the key.
    EXPECT_EQ(main.FindItemByKey("E"), addEvent);
    // Disabled in the window's menu, the key falls through to the main bar's item.
    addEvent->SetEnabled(false);
    EXPECT_EQ(main.FindItemByKey("E"), newScene);
    group.RemoveFromMain();
    enableAll();
    EXPECT_EQ(main.FindItemByKey("E"), newScene);
}

// A lent menu with the same name as one of the main bar's hides that menu and stands in its place;
// one with a new name goes to the end. The hidden menus must come back exactly, whatever the order
// in which windows come and go.
TEST(LMenuGroupTest, AGroupRepeatingTheMainBarsMenusShowsEachOnce) {
    // The main bar's own menus in order, so index 1 is FILE and 2 is WINDOW. Comparing pointers
    // proves that the very same menus came back and not others with equal names.
    std::vector<LMenu*> own;
    // A star marks a menu whose parent isn't the bar showing it: a lent menu keeps its group as
    // parent.
    auto names = [](LMenuBar& bar) {
        std::string s;
        for (LMenu* m = bar.FirstMenu(); m; m = bar.NextMenu(m))
            s += std::string(m->Name().CStr()) + (m->Parent() == &bar ? "" : "*") + " ";
        return s;
    };
    const uint32_t before = LMenu::LiveCount();
    {
        LMenuBar main(nullptr);
        for (const char* name : {"APPMENU", "FILE", "WINDOW", "HELP"}) {
            auto* m = new LMenu(&main, LString(name));
            m->SetName(LString(name));
            main.AppendMenu(m);
            own.push_back(m);
        }
        auto group = std::make_unique<LOwningMenuBar>(nullptr);
        for (const char* name : {"FILE", "SHOW", "WINDOW"}) {
            auto* m = new LMenu(group.get(), LString(name));
            m->SetName(LString(name));
            group->AppendMenu(m);
        }
        for (int cycle = 0; cycle < 2; ++cycle) {
            group->InsertIntoMain();
            group->InsertIntoMain();  // already lent: nothing more
            // The group's FILE and WINDOW stand in the places of the main bar's; SHOW joins at the end.
            EXPECT_EQ(names(main), "APPMENU FILE* WINDOW* HELP SHOW* ");
            // The search by name finds the lent FILE, as the bar's own is hidden.
            EXPECT_NE(main.FindMenu(LString("FILE")), own[1]);
            group->RemoveFromMain();
            EXPECT_EQ(names(main), "APPMENU FILE WINDOW HELP ");
            EXPECT_EQ(main.FindMenu(LString("FILE")), own[1]);
            EXPECT_EQ(names(*group), "FILE SHOW WINDOW ");
        }
        // A second window's group activated before the first one's deactivates: it takes the
        // first group's place, and either order of taking them out gives the main bar back whole.
        auto other = std::make_unique<LOwningMenuBar>(nullptr);
        for (const char* name : {"FILE", "WINDOW"}) {
            auto* m = new LMenu(other.get(), LString(name));
            m->SetName(LString(name));
            other->AppendMenu(m);
        }
        // With false the first group is taken out before the second; with true the second goes
        // first, and taking it out once more at the end must do nothing.
        for (bool otherFirst : {false, true}) {
            group->InsertIntoMain();
            other->InsertIntoMain();
            EXPECT_EQ(names(main), "APPMENU FILE* WINDOW* HELP ");
            // The first group got its menus back when the second one took over, so SHOW is gone
            // from the strip too.
            EXPECT_EQ(group->LentCount(), 0u);
            if (otherFirst) other->RemoveFromMain();
            group->RemoveFromMain();
            other->RemoveFromMain();
            EXPECT_EQ(names(main), "APPMENU FILE WINDOW HELP ") << otherFirst;
            EXPECT_EQ(main.FindMenu(LString("FILE")), own[1]);
            EXPECT_EQ(names(*group), "FILE SHOW WINDOW ");
            EXPECT_EQ(names(*other), "FILE WINDOW ");
        }
        other.reset();
        // Destroyed while lent: the main bar gets its own menus back.
        group->InsertIntoMain();
        group.reset();
        EXPECT_EQ(names(main), "APPMENU FILE WINDOW HELP ");
        EXPECT_EQ(main.FindMenu(LString("WINDOW")), own[2]);
    }
    EXPECT_EQ(LMenu::LiveCount(), before);
    {
        // The main bar going first: its shadowed menus die with the group.
        auto main = std::make_unique<LMenuBar>(nullptr);
        auto* file = new LMenu(main.get(), LString("FILE"));
        file->SetName(LString("FILE"));
        main->AppendMenu(file);
        LOwningMenuBar group(nullptr);
        auto* lent = new LMenu(&group, LString("FILE"));
        lent->SetName(LString("FILE"));
        group.AppendMenu(lent);
        group.InsertIntoMain();
        // The group still has its menu lent to this bar. Taking it back afterwards must not touch
        // the destroyed bar, and the count below shows that each menu died once.
        main.reset();
        group.RemoveFromMain();
    }
    EXPECT_EQ(LMenu::LiveCount(), before);
}

// Joins the item texts with a bar after each. A separator has an empty text and so shows as two
// bars in a row.
std::string Texts(LMenu* menu) {
    std::string s;
    for (LMenuItem* i = menu->FirstItem(); i; i = menu->NextItem(i)) s += std::string(i->Text().CStr()) + "|";
    return s;
}

TEST(LMenuLoadTest, LoadsFromCompiledResources) {
    // The bar resource lists its menus by name. A menu begins with its name and title, then has
    // one line per item: command, text, key spec and submenu name, where the last two may be
    // missing or empty. A single dash is a separator.
    MenuResources rsrc(MenuResources::Files{{"BAR.tmnb", "MAIN\nOTHER\n"},
                                            {"MAIN.tmnu",
                                             "MAIN \"Main Menu\"\n"
                                             "Open \"Open…\" O\n"
                                             "-\n"
                                             "\"\" Recent \"\" RECENT\n"
                                             "-\n"
                                             "-\n"
                                             "LStdCmd_Quit Quit Q\n"
                                             "After After\n"},
                                            {"OTHER.tmnu", "OTHER \\x14\n-\nLStdCmd_Quit Quit\n"},
                                            {"RECENT.tmnu", "RECENT Recent\nOne 'One''s' nsA\n"}});
    ASSERT_TRUE(rsrc.Ok()) << rsrc.CompilerOutput();
    Recorder root;
    LMenuBar bar(&root, SRsrcRequest("BAR"), rsrc.Provider());
    ASSERT_EQ(bar.MenuCount(), 2u);
    LMenu* main = bar.FirstMenu();
    EXPECT_STREQ(main->Name().CStr(), "MAIN");
    EXPECT_STREQ(main->Title().CStr(), "Main Menu");
    // The bar is the parent of a top menu, and the menu that holds the opening item is the parent
    // of a submenu.
    EXPECT_EQ(main->Parent(), &bar);
    // Loading stops after Quit; the separators just before it go.
    EXPECT_EQ(Texts(main), "Open…||Recent|Quit|");
    LMenuItem* open = main->FirstItem();
    EXPECT_TRUE(open->HasCommand("Open"));
    EXPECT_TRUE(open->HasBuiltInKey());
    EXPECT_EQ(open->KeyChar(), 'O');
    // Command is implied, so a plain O needs no modifier bits.
    EXPECT_EQ(open->KeyModifiers(), 0u);
    LMenu* recent = main->ItemAt(2)->Submenu();
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->Parent(), main);
    EXPECT_TRUE(main->ItemAt(2)->OwnsSubmenu());
    // A doubled quote inside a quoted text stands for one.
    EXPECT_EQ(Texts(recent), "One's|");
    EXPECT_EQ(recent->FirstItem()->KeyModifiers(), uint32_t(LMenuItem::kShift | LMenuItem::kNoCommand));
    EXPECT_EQ(bar.FindMenu(LString("RECENT")), recent);
    EXPECT_STREQ(bar.NextMenu(main)->Title().CStr(), "\x14");
    // The separator had only Quit after it and was dropped, so it doesn't stay behind as the first
    // item.
    EXPECT_EQ(Texts(bar.NextMenu(main)), "Quit|");
    FireTimers();
    EXPECT_EQ(root.Count("LMenuBar_Added"), 1);
}

// Raw resources skip the compiler, which would refuse some of these, so the loader has to cope by
// itself with loops, bad keys, surplus tokens and short resources.
TEST(LMenuLoadTest, BadResourcesLoadSafely) {
    MenuResources rsrc(std::vector<MenuResources::Raw>{
        {"TMNU", "SELF", {"SELF Self", "A A \"\" SELF", "B B c", "C C Z SUB extra tokens"}},
        {"TMNU", "SUB", {"SUB Sub", "Up Up \"\" LOOP"}},
        {"TMNU", "LOOP", {"LOOP Loop", "Down Down \"\" SUB"}},
        {"TMNU", "ONE", {"ONE"}},
    });
    ASSERT_TRUE(rsrc.Ok());
    LMenuBar bar(nullptr);
    const uint32_t before = LMenu::LiveCount();
    {
        LMenu self(&bar, SRsrcRequest("SELF"), rsrc.Provider());
        // A menu naming itself stops at the depth limit instead of loading for ever.
        uint32_t depth = 0;
        // Follows the first item's submenu downwards and counts the menus that have items. Each
        // copy of SELF loads another until the limit, where the innermost one gets no submenu.
        for (LMenu* m = &self; m && m->FirstItem(); m = m->FirstItem()->Submenu()) ++depth;
        EXPECT_EQ(depth, LMenu::kMaxDepth);
        // An unparsable key spec leaves no key; extra tokens are ignored.
        LMenuItem* b = self.ItemAt(1);
        EXPECT_FALSE(b->HasBuiltInKey());
        // The spec is a modifier without a key, so the item is marked as having none.
        EXPECT_EQ(b->KeyModifiers(), uint32_t(LMenuItem::kNoKey));
        LMenuItem* c = self.ItemAt(2);
        EXPECT_EQ(c->KeyChar(), 'Z');
        ASSERT_NE(c->Submenu(), nullptr);
        EXPECT_STREQ(c->Submenu()->Name().CStr(), "SUB");
    }
    EXPECT_EQ(LMenu::LiveCount(), before);
    LMenu missing(&bar, SRsrcRequest("MISSING"), rsrc.Provider());
    // A resource that isn't found gives an empty menu without a title and no other sign of
    // failure.
    EXPECT_EQ(missing.ItemCount(), 0u);
    EXPECT_TRUE(missing.Title().IsEmpty());
    LMenu one(&bar, SRsrcRequest("ONE"), rsrc.Provider());
    // With a name and nothing after it, the menu has the name and no items.
    EXPECT_STREQ(one.Name().CStr(), "ONE");
    EXPECT_EQ(one.ItemCount(), 0u);
}

TEST(LMenuLoadTest, CompilerRefusesBadMenus) {
    struct Case {
        MenuResources::Files files;
        const char* message;
    } cases[] = {
        {{{"A.tmnu", "A A\nx y Z SUB five\n"}}, "A.tmnu:2: more than 4 tokens"},
        {{{"A.tmnu", "A A\nx y c\n"}}, "A.tmnu:2: bad key spec"},
        {{{"A.tmnu", "A A\nx y \"\" NONE\n"}}, "A.tmnu:2: submenu NONE is missing"},
        {{{"A.tmnu", "A A\nx y \"\" A\n"}}, "A.tmnu:2: submenu A contains itself"},
        {{{"A.tmnu", "A A\nx y \"\" B\n"}, {"B.tmnu", "B B\n-\nz w \"\" A\n"}}, "contains itself"},
        {{{"A.tmnu", "A A\nx \"y\n"}}, "A.tmnu:2: unterminated quote"},
        {{{"M.tmnb", "A\nB\n"}, {"A.tmnu", "A A\n"}}, "M.tmnb:2: menu B is missing"},
        {{{"A.tmnu", "A \\x1\n"}}, "A.tmnu:1: bad \\x escape"},
    };
    for (const Case& c : cases) {
        MenuResources rsrc(c.files);
        EXPECT_FALSE(rsrc.Ok());
        // Only part of the output has to match, as the compiler may write more around the message.
        EXPECT_NE(rsrc.CompilerOutput().find(c.message), std::string::npos) << rsrc.CompilerOutput();
    }
}

// Loads the bar from the program's real resource file, so an edit to the menu sources that changes
// the bar or the Edit menu must be followed here.
TEST(LMenuLoadTest, TheApplicationBarLoads) {
    ResourceFileProvider* provider = nullptr;
    plat::ResFileRef ref = plat::OpenResFile(ORBILUME_RESOURCE_FILE);
    ASSERT_GT(ref, 0);
    ResourceFileProvider app(ref);
    provider = &app;
    {
        LMenuBar bar(nullptr, SRsrcRequest("APP"), provider);
        std::string names;
        for (LMenu* m = bar.FirstMenu(); m; m = bar.NextMenu(m)) names += std::string(m->Name().CStr()) + " ";
        EXPECT_EQ(names, "APPMENU FILE EDIT WINDOW HELP ");
        EXPECT_STREQ(bar.FirstMenu()->Title().CStr(), "\x14");
        LMenu* edit = bar.FindMenu(LString("EDIT"));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(
            Texts(edit),
            "Undo|Redo||Cut|Copy|Paste|Delete||Move Scenes in Time…||Load Composition…|Add Composition|");
        // Redo is Undo's key with Shift added.
        EXPECT_STREQ(edit->ItemAt(1)->KeySpec().CStr(), "sZ");
    }
    // The inner block has ended, so the bar that was loaded from the file is gone before the file
    // is closed.
    plat::CloseResFile(ref);
}

// The keys of a menu and its submenus, each with the item's text.
void CollectKeys(LMenu* menu, std::vector<std::pair<std::string, std::string>>& keys) {
    // Items are taken in menu order, and a submenu's keys come right after its opener. The keys
    // are added to what the list already holds, so one list can gather several menus.
    for (LMenuItem* i = menu->FirstItem(); i; i = menu->NextItem(i)) {
        if (!i->KeySpec().IsEmpty()) keys.emplace_back(i->KeySpec().CStr(), i->Text().CStr());
        if (i->Submenu()) CollectKeys(i->Submenu(), keys);
    }
}

// These windows' own menus join the main bar's in the strip and take its Edit commands: no key
// may show twice there. (The schedule's Ctrl+E is its own on purpose: the window's menu goes first.)
TEST(LMenuLoadTest, AWindowsOwnMenusRepeatNoKeyOfTheMainBar) {
    plat::ResFileRef ref = plat::OpenResFile(ORBILUME_RESOURCE_FILE);
    ASSERT_GT(ref, 0);
    ResourceFileProvider app(ref);
    {
        // Gathered once and then copied for each window, so that a window is compared with the
        // main bar and with itself but not with the other window.
        std::vector<std::pair<std::string, std::string>> mainKeys;
        LMenuBar main(nullptr, SRsrcRequest("APP"), &app);
        for (LMenu* m = main.FirstMenu(); m; m = main.NextMenu(m)) CollectKeys(m, mainKeys);
        for (const char* name : {"DIMCTL", "DIMDEFCTL"}) {
            SCOPED_TRACE(name);
            LMenuBar own(nullptr, SRsrcRequest(name), &app);
            // Without a menu the comparison below would pass while checking nothing of the window.
            ASSERT_NE(own.FirstMenu(), nullptr);
            std::vector<std::pair<std::string, std::string>> keys = mainKeys;
            for (LMenu* m = own.FirstMenu(); m; m = own.NextMenu(m)) CollectKeys(m, keys);
            // Starting b after a compares each pair once and never an entry with itself. On a
            // clash, both item texts are shown.
            for (size_t a = 0; a < keys.size(); ++a)
                for (size_t b = a + 1; b < keys.size(); ++b)
                    EXPECT_NE(keys[a].first, keys[b].first)
                        << keys[a].second << " and " << keys[b].second << " share a key";
        }
    }
    plat::CloseResFile(ref);
}

}  // namespace
