/*
 * Keeps devices and iterators in one fixed table of reference-counted slots, indexed by handle. A
 * lookup records the matching devices as bits in a newly allocated iterator, and IteratorNext then
 * hands them out in rising handle order, each with a reference added. One mutex guards the table,
 * and the public methods hold it whenever they touch an entry.
 */
#include "Platform/USB/IORegistry.h"

#include <mutex>

namespace plat {

namespace {

constexpr uint32_t kMaxObjects = 256;

// A slot is free while its count is 0. The bit set needs the extra byte because handle 256 falls
// in byte 32.
struct Entry {
    int32_t count = 0;
    bool iterator = false;
    uint16_t vendor = 0;
    uint16_t product = 0;
    // Iterators: the devices still to hand out, as a bit set over handles 1..kMaxObjects.
    uint8_t pending[kMaxObjects / 8 + 1] = {};
};

struct DeviceRegistry {
    std::mutex lock;
    Entry entries[kMaxObjects + 1];  // handle 0 is "none"
};

DeviceRegistry& Shared() {
    static DeviceRegistry registry;
    return registry;
}

// Takes the lowest free handle, or returns 0 when the table is full. The caller must hold the
// lock.
uint32_t Allocate(DeviceRegistry& r) {
    for (uint32_t h = 1; h <= kMaxObjects; ++h)
        if (r.entries[h].count == 0) {
            // Clears what the slot's last user left, such as the iterator flag or pending bits.
            r.entries[h] = Entry{};
            r.entries[h].count = 1;
            return h;
        }
    return 0;
}

}  // namespace

uint32_t IORegistry::AddDevice(uint16_t vendor, uint16_t product) {
    DeviceRegistry& r = Shared();
    std::lock_guard<std::mutex> guard(r.lock);
    const uint32_t h = Allocate(r);
    if (h) {
        r.entries[h].vendor = vendor;
        r.entries[h].product = product;
    }
    return h;
}

void IORegistry::Retain(uint32_t object) {
    DeviceRegistry& r = Shared();
    std::lock_guard<std::mutex> guard(r.lock);
    // A count of 0 is not raised again, so a freed handle stays free until Allocate takes it.
    if (object && object <= kMaxObjects && r.entries[object].count > 0) ++r.entries[object].count;
}

void IORegistry::Release(uint32_t object) {
    DeviceRegistry& r = Shared();
    std::lock_guard<std::mutex> guard(r.lock);
    if (object && object <= kMaxObjects && r.entries[object].count > 0) --r.entries[object].count;
}

uint32_t IORegistry::LiveCount() {
    DeviceRegistry& r = Shared();
    std::lock_guard<std::mutex> guard(r.lock);
    uint32_t n = 0;
    for (uint32_t h = 1; h <= kMaxObjects; ++h) n += r.entries[h].count > 0;
    return n;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): takes the caller's reference and drops it
uint32_t IORegistry::GetMatchingServices(Ref<const MatchingDict> dict) {
    if (!dict) return 0;
    uint32_t it = 0;
    {
        DeviceRegistry& r = Shared();
        std::lock_guard<std::mutex> guard(r.lock);
        it = Allocate(r);
        if (it) {
            // Set before the scan: the new entry is already alive with vendor and product 0, and
            // without the flag it would match a dictionary of zeros.
            r.entries[it].iterator = true;
            for (uint32_t h = 1; h <= kMaxObjects; ++h) {
                const Entry& e = r.entries[h];
                // Handle 10, for example, is bit 2 of byte 1. With no match the iterator is still
                // valid and simply ends at once.
                if (e.count > 0 && !e.iterator && e.vendor == dict->vendor && e.product == dict->product)
                    r.entries[it].pending[h / 8] |= static_cast<uint8_t>(1u << (h % 8));
            }
        }
    }
    return it;
}

uint32_t IORegistry::IteratorNext(uint32_t iterator) {
    DeviceRegistry& r = Shared();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!iterator || iterator > kMaxObjects || !r.entries[iterator].iterator) return 0;
    Entry& it = r.entries[iterator];
    for (uint32_t h = 1; h <= kMaxObjects; ++h) {
        if (!(it.pending[h / 8] & (1u << (h % 8)))) continue;
        // Cleared before the count is looked at, so a device that has gone since the lookup is
        // dropped for good.
        it.pending[h / 8] &= static_cast<uint8_t>(~(1u << (h % 8)));
        if (r.entries[h].count <= 0) continue;
        ++r.entries[h].count;
        return h;
    }
    return 0;
}

}  // namespace plat
