#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace testsupport {

// `bytes` of memory right before a page that faults when touched, so that a read past the end is
// caught even in code built without the sanitizers (the conversion libraries).
class GuardedFrame {
public:
    explicit GuardedFrame(size_t bytes) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        fTotal = (bytes + page - 1) / page * page + page;
        void* base = mmap(nullptr, fTotal, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return;
        fBase = static_cast<uint8_t*>(base);
        if (mprotect(fBase + fTotal - page, page, PROT_NONE) != 0) return;
        data = fBase + fTotal - page - bytes;
    }
    ~GuardedFrame() {
        if (fBase) munmap(fBase, fTotal);
    }
    GuardedFrame(const GuardedFrame&) = delete;
    GuardedFrame& operator=(const GuardedFrame&) = delete;
    uint8_t* data = nullptr;  // null when the pages could not be had

private:
    uint8_t* fBase = nullptr;
    size_t fTotal = 0;
};

}  // namespace testsupport
