#include "Platform/Composer/IsfShaderSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Platform/Composer/IsfHeader.h"

namespace plat {

namespace {

// Takes the #version line out of the text (keeping its line break, so lines still count) and
// returns it; empty when there is none.
std::string TakeVersion(std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t first = text.find_first_not_of(" \t\r", pos);
        if (first < end && text.compare(first, 8, "#version") == 0) {
            std::string line = text.substr(first, end - first);
            text.erase(pos, end - pos);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            return line;
        }
        pos = end + 1;
    }
    return std::string();
}

// Takes every #extension line out of the text (keeping line breaks) and returns them, each with a
// line break: they go before the declarations.
std::string TakeExtensions(std::string& text) {
    std::string taken;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t first = text.find_first_not_of(" \t\r", pos);
        if (first < end && text.compare(first, 10, "#extension") == 0) {
            taken += text.substr(first, end - first) + "\n";
            text.erase(pos, end - pos);
            end = pos;
        }
        pos = end + 1;
    }
    return taken;
}

// The version line to compile with.
std::string VersionLine(const std::string& given, int unversioned) {
    if (given.empty()) return VersionLine("#version " + std::to_string(unversioned), 120);
    size_t digits = given.find_first_of("0123456789");
    if (digits == std::string::npos) return "#version 120";
    int number = std::atoi(given.c_str() + digits);
    bool profile = given.find_first_not_of("0123456789 \t", digits) != std::string::npos;
    if (number >= 150 && !profile) return "#version " + std::to_string(number) + " compatibility";
    return given;
}

// The version's number (110 without a line) and whether it is GLSL ES.
int VersionNumber(const std::string& version, bool* es = nullptr) {
    size_t digits = version.find_first_of("0123456789");
    int number = digits == std::string::npos ? 110 : std::atoi(version.c_str() + digits);
    if (es) *es = number == 100 || version.find(" es") != std::string::npos;
    return number;
}

// Desktop GLSL before 1.30 has no precision qualifiers, which shaders written for GLSL ES too use:
// precision statements become blanks (lines kept) and the qualifiers are defined away.
bool NeedsPrecisionShim(const std::string& version) {
    bool es = false;
    return VersionNumber(version, &es) < 130 && !es;
}

constexpr char kIdentifierChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

// Blanks every statement from the word "precision" to its semicolon, outside comments.
void BlankPrecisionStatements(std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i + 2);
            if (i != std::string::npos) i += 2;
        } else if (text[i] != '\0' && std::strchr(kIdentifierChars, text[i])) {
            size_t end = std::min(text.find_first_not_of(kIdentifierChars, i), text.size());
            if (text.compare(i, end - i, "precision") == 0) {
                end = text.find(';', end);
                if (end == std::string::npos) return;
                for (size_t k = i; k <= end; ++k)
                    if (text[k] != '\n') text[k] = ' ';
                ++end;
            }
            i = end;
        } else {
            ++i;
        }
    }
}

constexpr char kPrecisionShim[] = "#define highp\n#define mediump\n#define lowp\n";

// Every image (inputs, pass targets, imported images, audio) is a normalised 2D texture, upright:
// its rectangle in the texture is 0,0 to 1,1 and it is not flipped.
void Sampler(std::string& out, const std::string& name) {
    out += "uniform sampler2D " + name + ";\nuniform vec2 _" + name + "_imgSize;\nuniform vec4 _" + name +
           "_imgRect;\nuniform bool _" + name + "_flip;\n";
}

std::string Declarations(const IsfHeader& header, bool fragment) {
    std::string d;
    d += "uniform int PASSINDEX;\nuniform vec2 RENDERSIZE;\nuniform float TIME;\nuniform float TIMEDELTA;\n"
         "uniform vec4 DATE;\nuniform int FRAMEINDEX;\n";
    d += "varying vec2 isf_FragNormCoord;\n#define vv_FragNormCoord isf_FragNormCoord\n";
    // Defined before the inputs' uniforms, so that an input named like a built-in function (which
    // hides it from there on) leaves the image functions working.
    d += "vec4 isf_ImageNormPixel(sampler2D i, vec4 rect, bool flip, vec2 c) {\n"
         "    return texture2D(i, rect.xy + vec2(c.x, flip ? 1.0 - c.y : c.y) * rect.zw);\n}\n"
         "#define IMG_NORM_PIXEL(i, c) isf_ImageNormPixel(i, _##i##_imgRect, _##i##_flip, c)\n"
         "#define IMG_PIXEL(i, c) IMG_NORM_PIXEL(i, (c) / _##i##_imgSize)\n"
         "#define IMG_THIS_NORM_PIXEL(i) IMG_NORM_PIXEL(i, isf_FragNormCoord)\n"
         "#define IMG_THIS_PIXEL(i) IMG_NORM_PIXEL(i, isf_FragNormCoord)\n"
         "#define IMG_SIZE(i) _##i##_imgSize\n";
    for (const IsfInput& i : header.inputs) {
        switch (i.type) {
            case IsfInputType::Event:
            case IsfInputType::Bool:
                d += "uniform bool " + i.name + ";\n";
                break;
            case IsfInputType::Long:
                d += "uniform int " + i.name + ";\n";
                break;
            case IsfInputType::Float:
                d += "uniform float " + i.name + ";\n";
                break;
            case IsfInputType::Point2D:
                d += "uniform vec2 " + i.name + ";\n";
                break;
            case IsfInputType::Color:
                d += "uniform vec4 " + i.name + ";\n";
                break;
            case IsfInputType::Image:
            case IsfInputType::Audio:
            case IsfInputType::AudioFFT:
                Sampler(d, i.name);
                break;
        }
    }
    std::vector<std::string> targets;
    for (const IsfPass& p : header.passes)
        if (!p.target.empty() && std::find(targets.begin(), targets.end(), p.target) == targets.end())
            targets.push_back(p.target);
    for (const std::string& t : targets) Sampler(d, t);
    for (const IsfImported& i : header.imported) Sampler(d, i.name);
    if (!fragment)
        d += "void isf_vertShaderInit() {\n    gl_Position = gl_Vertex;\n"
             "    isf_FragNormCoord = gl_MultiTexCoord0.st;\n}\n#define vv_vertShaderInit "
             "isf_vertShaderInit\n";
    return d;
}

// The #line directive that makes the next line count as line: before GLSL 3.30 the directive names the
// line before.
std::string LineDirective(const std::string& version, uint32_t line) {
    return "#line " + std::to_string(VersionNumber(version) < 330 ? line - 1 : line) + "\n";
}

}  // namespace

IsfShaderSource IsfShaderSource::Build(const IsfHeader& header, const std::string& vertexBody,
                                       int unversioned) {
    IsfShaderSource s;
    std::string body = header.body;
    const std::string given = TakeVersion(body);
    s.versioned = !given.empty();
    std::string version = VersionLine(given, unversioned);
    std::string extensions = TakeExtensions(body);
    const bool shim = NeedsPrecisionShim(version);
    if (shim) BlankPrecisionStatements(body);
    s.fragment = version + "\n" + extensions + (shim ? kPrecisionShim : "") + Declarations(header, true) +
                 LineDirective(version, header.bodyLine) + body;
    std::string vbody = vertexBody;
    std::string vversion = vbody.empty() ? version : VersionLine(TakeVersion(vbody), unversioned);
    std::string vextensions = TakeExtensions(vbody);
    const bool vshim = NeedsPrecisionShim(vversion);
    if (vshim) BlankPrecisionStatements(vbody);
    s.vertex = vversion + "\n" + vextensions + (vshim ? kPrecisionShim : "") + Declarations(header, false);
    if (vbody.empty())
        s.vertex += "void main() {\n    isf_vertShaderInit();\n}\n";
    else
        s.vertex += LineDirective(vversion, 1) + vbody;
    return s;
}

int IsfShaderSource::DriverVersion(const char* shadingLanguageVersion) {
    // "4.50", "4.60 - build 31.0.101", "OpenGL ES GLSL ES 3.20" (ES is not the desktop language).
    if (!shadingLanguageVersion || std::strstr(shadingLanguageVersion, "ES")) return 0;
    const char* p = shadingLanguageVersion;
    while (*p && (*p < '0' || *p > '9')) ++p;
    char* end = nullptr;
    const long major = std::strtol(p, &end, 10);
    if (end == p || *end != '.' || major < 1 || major > 9) return 0;
    const char* m = end + 1;
    if (*m < '0' || *m > '9' || m[1] < '0' || m[1] > '9') return 0;
    return static_cast<int>(major * 100 + (m[0] - '0') * 10 + (m[1] - '0'));
}

}  // namespace plat
