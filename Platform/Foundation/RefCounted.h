#pragma once

#include <atomic>
#include <cstdint>

namespace plat {

// The one reference count of the code base. A new object holds one reference for its creator; the
// last Release calls LastReleased, which deletes the object unless its kind recycles it (pools) or
// unregisters it first (registries). Any thread may retain and release; plat::Ref holds any kind.
class RefCounted {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void Retain() const { fCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() const {
        if (fCount.fetch_sub(1, std::memory_order_acq_rel) == 1) LastReleased();
    }
    int32_t RetainCount() const { return fCount.load(std::memory_order_relaxed); }
    // A new reference, unless the last one is already gone (an object on its way out of a list
    // that does not own it); false then.
    [[nodiscard]] bool TryRetain() const {
        int32_t n = fCount.load(std::memory_order_acquire);
        while (n > 0 && !fCount.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) {
        }
        return n > 0;
    }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;
    virtual void LastReleased() const { delete this; }

private:
    mutable std::atomic<int32_t> fCount{1};
};

}  // namespace plat
