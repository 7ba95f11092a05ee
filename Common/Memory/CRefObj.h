#pragma once

#include "Platform/Foundation/RefCounted.h"

// The framework's name for the shared reference count (GL resources, pools, players), with a
// Free that disposes of an object whatever its count. Kinds that recycle override LastReleased.
class CRefObj : public plat::RefCounted {
public:
    CRefObj() = default;
    ~CRefObj() override = default;

    // Disposes of the object whatever its count; nothing for null.
    static void Free(const CRefObj* obj) {
        if (obj) obj->LastReleased();
    }
};
