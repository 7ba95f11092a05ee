#include "Platform/Foundation/LazyFunctions.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {

std::atomic<int> gLoading{0};

}  // namespace

bool LazyLibraries::AnyLoading() {
    return gLoading.load(std::memory_order_acquire) > 0;
}

void* LazyFunctionSlot::Bind(void* handle) {
    void* fn = handle ? dlsym(handle, name) : nullptr;
    if (fn) __atomic_store_n(&target, fn, __ATOMIC_RELEASE);
    return fn;
}

bool LazyLibraries::Load(std::string* error) {
    std::call_once(fOnce, [this] {
        gLoading.fetch_add(1, std::memory_order_acq_rel);
        for (int i = 0; i < fCount && i < kMaxLibraries; ++i) {
            fHandles[i] = dlopen(fSonames[i], RTLD_NOW | RTLD_LOCAL);
            if (!fHandles[i]) {
                const char* why = dlerror();
                fError = why ? why : fSonames[i];
                break;
            }
        }
        if (fError.empty()) fLoaded.store(true, std::memory_order_release);
        gLoading.fetch_sub(1, std::memory_order_acq_rel);
    });
    if (Loaded()) return true;
    if (error) *error = fError;
    return false;
}

bool LazyLibraries::LoadOrReport(const char* what) {
    std::string error;
    if (Load(&error)) return true;
    if (!fReported.exchange(true)) std::fprintf(stderr, "orbilume: %s: %s\n", what, error.c_str());
    return false;
}

void* LazyLibraries::Resolve(LazyFunctionSlot* slot) {
    const char* soname = slot->library >= 0 && slot->library < fCount ? fSonames[slot->library] : "?";
    std::string error;
    if (!Load(&error)) {
        std::fprintf(stderr, "orbilume: %s is needed for %s and could not be loaded: %s\n", soname,
                     slot->name, error.c_str());
        std::abort();
    }
    void* fn = slot->Bind(fHandles[slot->library]);
    if (!fn) {
        std::fprintf(stderr, "orbilume: %s has no %s\n", soname, slot->name);
        std::abort();
    }
    return fn;
}

}  // namespace plat

// The first call of any stub: keeps the argument registers (integer, vector, and %al of variadic
// calls), asks the slot's resolver for the function and jumps to it.
// clang-format off
asm(".text\n"
    ".p2align 4\n"
    ".globl orbLazyTrampoline\n"
    ".hidden orbLazyTrampoline\n"
    ".type orbLazyTrampoline, @function\n"
    "orbLazyTrampoline:\n"
    "  pushq %rdi\n  pushq %rsi\n  pushq %rdx\n  pushq %rcx\n  pushq %r8\n  pushq %r9\n  pushq %rax\n"
    "  subq $128, %rsp\n"
    "  movdqu %xmm0, 0(%rsp)\n  movdqu %xmm1, 16(%rsp)\n  movdqu %xmm2, 32(%rsp)\n"
    "  movdqu %xmm3, 48(%rsp)\n  movdqu %xmm4, 64(%rsp)\n  movdqu %xmm5, 80(%rsp)\n"
    "  movdqu %xmm6, 96(%rsp)\n  movdqu %xmm7, 112(%rsp)\n"
    "  movq %r11, %rdi\n"
    "  call *24(%r11)\n"
    "  movq %rax, %r11\n"
    "  movdqu 0(%rsp), %xmm0\n  movdqu 16(%rsp), %xmm1\n  movdqu 32(%rsp), %xmm2\n"
    "  movdqu 48(%rsp), %xmm3\n  movdqu 64(%rsp), %xmm4\n  movdqu 80(%rsp), %xmm5\n"
    "  movdqu 96(%rsp), %xmm6\n  movdqu 112(%rsp), %xmm7\n"
    "  addq $128, %rsp\n"
    "  popq %rax\n  popq %r9\n  popq %r8\n  popq %rcx\n  popq %rdx\n  popq %rsi\n  popq %rdi\n"
    "  jmp *%r11\n"
    ".size orbLazyTrampoline, .-orbLazyTrampoline\n");
// clang-format on
