#pragma once

#include <epoxy/gl.h>

namespace plat {

// How 8-bit colour images and the framebuffers drawn into are stored: blue, green, red, alpha bytes
// as given, left to the driver to size (a sized GL_RGBA8 is stored red first on Mesa). Stored alike,
// a copy between them is a plain copy of memory; stored apart, the software driver compiles and runs
// a shader for it.
inline constexpr GLint kImageInternalFormat = GL_RGBA;
inline constexpr GLenum kImageFormat = GL_BGRA;
inline constexpr GLenum kImageType = GL_UNSIGNED_BYTE;

}  // namespace plat
