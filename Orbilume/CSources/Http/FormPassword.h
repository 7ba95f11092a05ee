#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The panel's stored password: a salted Argon2id hash (libsodium's string form), never the password
// itself. A stored value shorter than kMinLength bytes means "no password".
class FormPassword {
public:
    static constexpr size_t kMinLength = 4;
    // The most a stored hash may ask of a check (Store asks 1 MiB and 3 passes): a damaged or
    // planted value must not take the main thread's memory or time.
    static constexpr uint64_t kMaxMemoryKiB = 65536;
    static constexpr uint64_t kMaxPasses = 8;
    enum Result : uint8_t { kNoPassword, kMatch, kMismatch };

    // The value to store for a password typed by the operator: empty for the empty password (no
    // password) or when hashing fails. Two calls give different values.
    static std::string Store(const std::string& password);
    static bool IsSet(const std::string& stored) { return stored.size() >= kMinLength; }
    // Compares in constant time through the hash. A stored value that is no valid hash refuses
    // every password (reported once on stderr, without the value).
    static Result Verify(const std::string& stored, const std::string& candidate);
    // The cost a stored Argon2id value names ("$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$...");
    // false when it names none.
    static bool StoredCost(const std::string& stored, uint64_t& memoryKiB, uint64_t& passes, uint64_t& lanes);
};
