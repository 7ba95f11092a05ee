#pragma once

#include <cstddef>

#include "Platform/Foundation/Object.h"

namespace plat {
class GLContext;
class GLShareGroup;
}  // namespace plat

// Offscreen contexts of the default pixel format whose owners went, kept for the next owner in
// the same share group: making a context costs llvmpipe tens of milliseconds and megabytes of
// fresh memory, and layers, filters and previews come and go all show long.
//
// A kept context carries the GL defaults on its attribute stacks (pushed when it was made), so
// handing it on restores them; what the stacks do not hold (bindings, matrices, the vertex arrays
// its owner left) is reset by hand. A context whose owner left the stacks
// unbalanced, or that served kMaxUses owners, is destroyed instead.
class COpenGLContextPool {
public:
    static constexpr size_t kMaxIdle = 6;
    static constexpr int kMaxUses = 256;

    // Call with a fresh context current: saves the defaults a reset restores.
    static void SaveDefaults();
    // Call with the context current, before it goes back: true when its state is the defaults
    // again and it may be kept.
    static bool ResetToDefaults(plat::GLContext* context);

    // An idle context of the share group (state at the defaults) and the owners it served, or null.
    static plat::Ref<plat::GLContext> Take(plat::GLShareGroup* group, int* uses);
    // Keeps a context current on no thread for a later Take, unless it served kMaxUses owners;
    // drops the oldest when full.
    static void Give(plat::Ref<plat::GLContext> context, int uses);
    // Destroys the idle contexts of every share group but group's (all with null).
    static void KeepOnly(plat::GLShareGroup* group);
    static size_t IdleCount();
};
