#pragma once

// Marks memory a pool keeps as unusable under AddressSanitizer, so a stale pointer into it is
// reported; nothing in other builds. GCC announces ASan with __SANITIZE_ADDRESS__, clang through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ORBILUME_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORBILUME_ASAN 1
#endif
#endif

#if defined(ORBILUME_ASAN)
#include <sanitizer/asan_interface.h>
#define ORBILUME_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ORBILUME_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ORBILUME_POISON(p, n) ((void)(p), (void)(n))
#define ORBILUME_UNPOISON(p, n) ((void)(p), (void)(n))
#endif
