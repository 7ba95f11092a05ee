/*
 * Tests a registry that lets several callbacks share one system hot key. A listener is the pair of
 * context and function; the first for a key registers it with the platform and the last to go
 * unregisters it, while one press handler serves the whole registry for as long as it has entries.
 * Presses are simulated through the headless backend, and the callbacks write to a shared
 * recorder, so the tests can compare who was called, in which order and with which key.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Lib3/LSources/Mac/HotKeyRegistry.h"
#include "tests/support/fakes/HeadlessScreens.h"

namespace {

// Index 4 in the table of function key codes tested below, as the index starts at 0 for F1.
constexpr uint32_t kF5 = 96;
constexpr uint32_t kFn = 0x20000;

struct Call {
    int who;
    uint32_t keyCode;
    uint32_t modifiers;
};

struct Recorder {
    std::vector<Call> calls;
};

// Passed as the context pointer. Both contexts share one recorder and differ in who, so the order
// of calls can be read from a single list.
struct Context {
    Recorder* rec;
    int who;
};

void Record(void* context, uint32_t keyCode, uint32_t modifiers) {
    auto* c = static_cast<Context*>(context);
    c->rec->calls.push_back({c->who, keyCode, modifiers});
}

class HotKeyRegistryTest : public ::testing::Test {
protected:
    plat::headless::HeadlessHotKeys& Keys() { return screens.Backend().HotKeyService(); }

    testsupport::HeadlessScreens screens;
    Recorder rec;
    Context a{&rec, 1};
    Context b{&rec, 2};
};

TEST_F(HotKeyRegistryTest, FunctionKeyTable) {
    const uint32_t codes[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(KeyCodeForFunctionKey(i), int32_t(codes[i])) << i;
        EXPECT_EQ(FunctionKeyForKeyCode(codes[i]), i) << i;
    }
    // Indexes run from 0 to 11, and -1 is the answer for anything outside, as it is for a key code
    // that is no function key in the table.
    EXPECT_EQ(KeyCodeForFunctionKey(12), -1);
    EXPECT_EQ(KeyCodeForFunctionKey(-1), -1);
    EXPECT_EQ(FunctionKeyForKeyCode(122), 0);
    EXPECT_EQ(FunctionKeyForKeyCode(0), -1);
    EXPECT_EQ(FunctionKeyForKeyCode(123), -1);
}

TEST_F(HotKeyRegistryTest, TwoCallbacksOneRegistrationBothCalled) {
    HotKeyRegistry registry;
    ASSERT_TRUE(registry.Register(kF5, kFn, &a, &Record));
    ASSERT_TRUE(registry.Register(kF5, kFn, &b, &Record));
    // The same function with another context counts as a new listener, as a and b show, but an
    // identical pair is refused, as is a null function.
    EXPECT_FALSE(registry.Register(kF5, kFn, &b, &Record));  // the same pair again
    EXPECT_FALSE(registry.Register(kF5, kFn, &b, nullptr));
    // The second listener joins the existing entry, so the platform was asked once.
    EXPECT_EQ(Keys().RegisterCalls(), 1u);
    EXPECT_EQ(Keys().Registrations().size(), 1u);
    EXPECT_EQ(registry.EntryCount(), 1u);
    EXPECT_TRUE(registry.HasPressHandler());

    EXPECT_TRUE(Keys().PressHotKey(kF5, kFn));
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].who, 1);
    EXPECT_EQ(rec.calls[1].who, 2);
    for (const Call& c : rec.calls) {
        EXPECT_EQ(c.keyCode, kF5);
        EXPECT_EQ(c.modifiers, kFn);
    }
    registry.Unregister(kF5, kFn, &a, &Record);
    registry.Unregister(kF5, kFn, &b, &Record);
}

TEST_F(HotKeyRegistryTest, LastCallbackUnregistersLastKeyRemovesHandler) {
    HotKeyRegistry registry;
    ASSERT_TRUE(registry.Register(kF5, kFn, &a, &Record));
    ASSERT_TRUE(registry.Register(kF5, kFn, &b, &Record));
    ASSERT_TRUE(registry.Register(122, kFn, &a, &Record));
    EXPECT_EQ(Keys().Registrations().size(), 2u);
    // Two keys are registered, yet the press handler is installed once for both.
    EXPECT_EQ(Keys().PressHandlerCount(), 1u);

    registry.Unregister(kF5, kFn, &a, &Record);
    EXPECT_EQ(Keys().Registrations().size(), 2u);  // b still listens
    registry.Unregister(kF5, kFn, &b, &Record);
    EXPECT_EQ(Keys().Registrations().size(), 1u);
    // With both listeners gone the key is no longer known to the platform, but the handler stays
    // because key 122 is still registered.
    EXPECT_FALSE(Keys().PressHotKey(kF5, kFn));
    EXPECT_TRUE(registry.HasPressHandler());

    registry.Unregister(122, kFn, &a, &Record);
    EXPECT_TRUE(Keys().Registrations().empty());
    EXPECT_EQ(registry.EntryCount(), 0u);
    EXPECT_FALSE(registry.HasPressHandler());
    EXPECT_EQ(Keys().PressHandlerCount(), 0u);
}

TEST_F(HotKeyRegistryTest, UnregisterAllTakesThePairFromEveryKey) {
    HotKeyRegistry registry;
    ASSERT_TRUE(registry.Register(kF5, 0, &a, &Record));
    ASSERT_TRUE(registry.Register(97, 0, &a, &Record));
    ASSERT_TRUE(registry.Register(97, 0, &b, &Record));
    // The last argument asks for removal from each key, so the key code and modifiers are passed
    // as 0 and do not select anything. Key 96 loses its one listener and disappears; key 97 keeps
    // b.
    registry.Unregister(0, 0, &a, &Record, true);
    EXPECT_EQ(registry.EntryCount(), 1u);
    EXPECT_TRUE(Keys().PressHotKey(97, 0));
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].who, 2);
    registry.Unregister(0, 0, &b, &Record, true);
    EXPECT_FALSE(registry.HasPressHandler());
}

TEST_F(HotKeyRegistryTest, ARefusalLeavesNothing) {
    HotKeyRegistry registry;
    // The platform turns the key down, so the registry must undo whatever it set up for it. A
    // left-over entry would make the next try join a key that was never registered.
    Keys().RefuseNextRegistration();
    EXPECT_FALSE(registry.Register(kF5, 0, &a, &Record));
    EXPECT_EQ(registry.EntryCount(), 0u);
    EXPECT_FALSE(registry.HasPressHandler());
    EXPECT_TRUE(Keys().Registrations().empty());
    EXPECT_EQ(Keys().PressHandlerCount(), 0u);
    // The next try is a new registration.
    EXPECT_TRUE(registry.Register(kF5, 0, &a, &Record));
    registry.Unregister(kF5, 0, &a, &Record);
}

TEST_F(HotKeyRegistryTest, PressesOfOtherSignaturesOrUnknownIdsAreIgnored) {
    HotKeyRegistry registry;
    ASSERT_TRUE(registry.Register(kF5, 0, &a, &Record));
    const plat::HotKeyID id = Keys().Registrations()[0].id;
    EXPECT_EQ(id.signature, HotKeyRegistry::AppSignature());
    // The first press has a foreign signature and the second an id that was not handed out. Both
    // parts must match before a callback runs; the unchanged id then gets through.
    Keys().PressID({id.signature + 1, id.id});
    Keys().PressID({id.signature, id.id + 1000});
    EXPECT_TRUE(rec.calls.empty());
    Keys().PressID(id);
    EXPECT_EQ(rec.calls.size(), 1u);
    registry.Unregister(kF5, 0, &a, &Record);
}

TEST_F(HotKeyRegistryTest, IdsStayUniqueAcrossRegistrations) {
    HotKeyRegistry registry;
    ASSERT_TRUE(registry.Register(kF5, 0, &a, &Record));
    ASSERT_TRUE(registry.Register(97, 0, &a, &Record));
    // Removing a key before adding another catches ids taken from the number of entries: with ids
    // 1 and 2 given out and one removed, the next would be 2 again and clash with key 97.
    registry.Unregister(kF5, 0, &a, &Record);
    ASSERT_TRUE(registry.Register(98, 0, &a, &Record));
    ASSERT_EQ(Keys().Registrations().size(), 2u);
    EXPECT_NE(Keys().Registrations()[0].id.id, Keys().Registrations()[1].id.id);
    registry.Unregister(0, 0, &a, &Record, true);
}

// A callback that removes its key's last callbacks deletes the entry during the press; the other
// callbacks of the press still get the key code and modifiers (under ASan: no read of the entry).
struct SelfRemover {
    HotKeyRegistry* registry;
    Recorder* rec;
    Context* other;
};

// Records itself as 0, then removes its own pair and the other one. The second removal empties the
// key, so its entry is deleted while the press is still being delivered.
void RemoveAll(void* context, uint32_t keyCode, uint32_t modifiers) {
    auto* s = static_cast<SelfRemover*>(context);
    s->rec->calls.push_back({0, keyCode, modifiers});
    s->registry->Unregister(keyCode, modifiers, s, &RemoveAll);
    s->registry->Unregister(keyCode, modifiers, s->other, &Record);
}

TEST_F(HotKeyRegistryTest, ACallbackRemovingTheLastCallbacksLeavesTheRestOfThePressSound) {
    HotKeyRegistry registry;
    SelfRemover remover{&registry, &rec, &b};
    ASSERT_TRUE(registry.Register(kF5, kFn, &remover, &RemoveAll));
    ASSERT_TRUE(registry.Register(kF5, kFn, &b, &Record));
    EXPECT_TRUE(Keys().PressHotKey(kF5, kFn));
    // The other callback is still called although it was removed during the press, so the list of
    // callbacks, key code and modifiers must be held apart from the entry.
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[1].who, 2);
    EXPECT_EQ(rec.calls[1].keyCode, kF5);
    EXPECT_EQ(rec.calls[1].modifiers, kFn);
    EXPECT_EQ(registry.EntryCount(), 0u);
    EXPECT_FALSE(registry.HasPressHandler());
    EXPECT_TRUE(Keys().Registrations().empty());
}

TEST_F(HotKeyRegistryTest, TheRegistryGoingAwayUnregistersEverything) {
    {
        HotKeyRegistry registry;
        ASSERT_TRUE(registry.Register(kF5, 0, &a, &Record));
        ASSERT_TRUE(registry.Register(97, 0, &a, &Record));
    }
    EXPECT_TRUE(Keys().Registrations().empty());
    EXPECT_EQ(Keys().PressHandlerCount(), 0u);
}

TEST_F(HotKeyRegistryTest, WithoutHotKeysNothingRegisters) {
    plat::Backend* previous = plat::CurrentBackend();
    plat::SetBackend(nullptr);
    HotKeyRegistry registry;
    // EXPECT is used and not ASSERT, which would return at once on failure and skip restoring the
    // backend that the fixture and later tests rely on.
    EXPECT_FALSE(registry.Register(kF5, 0, &a, &Record));
    EXPECT_EQ(registry.EntryCount(), 0u);
    plat::SetBackend(previous);
}

}  // namespace
