/*
 * Checks a list of callback entries, each a context and a function, that may be changed while it
 * is being walked. Most tests register Record with a Slot as context, so the ids in log show the
 * order of the calls, and a slot's action can remove, add or start another walk from inside one.
 * The later tests cover LCallbackConnection, which ends its entry when it is disconnected,
 * replaced or destroyed, either directly in the list or through an owner's own method.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Lib3/LSources/CoreData/LCallbackList.h"

namespace {

// Each entry's context is a Slot; calling it records its id and runs its optional action.
struct Slot {
    int id = 0;
    std::vector<int>* log = nullptr;
    std::function<int()> action;
};

int Record(void* context, int selector, void* argument) {
    auto* slot = static_cast<Slot*>(context);
    EXPECT_EQ(selector, 1);
    slot->log->push_back(slot->id);
    if (argument) ++*static_cast<int*>(argument);
    // A non-zero answer ends the walk; a slot without an action answers 0 and lets it go on.
    return slot->action ? slot->action() : 0;
}

class CallbackListTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 8; ++i) {
            slots[i].id = i;
            slots[i].log = &log;
        }
    }
    void AddSlots(int n) {
        // A failed assertion leaves AddSlots but not the test that called it.
        for (int i = 0; i < n; ++i) ASSERT_TRUE(list.Add(&slots[i], &Record));
    }
    LCallbackList::Entry EntryOf(int i) { return LCallbackList::Entry::Of(&slots[i], &Record); }

    Slot slots[8];
    std::vector<int> log;
    LCallbackList list;
};

TEST_F(CallbackListTest, CallsInOrderUntilOneAnswers) {
    AddSlots(4);
    int calls = 0;
    EXPECT_FALSE(list.Call(&calls));
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3}));
    // Record adds one to the argument for each entry, so four entries give 4.
    EXPECT_EQ(calls, 4);

    log.clear();
    slots[1].action = [] { return 1; };
    // Slot 1 answers 1, so slots 2 and 3 are not called and Call reports true.
    EXPECT_TRUE(list.Call(nullptr));
    EXPECT_EQ(log, (std::vector<int>{0, 1}));
}

TEST_F(CallbackListTest, AddIgnoresDuplicatesAndNullFunctions) {
    EXPECT_TRUE(list.Add(&slots[0], &Record));
    EXPECT_FALSE(list.Add(&slots[0], &Record));
    EXPECT_FALSE(list.Add(LCallbackList::Entry{&slots[1], nullptr}));
    EXPECT_TRUE(list.Add(&slots[1], &Record));
    EXPECT_EQ(list.Count(), 2u);

    EXPECT_TRUE(list.Remove(EntryOf(0)));
    EXPECT_FALSE(list.Remove(EntryOf(0)));
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], EntryOf(1));
}

TEST_F(CallbackListTest, RemovalDuringCallNeitherSkipsNorRepeats) {
    // When entry 2 removes itself, entry 3 moves into its place. The walk has to step back by one,
    // or 3 would be skipped; removing a later entry must leave the position alone.
    struct Case {
        const char* name;
        int trigger;  // the entry whose call removes
        int victim;
        std::vector<int> expected;
    } cases[] = {
        {"itself", 2, 2, {0, 1, 2, 3, 4}},       {"itself, first", 0, 0, {0, 1, 2, 3, 4}},
        {"itself, last", 4, 4, {0, 1, 2, 3, 4}}, {"an earlier one", 3, 0, {0, 1, 2, 3, 4}},
        {"the next one", 1, 2, {0, 1, 3, 4}},    {"a later one", 1, 4, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LCallbackList fresh;
        log.clear();
        for (int i = 0; i < 5; ++i) {
            // Actions from the previous case refer to a list that is gone, so they are cleared
            // before the new one is filled.
            slots[i].action = nullptr;
            fresh.Add(&slots[i], &Record);
        }
        slots[c.trigger].action = [&fresh, this, &c] {
            EXPECT_TRUE(fresh.Remove(EntryOf(c.victim)));
            return 0;
        };
        EXPECT_FALSE(fresh.Call(nullptr));
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(fresh.Count(), 4u);
    }
}

TEST_F(CallbackListTest, AddDuringCallIsReachedByTheRunningCall) {
    AddSlots(3);
    // The list goes from 0, 1, 2 to 0, 1, 2, 5 and then to 0, 2, 5 while entry 1 is being called,
    // and the walk carries on with 2 and 5.
    slots[1].action = [this] {
        list.Add(&slots[5], &Record);
        list.Remove(EntryOf(1));
        return 0;
    };
    EXPECT_FALSE(list.Call(nullptr));
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 5}));
}

TEST_F(CallbackListTest, EveryLiveIteratorStepsBackPastARemoval) {
    AddSlots(5);
    LCallbackList::Entry e;
    LCallbackList::Iterator ahead(list);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ahead.Next(e));  // next is 3
    {
        LCallbackList::Iterator behind(list);
        ASSERT_TRUE(behind.Next(e));  // next is 1
        // Entry 2 lies before the next position of ahead, which steps back from 3 to 2 and still
        // finds entry 3. The next position of behind is 1 and stays.
        list.Remove(EntryOf(2));
        ASSERT_TRUE(behind.Next(e));
        EXPECT_EQ(e, EntryOf(1));
        ASSERT_TRUE(behind.Next(e));
        EXPECT_EQ(e, EntryOf(3));
    }
    // The destroyed iterator left the list: later removals must not touch it.
    list.Remove(EntryOf(0));
    // Removing entry 0 moved ahead back again, from 2 to 1, where entry 3 now stands.
    ASSERT_TRUE(ahead.Next(e));
    EXPECT_EQ(e, EntryOf(3));
    ASSERT_TRUE(ahead.Next(e));
    EXPECT_EQ(e, EntryOf(4));
    EXPECT_FALSE(ahead.Next(e));
}

TEST_F(CallbackListTest, NestedCallsShareTheListSafely) {
    AddSlots(4);
    bool nested = false;
    slots[1].action = [&] {
        if (!nested) {
            nested = true;
            list.Call(nullptr);  // walks 0, 1, then removes 0 from inside the inner walk
        } else {
            list.Remove(EntryOf(0));
        }
        return 0;
    };
    EXPECT_FALSE(list.Call(nullptr));
    // The outer walk calls 0 and 1, the inner one 0, 1, 2 and 3, and the outer one then finishes
    // with 2 and 3. Removing 0 moved both walks back, so neither skipped 2.
    EXPECT_EQ(log, (std::vector<int>{0, 1, 0, 1, 2, 3, 2, 3}));
}

TEST_F(CallbackListTest, CallbackMayDestroyTheList) {
    auto* owned = new LCallbackList;
    owned->Add(&slots[0], &Record);
    owned->Add(&slots[1], &Record);
    owned->Add(&slots[2], &Record);
    // The action lives in the slot, not in the list, so it survives the delete. The walk must then
    // stop without touching the list: slot 2 is not called.
    slots[1].action = [owned] {
        delete owned;
        return 0;
    };
    EXPECT_FALSE(owned->Call(nullptr));
    EXPECT_EQ(log, (std::vector<int>{0, 1}));
}

// Observers with their own signature walk the list with an iterator.
void Observe(void* context, const int* event) {
    *static_cast<int*>(context) += *event;
}

TEST_F(CallbackListTest, EntriesOfOtherSignaturesRoundTrip) {
    int a = 0, b = 0;
    list.Add(&a, &Observe);
    list.Add(&b, &Observe);
    const int event = 5;
    LCallbackList::Iterator it(list);
    LCallbackList::Entry e;
    while (it.Next(e)) e.As<void(void*, const int*)>()(e.context, &event);
    EXPECT_EQ(a + b, 10);
    // Two 8-byte pointers, the context and the function, with nothing besides.
    static_assert(sizeof(LCallbackList::Entry) == 16);
}

}  // namespace

TEST_F(CallbackListTest, ConnectionHoldsItsEntryForItsScope) {
    {
        LCallbackConnection first(list, &slots[0], &Record);
        LCallbackConnection second(list, &slots[1], &Record);
        EXPECT_TRUE(first.IsConnected());
        EXPECT_EQ(list.Count(), 2u);
        second.Disconnect();
        // A second Disconnect does nothing: the count stays at 1, which is the entry of first.
        second.Disconnect();
        EXPECT_FALSE(second.IsConnected());
        EXPECT_EQ(list.Count(), 1u);
    }
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(CallbackListTest, ConnectionMovesWithoutEndingAndKeepsWhatItDidNotAdd) {
    ASSERT_TRUE(list.Add(&slots[0], &Record));
    {
        // The entry was there before: the connection does not own it.
        LCallbackConnection duplicate(list, &slots[0], &Record);
        EXPECT_FALSE(duplicate.IsConnected());
    }
    EXPECT_EQ(list.Count(), 1u);

    LCallbackConnection held;
    {
        LCallbackConnection made(list, &slots[1], &Record);
        // The entry passes to held, so the end of made leaves it in the list.
        held = std::move(made);
    }
    EXPECT_TRUE(held.IsConnected());
    EXPECT_EQ(list.Count(), 2u);
    // The new entry is added before the old one ends: 0, 1 becomes 0, 1, 2 and then 0, 2.
    held = LCallbackConnection(list, &slots[2], &Record);  // ends slot 1's entry
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[1], EntryOf(2));

    // Removed while the list is walked: the walk goes on past it.
    slots[0].action = [&] {
        // held owns slot 2's entry, which is next in the walk; it is gone before its turn, so the
        // log holds 0 alone.
        held.Disconnect();
        return 0;
    };
    (void)list.Call(nullptr);
    EXPECT_EQ(log, (std::vector<int>{0}));
    EXPECT_EQ(list.Count(), 1u);
}

namespace {

// An owner that keeps its own books on removal, as a locked list does.
class GuardedOwner {
public:
    LCallbackConnection Connect(const LCallbackList::Entry& entry) {
        // A duplicate gets an empty connection, so it cannot end an entry that someone else added.
        return list.Add(entry) ? LCallbackConnection::Adopt<&GuardedOwner::End>(*this, entry)
                               : LCallbackConnection();
    }
    LCallbackList list;
    std::vector<LCallbackList::Entry> ended;

private:
    bool End(const LCallbackList::Entry& entry) {
        ended.push_back(entry);
        return list.Remove(entry);
    }
};

}  // namespace

TEST_F(CallbackListTest, AdoptedConnectionEndsThroughItsOwnerOnce) {
    GuardedOwner owner;
    // Declared after owner and so destroyed first, since an adopted connection calls back into its
    // owner.
    LCallbackConnection held;
    {
        LCallbackConnection made = owner.Connect(EntryOf(0));
        LCallbackConnection again = owner.Connect(EntryOf(0));  // already there: not this one's
        EXPECT_FALSE(again.IsConnected());
        held = std::move(made);
    }
    // Neither the moved-from connection nor the duplicate called End when they went out of scope.
    EXPECT_TRUE(owner.ended.empty());
    EXPECT_EQ(owner.list.Count(), 1u);
    held = owner.Connect(EntryOf(1));  // ends entry 0 through the owner
    held.Disconnect();
    held.Disconnect();
    // Each entry was ended once, in this order; the repeated Disconnect did not reach the owner.
    EXPECT_EQ(owner.ended, (std::vector<LCallbackList::Entry>{EntryOf(0), EntryOf(1)}));
    EXPECT_TRUE(owner.list.IsEmpty());
}
