#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// The program's lock order (docs/architecture.md, "Threads and locks"), checked in debug builds: each
// thread records the locks it holds, and taking a lock of a lower rank than one it holds (another
// lock, not a recursive entry) is an inversion: the report names both locks with the stack where
// each was taken, and the process aborts. Release builds (NDEBUG) check nothing.
namespace plat {

enum class LockRank : uint8_t {
    kMainLoop = 1,     // LAsyncMainLoop
    kFrame = 2,        // a mix engine's frame lock
    kSceneRecall = 3,  // CSceneRecall
    kBinder = 4,       // a control binder's mutex (CCtlInEngineBinder)
    kGL = 5,           // a share group's GL lock (COpenGLScope_Cca)
    kLedFrame = 6,     // the LED output's frame mutex
    kTexturePool = 6,  // the texture pools' lock
    kParam = 7,        // a mix engine's parameter lock: a leaf
};

namespace lockorder {

#ifdef NDEBUG
inline void Acquiring(const void*, LockRank, const char*) {}
inline void Released(const void*) {}
#else
// Before the lock is taken; a lock this thread already holds is a recursive entry.
void Acquiring(const void* lock, LockRank rank, const char* name);
void Released(const void* lock);
#endif
// Called with the report in place of aborting (tests); null restores the abort.
using FailureHandler = void (*)(const std::string& report);
void SetFailureHandler(FailureHandler handler);

}  // namespace lockorder

// A mutex of the checked order.
template <class Mutex>
class OrderedLock {
public:
    OrderedLock(LockRank rank, const char* name) : fRank(rank), fName(name) {}
    OrderedLock(const OrderedLock&) = delete;
    OrderedLock& operator=(const OrderedLock&) = delete;

    void lock() {
        lockorder::Acquiring(this, fRank, fName);
        fMutex.lock();
    }
    bool try_lock() {
        if (!fMutex.try_lock()) return false;
        lockorder::Acquiring(this, fRank, fName);
        return true;
    }
    void unlock() {
        lockorder::Released(this);
        fMutex.unlock();
    }

private:
    Mutex fMutex;
    LockRank fRank;
    const char* fName;
};

using OrderedMutex = OrderedLock<std::mutex>;
using OrderedRecursiveMutex = OrderedLock<std::recursive_mutex>;

}  // namespace plat
