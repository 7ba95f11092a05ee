// Values between the runtime and plug-ins: structures nested deeper than the bound are cut off
// (the converter's recursion is bounded whatever a plug-in hands over).
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "Platform/Composer/PlugInInterface.h"
#include "Platform/Composer/PlugInNodeClass.h"

namespace {

using plat::PlugInStructure;
using plat::PlugInValue;
using plat::Value;
using plat::ValueKind;

// Structures nested depth times around a number, as arrays or as dictionaries.
PlugInValue DeepPlugInValue(size_t depth, bool arrays) {
    PlugInValue v = PlugInValue::Number(7);
    for (size_t i = 0; i < depth; ++i) {
        PlugInStructure s;
        if (arrays)
            s.Append(std::move(v));
        else
            s.Set("k", std::move(v));
        v = PlugInValue::Structure(std::move(s));
    }
    return v;
}

Value DeepValue(size_t depth) {
    Value v(7.0);
    for (size_t i = 0; i < depth; ++i) v = Value(plat::ValueArray{std::move(v)});
    return v;
}

// Structure levels of a converted value, and whether the innermost holds the number.
size_t Levels(const Value& v, bool& number) {
    size_t levels = 0;
    const Value* at = &v;
    while (at->Kind() == ValueKind::Array || at->Kind() == ValueKind::Dictionary) {
        ++levels;
        if (at->Kind() == ValueKind::Array) {
            if (at->ArrayValue().empty()) break;
            at = &at->ArrayValue()[0];
        } else {
            const Value* next = at->DictionaryValue().Find("k");
            if (!next) break;
            at = next;
        }
    }
    number = at->Kind() == ValueKind::Number;
    return levels;
}

size_t Levels(const PlugInValue& v, bool& number) {
    size_t levels = 0;
    const PlugInValue* at = &v;
    while (const PlugInStructure* s = at->StructureValue()) {
        ++levels;
        if (s->Count() == 0) break;
        at = &s->ValueAt(0);
    }
    number = at->GetKind() == PlugInValue::Kind::Number;
    return levels;
}

// Runs work on a thread with a small stack (the deep values themselves are made and freed outside).
void OnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 << 10);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(PlugInValueTest, StructuresDeeperThanTheBoundAreCutOffBothWays) {
    constexpr size_t kBound = plat::kMaxPlugInValueDepth;
    // A plug-in's value 2,000 structures deep overflowed the converter's stack.
    for (const size_t depth : {size_t(1), kBound, kBound + 1, size_t(2000)}) {
        for (const bool arrays : {true, false}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + (arrays ? " arrays" : " dictionaries"));
            const PlugInValue deep = DeepPlugInValue(depth, arrays);
            Value converted;
            OnSmallStack([&] { converted = plat::FromPlugInValue(deep); });
            bool number = false;
            EXPECT_EQ(Levels(converted, number), std::min(depth, kBound));
            EXPECT_EQ(number, depth <= kBound);
        }
    }
    for (const size_t depth : {kBound, kBound + 1, size_t(2000)}) {
        SCOPED_TRACE("runtime value depth " + std::to_string(depth));
        const Value deep = DeepValue(depth);
        PlugInValue converted;
        OnSmallStack([&] { converted = plat::ToPlugInValue(deep); });
        bool number = false;
        EXPECT_EQ(Levels(converted, number), std::min(depth, kBound));
        EXPECT_EQ(number, depth <= kBound);
    }
}

}  // namespace
