#pragma once

#include <string>

namespace plat {

struct IsfHeader;

// The GLSL a renderer compiles for an ISF shader: the shader's own #version first (1.20 when it
// has none, unless asked for another; 1.50 and above in the compatibility profile unless it names a profile),
// then the declarations ISF gives every shader (TIME, TIMEDELTA, FRAMEINDEX, DATE, RENDERSIZE, PASSINDEX,
// isf_FragNormCoord, the IMG_ functions, one uniform per input, and per image _NAME_imgSize,
// _NAME_imgRect and _NAME_flip), then the shader's code with #line set so that the driver's log
// counts lines of the file. Below desktop GLSL 1.30 the precision qualifiers are defined away and
// precision statements blanked, as GLSL ES shaders carry them.
struct IsfShaderSource {
    std::string fragment;
    std::string vertex;
    bool versioned = false;  // the shader names its own #version

    // vertexBody: the .vs file's text, empty for the default vertex shader. unversioned: the
    // version a shader without a #version line is compiled at (a renderer retries one that fails
    // at 1.20 with the driver's highest, as hosts built on newer GLSL run such files).
    static IsfShaderSource Build(const IsfHeader& header, const std::string& vertexBody,
                                 int unversioned = 120);
    // The number of a GL_SHADING_LANGUAGE_VERSION text (450 for "4.50"); 0 for GLSL ES or an
    // unreadable one.
    static int DriverVersion(const char* shadingLanguageVersion);
};

}  // namespace plat
