#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

// Calls into a shared library the program does not link, so that it is opened on first use instead
// of at start. Each function of the library the code calls is a small hidden x86-64 stub of the same
// name that jumps through its slot; the slot first holds an entry that hands the slot to the
// family's resolver, which opens the library, stores the real function in the slot and lets the call
// proceed (argument registers kept) as if it had been direct. A call the family's list lacks fails
// the link, so the list can't fall behind the code.
//
// A family (one source file) lists its functions as X(library, name) and, at the top level:
//   #define MY_SLOT(lib, name) ORB_LAZY_FUNCTION_SLOT(MyResolve, lib, name)
//   MY_FUNCTIONS(ORB_LAZY_FUNCTION_ENTRY)
//   MY_FUNCTIONS(MY_SLOT)
//   asm(".text\n" MY_FUNCTIONS(ORB_LAZY_FUNCTION_STUB));
// where MyResolve(plat::LazyFunctionSlot*) answers the family's LazyLibraries::Resolve.

#if !defined(__x86_64__)
#error "the lazy function stubs are written for x86-64"
#endif

namespace plat {

struct LazyFunctionSlot {
    void* target;      // the entry that resolves first, the function after
    const char* name;  // the function's symbol
    int library;       // the family's index of the library that defines it
    void* (*resolve)(LazyFunctionSlot*);

    // Looks the function up in an opened library and keeps it in the slot; null when it is not there.
    void* Bind(void* handle);
};

// The stubs' shared trampoline reads the resolver at this offset.
static_assert(offsetof(LazyFunctionSlot, resolve) == 24, "the trampoline reads resolve at 24");

// The libraries of one family, opened together on first use, in order (a library before those that
// need it). Code about to use them calls Load first, which turns a missing library into an error
// text; a stub that cannot be resolved ends the program with the library's name. Any thread.
class LazyLibraries {
public:
    // The sonames must outlive the object (string literals).
    LazyLibraries(const char* const* sonames, int count) : fSonames(sonames), fCount(count) {}
    LazyLibraries(const LazyLibraries&) = delete;
    LazyLibraries& operator=(const LazyLibraries&) = delete;

    // Opens all (once; later calls give the first answer). False with the loader's error text, which
    // names the library, when one is missing.
    bool Load(std::string* error = nullptr);
    // The same, saying "orbilume: <what>: <error>" once on standard error when they are missing.
    bool LoadOrReport(const char* what);
    // Whether they are in the process yet (nothing is opened).
    bool Loaded() const { return fLoaded.load(std::memory_order_acquire); }
    // Whether a family's libraries are being opened now, on any thread (the loader's lock is then
    // held, for as long as their initialisers take). Any thread; async-signal-safe.
    static bool AnyLoading();
    // A stub's first call: the function for its slot, or the end of the program.
    void* Resolve(LazyFunctionSlot* slot);

private:
    static constexpr int kMaxLibraries = 8;
    const char* const* fSonames;
    int fCount;
    std::once_flag fOnce;
    void* fHandles[kMaxLibraries] = {};
    std::string fError;
    std::atomic<bool> fLoaded{false};
    std::atomic<bool> fReported{false};
};

}  // namespace plat

// clang-format off
#define ORB_LAZY_FUNCTION_ENTRY(lib, name) extern "C" void orbLazyEntry_##name();

#define ORB_LAZY_FUNCTION_SLOT(resolver, lib, name)                                                 \
    extern "C" {                                                                                   \
    __attribute__((visibility("hidden"))) plat::LazyFunctionSlot orbLazySlot_##name = {            \
        reinterpret_cast<void*>(&orbLazyEntry_##name), #name, lib, &resolver};                     \
    }

// The function: a jump through its slot. The entry names the slot to the trampoline (in %r11).
#define ORB_LAZY_FUNCTION_STUB(lib, name)                \
    ".globl " #name "\n"                                 \
    ".hidden " #name "\n"                                \
    ".p2align 4\n"                                       \
    ".type " #name ", @function\n" #name ":\n"           \
    "  endbr64\n"                                        \
    "  jmp *orbLazySlot_" #name "(%rip)\n"               \
    ".size " #name ", .-" #name "\n"                     \
    ".type orbLazyEntry_" #name ", @function\n"          \
    "orbLazyEntry_" #name ":\n"                          \
    "  endbr64\n"                                        \
    "  leaq orbLazySlot_" #name "(%rip), %r11\n"         \
    "  jmp orbLazyTrampoline\n"                          \
    ".size orbLazyEntry_" #name ", .-orbLazyEntry_" #name "\n"
// clang-format on
