#pragma once

#include <cstddef>
#include <cstdint>

// The input of a target that reads it as a program: bytes taken one at a time, 0 once it ends.
struct FuzzReader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};
