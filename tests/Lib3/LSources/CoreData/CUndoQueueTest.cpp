/*
 * Drives edits through CRecordRef with an editor handler and checks what the undo queue above that
 * handler makes of them. The path is the same throughout: an edit finds the queue by way of the
 * editor, writes an entry there, and Perform(0) undoes or Perform(1) redoes one entry. Edits with
 * no editor, or with no queue above it, change the record and log nothing. Tests compare Dump
 * texts or single fields before and after steps. Later tests add entry names, the Edit menu, edits
 * over several records and observers that change records while an edit runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CRecordMultiEdit.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreData/CStrArray.h"
#include "Lib3/LSources/CoreData/CUndoQueue.h"
#include "Lib3/LSources/CoreData/CUndoStrm.h"
#include "Lib3/LSources/CoreData/ResourceFileProvider.h"
#include "Lib3/LSources/CoreData/ResourceProviderChain.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Platform/Resources/ResourceFile.h"
#include "tests/support/fixtures/RecordTestTypes.h"

using namespace rtest;

namespace {

// A document: owns a queue and answers for it, as the owners of queues do.
class Document : public LHandler {
public:
    explicit Document(uint64_t limit) : queue(limit) {}
    LMessage Handle(const LMessage& msg) override {
        if (queue.HandleMessage(msg)) return LMessage();
        return LHandler::Handle(msg);
    }
    CUndoQueue queue;
};

// Gives each test a held tree, a document with a queue, and an editor whose upper handler is that
// document. The tree is built with raw calls, which take no editor, so the queue starts out empty.
class UndoTest : public ::testing::Test {
public:
    void SetUp() override {
        gHook = HookState();
        CRecord* root = NewNode("root");
        EXPECT_TRUE(root->InsertElementRaw(kKids, -1, NewLeaf("k0")));
        EXPECT_TRUE(root->InsertElementRaw(kKids, -1, NewLeaf("k1")));
        CRecord* sub = NewNode("sub");
        EXPECT_TRUE(sub->InsertElementRaw(kKids, -1, NewLeaf("deep")));
        EXPECT_TRUE(root->InsertElementRaw(kNodes, -1, sub));
        const int32_t ints[] = {1, 2, 3};
        EXPECT_TRUE(root->SetArrayRaw(kInts, ints, 3));
        const LString strings[] = {LString("a"), LString("b")};
        EXPECT_TRUE(root->SetArrayRaw(kStrings, strings, 2));
        holder = std::make_unique<CRecordHolder>(root);
    }
    void TearDown() override {
        // The records go first, while gHook still holds the state of this test; only then is it
        // reset.
        holder.reset();
        gHook = HookState();
    }

    // The assignment deletes the old document with its queue and history, so the editor has to be
    // pointed at the new one before the next edit.
    void MakeDocument(uint64_t limit) {
        doc = std::make_unique<Document>(limit);
        editor.SetUpper(doc.get());
    }
    CRecordRef Root() { return holder->RootRef(); }
    std::string Tree() { return Dump(holder->Root()); }
    CUndoQueue& Queue() { return doc->queue; }
    // Undoes until the queue refuses and returns the number of steps taken. Unless something is
    // edited afterwards, the undone entries wait on the redo side.
    int UndoAll() {
        int steps = 0;
        while (Queue().Perform(0)) ++steps;
        return steps;
    }

    std::unique_ptr<Document> doc = std::make_unique<Document>(0x10000);
    LHandler editor{doc.get()};
    std::unique_ptr<CRecordHolder> holder;
};

// A CRecordRef is made from the address of a record pointer, so the caller lends that pointer and
// must keep it alive as long as the ref is used.
CRecordRef Deep(CRecordRef root, CRecord** slot) {
    *slot = root->GetElement(kNodes, 0);
    return CRecordRef(slot);
}

TEST_F(UndoTest, EveryEditKindUndoesAndRedoesToEqualTrees) {
    struct Case {
        const char* name;
        std::function<void(UndoTest&, LHandler*)> edit;
    };
    // Some indices lie at the edge: the string insert at 2 appends to two strings, and the move
    // from 0 to 2 puts the first of two kids behind the second. DeleteSubRecord takes the new
    // child as its last argument, so it serves both for adding to kOptional and for replacing
    // kLeaf.
    const Case cases[] = {
        {"int", [](UndoTest& t, LHandler* e) { t.Root().SetInt(e, kInt, 42); }},
        {"uint", [](UndoTest& t, LHandler* e) { t.Root().SetUInt(e, kUInt, 7); }},
        {"byte", [](UndoTest& t, LHandler* e) { t.Root().SetByte(e, kByte, 200); }},
        {"float", [](UndoTest& t, LHandler* e) { t.Root().SetFloat(e, kFloat, -2.75f); }},
        {"string", [](UndoTest& t, LHandler* e) { t.Root().SetString(e, kLabel, LString("renamed")); }},
        {"whole int array",
         [](UndoTest& t, LHandler* e) {
             // Goes from {1, 2, 3} to {9, 2}: one value changes, one stays and one is dropped, so
             // undo has to restore the length as well.
             const int32_t v[] = {9, 2};
             t.Root().SetArray(e, kInts, v, 2);
         }},
        {"whole string array",
         [](UndoTest& t, LHandler* e) {
             // Grows from two strings to three while "b" keeps its place.
             const LString v[] = {LString("x"), LString("b"), LString("longer text")};
             t.Root().SetArray(e, kStrings, v, 3);
         }},
        {"whole float array",
         [](UndoTest& t, LHandler* e) {
             const float v[] = {0.5f, 1.25f};
             t.Root().SetArray(e, kFloats, v, 2);
         }},
        {"whole byte array",
         [](UndoTest& t, LHandler* e) {
             const uint8_t v[] = {0, 255, 7};
             t.Root().SetArray(e, kBytes, v, 3);
         }},
        {"array element", [](UndoTest& t, LHandler* e) { t.Root().SetArrayValue(e, kInts, 1, int32_t(-8)); }},
        {"string element",
         [](UndoTest& t, LHandler* e) { t.Root().SetArrayValue(e, kStrings, 0, LString("z")); }},
        {"element insert",
         [](UndoTest& t, LHandler* e) { t.Root().InsertArrayValue(e, kInts, 1, int32_t(5)); }},
        {"string insert",
         [](UndoTest& t, LHandler* e) { t.Root().InsertArrayValue(e, kStrings, 2, LString("c")); }},
        {"element remove", [](UndoTest& t, LHandler* e) { t.Root().RemoveArrayValue(e, kInts, 0); }},
        {"pad (group)", [](UndoTest& t, LHandler* e) { t.Root().PadArray(e, kUInts, uint32_t(3), 4); }},
        {"optional child added",
         [](UndoTest& t, LHandler* e) { t.Root().DeleteSubRecord(e, kOptional, NewLeaf("opt")); }},
        {"child replaced",
         [](UndoTest& t, LHandler* e) { t.Root().DeleteSubRecord(e, kLeaf, NewLeaf("new leaf")); }},
        {"record insert",
         [](UndoTest& t, LHandler* e) { t.Root().InsertRecord(e, kKids, 1, NewLeaf("mid")); }},
        {"subtree insert",
         [](UndoTest& t, LHandler* e) {
             // The branch gets its twig before it joins the tree, so a single entry has to carry
             // the whole subtree.
             CRecord* n = NewNode("branch");
             EXPECT_TRUE(n->InsertElementRaw(kKids, -1, NewLeaf("twig")));
             t.Root().InsertRecord(e, kNodes, 0, n);
         }},
        {"record remove", [](UndoTest& t, LHandler* e) { t.Root().DeleteElement(e, kKids, 0); }},
        {"subtree remove", [](UndoTest& t, LHandler* e) { t.Root().DeleteElement(e, kNodes, 0); }},
        {"record move", [](UndoTest& t, LHandler* e) { t.Root().MoveRecord(e, kKids, 0, 2); }},
        {"deep string",
         [](UndoTest& t, LHandler* e) {
             CRecord* slot = nullptr;
             CRecord* leaf = Deep(t.Root(), &slot)->GetElement(kKids, 0);
             CRecordRef(&leaf).SetString(e, kLLabel, LString("deeper"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp has already run once for the test itself. Running it again for each case, together
        // with a new document, gives each edit a fresh tree and an empty history.
        SetUp();
        MakeDocument(0x10000);
        const std::string before = Tree();
        c.edit(*this, &editor);
        const std::string after = Tree();
        // An edit that was refused would leave the tree as it was and make the checks below pass
        // or fail for the wrong reason.
        ASSERT_NE(before, after);
        ASSERT_TRUE(Queue().CanUndo());
        ASSERT_TRUE(Queue().Perform(0));
        EXPECT_EQ(Tree(), before);
        // One step must take back the whole edit, also for the padding, which is made of several
        // changes in a group.
        EXPECT_FALSE(Queue().CanUndo());
        ASSERT_TRUE(Queue().Perform(1));
        EXPECT_EQ(Tree(), after);
        EXPECT_FALSE(Queue().CanRedo());
        // Undoing once more shows that a redo leaves its entry fit for another undo.
        ASSERT_TRUE(Queue().Perform(0));
        EXPECT_EQ(Tree(), before);
        TearDown();
    }
}

TEST_F(UndoTest, ContinuousGestureIsOneEntry) {
    const float start = Root()->GetFloat(kFloat);
    // The first value finds nothing to continue and opens the entry; 3 and 4 are merged into it.
    // The entry keeps the oldest value for undo and the newest for redo.
    for (float v : {2.0f, 3.0f, 4.0f}) Root().SetFloat(&editor, kFloat, v, CRecordRef::kMergeContinuous);
    EXPECT_EQ(Root()->GetFloat(kFloat), 4.0f);
    ASSERT_TRUE(Queue().Perform(0));
    EXPECT_EQ(Root()->GetFloat(kFloat), start);
    EXPECT_FALSE(Queue().CanUndo());
    ASSERT_TRUE(Queue().Perform(1));
    EXPECT_EQ(Root()->GetFloat(kFloat), 4.0f);
}

TEST_F(UndoTest, GesturesDoNotMergeAcrossFieldsOrAfterAStep) {
    Root().SetUInt(&editor, kUInt, 1, CRecordRef::kMergeContinuous);
    // An unchanged value writes nothing but moves the merge memory to another field...
    Root().SetInt(&editor, kInt, Root()->GetInt(kInt), CRecordRef::kMergeContinuous);
    // ...so this continuous edit must not extend the entry of the other field.
    Root().SetInt(&editor, kInt, 99, CRecordRef::kMergeContinuous);
    // Takes back 99 alone. Had it been merged into the kUInt entry, this one step would have
    // changed both fields.
    ASSERT_TRUE(Queue().Perform(0));
    EXPECT_EQ(Root()->GetInt(kInt), -5);
    EXPECT_EQ(Root()->GetUInt(kUInt), 1u);
    ASSERT_TRUE(Queue().Perform(0));
    EXPECT_EQ(Root()->GetUInt(kUInt), 0xFFFFFFF0u);

    // After an undo step the next continuous edit starts a new entry.
    Root().SetString(&editor, kLabel, LString("b"), CRecordRef::kMergeContinuous);
    ASSERT_TRUE(Queue().Perform(0));
    // "c" opens an entry although the edit before it was a continuous one of the same field,
    // because a step lies between them; "d" then joins "c".
    Root().SetString(&editor, kLabel, LString("c"), CRecordRef::kMergeContinuous);
    Root().SetString(&editor, kLabel, LString("d"), CRecordRef::kMergeContinuous);
    ASSERT_TRUE(Queue().Perform(0));
    EXPECT_STREQ(Root()->GetString(kLabel).CStr(), "root");
}

TEST_F(UndoTest, UnchangedValuesAndEditorsWithoutQueueWriteNothing) {
    Root().SetInt(&editor, kInt, Root()->GetInt(kInt));
    Root().SetString(&editor, kLabel, LString("root"));
    EXPECT_FALSE(Queue().CanUndo());

    LHandler orphan;  // no queue above it
    // The value changes all the same: a missing queue costs the history, not the edit.
    Root().SetInt(&orphan, kInt, 12);
    EXPECT_EQ(Root()->GetInt(kInt), 12);
    EXPECT_FALSE(Queue().CanUndo());
}

// A control that keeps sending NaN must not flood observers and the queue: NaN over NaN is no change.
TEST_F(UndoTest, NaNSetOverNaNIsNoChange) {
    int events = 0;
    // Kept in a variable because the observer is removed by the same pair of context and function
    // that added it.
    RecordObserverFunction* count = [](void* context, const SRecordEvent*) { ++*static_cast<int*>(context); };
    holder->AddObserver(&events, count);
    const float one = 1.0f;
    // A raw call, so the element exists without leaving an entry that would upset the CanUndo
    // check in the loop.
    EXPECT_TRUE(Root()->SetArrayRaw(kFloats, &one, 1));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<float()> get;
    } cases[] = {
        {"float field", [&] { Root().SetFloat(&editor, kFloat, nan); },
         [&] { return Root()->GetFloat(kFloat); }},
        {"float element", [&] { Root().SetArrayValue(&editor, kFloats, 0, nan); },
         [&] { return static_cast<const float*>(Root()->ArrayData(kFloats))[0]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float before = c.get();
        events = 0;
        // Only the first call changes the value. NaN compares unequal to itself, so a plain
        // comparison would see four changes and raise events to 4.
        for (int i = 0; i < 4; ++i) c.set();
        EXPECT_TRUE(std::isnan(c.get()));
        EXPECT_EQ(events, 1);
        ASSERT_TRUE(Queue().Perform(0));  // one step takes the value back
        EXPECT_EQ(c.get(), before);
        EXPECT_FALSE(Queue().CanUndo());
    }
    // Zeros of either sign still count as equal.
    Root().SetFloat(&editor, kFloat, 0.0f);
    events = 0;
    Root().SetFloat(&editor, kFloat, -0.0f);
    EXPECT_EQ(events, 0);
    EXPECT_FALSE(std::signbit(Root()->GetFloat(kFloat)));
    // The holder lives on until TearDown, while events ends with this test, so the observer has to
    // go first.
    holder->RemoveObserver(&events, count);
}

TEST_F(UndoTest, NewEditAfterUndoDropsRedo) {
    Root().SetInt(&editor, kInt, 1);
    Root().SetInt(&editor, kInt, 2);
    ASSERT_TRUE(Queue().Perform(0));
    EXPECT_TRUE(Queue().CanRedo());
    // An edit of another field is enough to drop the undone kInt entry. What remains is the edit
    // to 1 and this one, hence two more undo steps and a refusal.
    Root().SetUInt(&editor, kUInt, 5);
    EXPECT_FALSE(Queue().CanRedo());
    EXPECT_FALSE(Queue().Perform(1));
    ASSERT_TRUE(Queue().Perform(0));
    ASSERT_TRUE(Queue().Perform(0));
    EXPECT_EQ(Root()->GetInt(kInt), -5);
    EXPECT_FALSE(Queue().Perform(0));
}

TEST_F(UndoTest, StepsWriteNoEntriesOfTheirOwn) {
    // Observers that edit through the same editor while a step runs find the queue disabled.
    holder->AddObserver(this, [](void* self, const SRecordEvent* e) {
        // Steps report their changes with a null editor, which is how this observer tells them
        // from edits made by the test.
        auto* t = static_cast<UndoTest*>(self);
        if (e->kind == SRecordEvent::kValueChanged && e->field == kInt && !e->editor)
            t->Root().SetUInt(&t->editor, kUInt, t->Root()->GetUInt(kUInt) + 1);
    });
    // Brings the counter to 0 without logging, and the observer stays quiet because the field is
    // not kInt.
    Root().SetInt(nullptr, kUInt, 0);
    Root().SetInt(&editor, kInt, 3);  // observer bumps kUInt only for editor-less events
    const uint32_t bumps = Root()->GetUInt(kUInt);
    const uint64_t logEnd = Queue().Buffer().mEnd;
    ASSERT_TRUE(Queue().Perform(0));
    EXPECT_EQ(Root()->GetUInt(kUInt), bumps + 1);
    // The bump came through the editor, yet it left no entry. A logged one would show here as
    // something to undo, and it would have dropped the redo.
    EXPECT_FALSE(Queue().CanUndo());
    EXPECT_TRUE(Queue().CanRedo());
    EXPECT_EQ(Queue().Buffer().mEnd, logEnd);
    ASSERT_TRUE(Queue().Perform(1));
    EXPECT_EQ(Root()->GetInt(kInt), 3);
    EXPECT_EQ(Queue().Buffer().mEnd, logEnd);
}

TEST_F(UndoTest, SmallLogWrapsAndKeepsWhatStillUndoes) {
    // Small enough that 60 label edits do not fit, so new entries overwrite the oldest.
    MakeDocument(1024);
    std::vector<std::string> history{Root()->GetString(kLabel).CStr()};
    for (int i = 0; i < 60; ++i) {
        // Up to six plus signs vary the length, so that entries do not all take the same space in
        // the log.
        history.push_back("label number " + std::to_string(i) + std::string(size_t(i % 7), '+'));
        Root().SetString(&editor, kLabel, LString(history.back().c_str()));
    }
    const CUndoBuffer& b = Queue().Buffer();
    EXPECT_GT(b.mWrap, 0u);

    // Everything kept undoes in order, back to some value of the history; older ones are gone.
    int steps = 0;
    while (Queue().Perform(0)) {
        ++steps;
        // The history has 61 values with "root" at index 0. After the first undo the index is 61 -
        // 1 - 1 = 59, the value before the last edit.
        ASSERT_EQ(Root()->GetString(kLabel).CStr(), history[history.size() - 1 - size_t(steps)]) << steps;
    }
    EXPECT_GT(steps, 5);
    EXPECT_LT(steps, 60);
    int redone = 0;
    while (Queue().Perform(1)) ++redone;
    EXPECT_EQ(redone, steps);
    EXPECT_EQ(Root()->GetString(kLabel).CStr(), history.back());

    // Undo across the wrap point, then edit: the log keeps working.
    for (int i = 0; i < steps / 2; ++i) ASSERT_TRUE(Queue().Perform(0));
    Root().SetString(&editor, kLabel, LString("after wrap"));
    EXPECT_FALSE(Queue().CanRedo());
    for (int i = 0; i < 80; ++i) Root().SetInt(&editor, kInt, i);
    const int kept = UndoAll();
    // Each of the 80 edits changes the value and so writes an entry, but the small log can hold
    // only the latest of them.
    EXPECT_GT(kept, 5);
    EXPECT_LT(kept, 80);
}

TEST_F(UndoTest, MenuTextsComeFromTheStringList) {
    const plat::ResFileRef ref = plat::OpenResFile(ORBILUME_RESOURCE_FILE);
    ASSERT_GT(ref, 0);
    ResourceFileProvider provider(ref);
    ResourceProviderChain chain;
    chain.Add(&provider);
    ResourceProviderChain::SetGlobal(&chain);
    MakeDocument(0x10000);
    // The queue fetches its texts while it is being made, so the chain can be withdrawn again
    // before they are used.
    ResourceProviderChain::SetGlobal(nullptr);

    EXPECT_STREQ(Queue().UndoText().CStr(), "");
    Root().SetInt(&editor, kInt, 1);
    // An entry without a name gives the plain word, and having nothing to undo or redo gives an
    // empty text.
    EXPECT_STREQ(Queue().UndoText().CStr(), "Undo");
    EXPECT_STREQ(Queue().RedoText().CStr(), "");

    // BeginGroup returns a handle that EndGroup needs. The two label edits between them become one
    // entry, so one step goes from "ty" straight back to "root".
    void* group = CRecordUndo::BeginGroup(&editor, LString("Typing"));
    Root().SetString(&editor, kLabel, LString("t"));
    Root().SetString(&editor, kLabel, LString("ty"));
    CRecordUndo::EndGroup(group);
    EXPECT_STREQ(Queue().UndoText().CStr(), "Undo Typing");
    ASSERT_TRUE(Queue().Perform(0));
    EXPECT_STREQ(Root()->GetString(kLabel).CStr(), "root");
    EXPECT_STREQ(Queue().UndoText().CStr(), "Undo");
    EXPECT_STREQ(Queue().RedoText().CStr(), "Redo Typing");
    EXPECT_TRUE(Queue().HandleCommand(LStdCmd_Redo));
    EXPECT_STREQ(Root()->GetString(kLabel).CStr(), "ty");
    plat::CloseResFile(ref);
}

TEST_F(UndoTest, ClearHistoryEmptiesTheQueue) {
    Root().SetInt(&editor, kInt, 1);
    // The queue is found through the editor, as for an edit. Only the history goes; the value 1
    // stays and is what the next undo returns to.
    CUndoStrm::ClearHistory(&editor);
    EXPECT_FALSE(Queue().CanUndo());
    Root().SetInt(&editor, kInt, 2);
    ASSERT_TRUE(Queue().Perform(0));
    EXPECT_EQ(Root()->GetInt(kInt), 1);
}

// Resources with the "CUNDOQ" texts for the document made while it lives.
class UndoTexts {
public:
    UndoTexts() : fRef(plat::OpenResFile(ORBILUME_RESOURCE_FILE)), fProvider(fRef) {
        fChain.Add(&fProvider);
        ResourceProviderChain::SetGlobal(&fChain);
    }
    ~UndoTexts() {
        // The chain is withdrawn before the file closes, so that no lookup reaches a provider
        // whose file is gone.
        ResourceProviderChain::SetGlobal(nullptr);
        plat::CloseResFile(fRef);
    }
    bool Ok() const { return fRef > 0; }

private:
    // Members are initialised in the order of declaration, and the provider is built from the file
    // reference, so fRef has to stay first.
    plat::ResFileRef fRef;
    ResourceFileProvider fProvider;
    ResourceProviderChain fChain;
};

// The Edit menu's Undo and Redo items on a bar of their own.
struct EditBar {
    EditBar() {
        auto* menu = new LMenu(&bar, LString("EDIT"));
        bar.AppendMenu(menu);
        undo = Add(menu, "LStdCmd_Undo", "Undo");
        redo = Add(menu, "LStdCmd_Redo", "Redo");
    }
    static LMenuItem* Add(LMenu* menu, const char* command, const char* text) {
        auto* item = new LMenuItem(menu);
        item->SetCommand(command);
        item->SetTexts(LString(text));
        menu->AppendItem(item);
        return item;
    }
    // "text | text" after the readiness pass reached the handler; "-" for a disabled item.
    std::string Ready(LHandler* target) {
        // Clears what an earlier pass enabled, so an item shows as enabled only if a handler
        // enabled it in this pass.
        bar.ResetItemStates();
        LHandler::Dispatch(LMessage(LMenuBar_Ready, &bar, target));
        auto text = [](LMenuItem* i) { return i->IsEnabled() ? std::string(i->Text().CStr()) : "-"; };
        return text(undo) + " | " + text(redo);
    }
    LMenuBar bar{nullptr};
    LMenuItem* undo;
    LMenuItem* redo;
};

// The queue answers the menu itself: readiness (passed on, so the owner adds its commands) enables
// the items with the entries' names, and choosing them performs the steps.
TEST_F(UndoTest, TheQueueEnablesNamesAndPerformsTheMenuItems) {
    UndoTexts texts;
    ASSERT_TRUE(texts.Ok());
    MakeDocument(0x10000);
    EditBar edit;
    EXPECT_EQ(edit.Ready(&editor), "- | -");
    {
        // The name counts when the entry is opened, so the scope has to surround the edit; it may
        // end before the menu is asked.
        CRecordUndo::Named name("Label Change");
        Root().SetString(&editor, kLabel, LString("x"));
    }
    EXPECT_EQ(edit.Ready(&editor), "Undo Label Change | -");
    // The readiness pass goes on to the owner's upper handler.
    EXPECT_FALSE(doc->Handle(LMessage(LMenuBar_Ready, &edit.bar, doc.get())).IsEmpty());

    // Calls the document directly to see its answer: an empty message means that the queue took
    // the choice.
    EXPECT_TRUE(doc->Handle(LMessage(LMenuItem_Selected, edit.undo, doc.get())).IsEmpty());
    EXPECT_STREQ(Root()->GetString(kLabel).CStr(), "root");
    EXPECT_EQ(edit.Ready(&editor), "- | Redo Label Change");
    // Nothing left to undo: the choice is not taken.
    EXPECT_FALSE(doc->Handle(LMessage(LMenuItem_Selected, edit.undo, doc.get())).IsEmpty());
    // Starts at the editor this time, so the choice has to travel up to the document before the
    // queue sees it.
    LHandler::Dispatch(LMessage(LMenuItem_Selected, edit.redo, &editor));
    EXPECT_STREQ(Root()->GetString(kLabel).CStr(), "x");
    EXPECT_EQ(edit.Ready(&editor), "Undo Label Change | -");
}

// A name covers the entries opened while it lives: the outer one wins over names inside it, a
// continued entry keeps its name, and an entry that could not be continued takes the new one.
TEST_F(UndoTest, NamedScopesNameTopLevelEntriesAndGroups) {
    UndoTexts texts;
    ASSERT_TRUE(texts.Ok());
    MakeDocument(0x10000);
    EditBar edit;
    {
        CRecordUndo::Named outer("Delete");
        // The group is given no name and takes "Delete" from the scope around it. The inner scope
        // names neither the group nor an entry of its own.
        void* group = CRecordUndo::BeginGroup(&editor);
        {
            CRecordUndo::Named inner("Inner");
            Root().SetInt(&editor, kInt, 7);
        }
        Root().SetString(&editor, kLabel, LString("gone"));
        CRecordUndo::EndGroup(group);
    }
    EXPECT_EQ(edit.Ready(&editor), "Undo Delete | -");
    for (const char* v : {"t", "ty", "typ"}) {
        CRecordUndo::Named name("Typing");
        // "t" cannot continue the closed group and opens an entry; "ty" and "typ" join it, so the
        // three scopes yield one name.
        Root().SetString(&editor, kLabel, LString(v), CRecordRef::kMergeContinuous);
    }
    EXPECT_EQ(edit.Ready(&editor), "Undo Typing | -");
    {
        // Continuous, but of another field: a new entry with its own name.
        CRecordUndo::Named name("Number");
        Root().SetInt(&editor, kInt, 8, CRecordRef::kMergeContinuous);
    }
    EXPECT_EQ(edit.Ready(&editor), "Undo Number | -");
    Root().SetUInt(&editor, kUInt, 3);
    EXPECT_EQ(edit.Ready(&editor), "Undo | -") << "no scope: the plain text";
    // The group, the typing, the number and the unnamed edit make four entries.
    EXPECT_EQ(UndoAll(), 4);
    EXPECT_EQ(Root()->GetInt(kInt), -5);
    EXPECT_STREQ(Root()->GetString(kLabel).CStr(), "root");
}

// Edits of several records' fields (strings among them) as one entry per gesture: continuing
// keeps each field's first old value and adds new fields; a new gesture is a step of its own.
TEST_F(UndoTest, MultiEditGesturesAreOneStepOverSeveralRecords) {
    // Plain pointers into the tree. They stay good because this test changes field values only and
    // removes no kid.
    CRecord* k0 = Root()->GetElement(kKids, 0);
    CRecord* k1 = Root()->GetElement(kKids, 1);
    const std::string start = Tree();
    // Each call edits the label of the first kid and the float of the root, and with both also the
    // label of the second kid.
    auto step = [&](const char* text, float f, bool both, int merge) {
        std::vector<recordedit::Item> items{recordedit::String(CRecordRef(&k0), kLLabel, LString(text)),
                                            recordedit::Float(Root(), kFloat, f)};
        if (both) items.push_back(recordedit::String(CRecordRef(&k1), kLLabel, LString(text)));
        recordedit::Apply(&editor, holder.get(), items, merge);
    };
    step("a", 1.0f, false, recordedit::kNew);
    // The second kid joins here, in the middle of the gesture, so its old label has to be stored
    // now for the undo to reach the start.
    step("b", 2.0f, true, recordedit::kContinue);
    step("c", 3.0f, true, recordedit::kContinue);
    const std::string first = Tree();
    EXPECT_EQ(Label(k1), "c");
    step("d", 4.0f, true, recordedit::kNew);
    step("e", 5.0f, true, recordedit::kContinue);

    // Takes back "d" and "e" together and must stop at "c", where the first gesture ended.
    ASSERT_TRUE(Queue().Perform(0));
    EXPECT_EQ(Tree(), first);
    ASSERT_TRUE(Queue().Perform(0));
    EXPECT_EQ(Tree(), start);
    EXPECT_FALSE(Queue().CanUndo());
    ASSERT_TRUE(Queue().Perform(1));
    EXPECT_EQ(Tree(), first);
    // Without an editor the values change and nothing is written.
    recordedit::Apply(nullptr, holder.get(), {recordedit::String(CRecordRef(&k0), kLLabel, LString("z"))},
                      recordedit::kNew);
    EXPECT_EQ(Label(k0), "z");
    // A logged edit would have dropped the redo side, so its survival shows that nothing was
    // written.
    EXPECT_TRUE(Queue().CanRedo());
}

// What observers fill into a record as it is inserted (an engine adding the inputs of a new unit)
// belongs to the insert's entry: a redo brings back the record as it was, not a second filling.
TEST_F(UndoTest, AnInsertsEntryHoldsWhatObserversFilledIn) {
    // Counts its fillings and writes the count into the new kid, so a second filling would show as
    // a different number.
    struct Filler {
        int fills = 0;
        static void Observe(void* self, const SRecordEvent* e) {
            auto* f = static_cast<Filler*>(self);
            if (e->kind != SRecordEvent::kInserted || e->field != kKids || e->editor == nullptr) return;
            // Only what is missing, with a value that differs each time, as fresh unit ids do.
            CRecord* kid = e->record->GetElement(kKids, uint32_t(e->index1));
            // -2 is what a new leaf holds in kLInt. The null editor keeps this change from
            // becoming an entry of its own.
            if (kid->GetInt(kLInt) == -2) (void)CRecordRef(&kid).SetInt(nullptr, kLInt, ++f->fills);
        }
    } filler;
    ASSERT_TRUE(holder->AddObserver(&filler, &Filler::Observe));
    ASSERT_TRUE(Root().InsertRecord(&editor, kKids, 1, NewLeaf("new")));
    const std::string inserted = Tree();
    // The first filling wrote 1. After undo and redo the dump must still show that 1, neither -2
    // nor 2.
    ASSERT_EQ(Root()->GetElement(kKids, 1)->GetInt(kLInt), 1);
    ASSERT_TRUE(Queue().Perform(0));
    ASSERT_TRUE(Queue().Perform(1));
    EXPECT_EQ(Tree(), inserted);
    EXPECT_FALSE(Queue().CanRedo());
    // The filler ends with this test while the holder lives on to TearDown, so it must not stay
    // registered.
    holder->RemoveObserver(&filler, &Filler::Observe);
}

}  // namespace
