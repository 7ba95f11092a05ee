#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

// What the password checks remember of one client address.
struct FormTrackedAddress {
    uint32_t address;
    uint32_t firstMs;
    uint32_t count;  // wrong passwords since firstMs
    uint32_t lockedFromMs;
    bool locked;
    uint32_t tries = 0;    // passwords offered, checked or told to wait, since it was tracked
    bool good = false;     // gave the right password: counts as new whatever its tries
    uint64_t waiting = 0;  // keyed digest of the password last told to wait (0: none)
    uint32_t returns = 0;  // times it came back with that password, told to wait again
};

// The addresses FormAccess keeps track of, at most a capacity, in the order they came. A new one
// takes the place of the first that is neither locked (a lock ends lockMs after it began) nor known
// to have given the password, else of the first unlocked; none when every one is locked. Found by a
// hash of the address and let go without moving the others: a guessing flood from fresh addresses
// costs each guess the same whatever the table holds.
class FormTrackedAddresses {
public:
    FormTrackedAddresses(size_t capacity, uint32_t lockMs);

    FormTrackedAddress* Find(uint32_t address);
    // The address's record, a new one (count 0) when missing; null when the table is full of locks.
    FormTrackedAddress* Track(uint32_t address, uint32_t nowMs);
    void Clear();
    size_t Size() const { return fOrder.size(); }

private:
    using Order = std::list<FormTrackedAddress>;
    // The first record that may go for a new one (skipping those known good unless goodToo).
    Order::iterator FirstToGo(uint32_t nowMs, bool goodToo);

    size_t fCapacity;
    uint32_t fLockMs;
    Order fOrder;  // oldest first
    std::unordered_map<uint32_t, Order::iterator> fIndex;
};
