/*
 * Turns the JSON comment at the start of an ISF shader into an IsfHeader and keeps the GLSL after
 * it as the body. Parse cuts the comment out, BoundedSax builds a Json tree from it under limits
 * on depth and count, and HeaderReader walks the tree and writes straight into the caller's
 * header. Passes must be read before the persistent buffers that refer to them, and names are
 * compared and the kind chosen only once the lists are complete. A failed step leaves its reason
 * in the shared error string and ends the parse.
 */
#include "Platform/Composer/IsfHeader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace plat {

namespace {

using Json = nlohmann::json;

// Both limits are inclusive. The outermost object is level 1, and containers count as values while
// keys do not: {"A": [1, 2]} holds four values on two levels.
constexpr size_t kMaxJsonDepth = 16;
constexpr size_t kMaxJsonValues = 100000;

// The DOM builder of the library, bounded in depth and size, keeping the parser's message.
class BoundedSax {
public:
    explicit BoundedSax(Json& result) : fDom(result, false) {}

    // Each value is counted before the builder sees it, so none past the limit is stored. A false
    // result makes the library stop parsing.
    bool null() { return Count() && fDom.null(); }
    bool boolean(bool v) { return Count() && fDom.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return Count() && fDom.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return Count() && fDom.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) {
        return Count() && fDom.number_float(v, s);
    }
    bool string(Json::string_t& v) { return Count() && fDom.string(v); }
    bool binary(Json::binary_t& v) { return Count() && fDom.binary(v); }
    bool start_object(std::size_t n) { return Enter() && fDom.start_object(n); }
    bool key(Json::string_t& k) { return fDom.key(k); }
    // Gives back the level taken in Enter, so only containers still open count toward the depth
    // and siblings do not add up.
    bool end_object() {
        --fDepth;
        return fDom.end_object();
    }
    bool start_array(std::size_t n) { return Enter() && fDom.start_array(n); }
    bool end_array() {
        --fDepth;
        return fDom.end_array();
    }
    // The message goes to fError for Parse to show, unless a reason is already there; false ends
    // the run.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        if (fError.empty()) fError = e.what();
        return false;
    }

    const std::string& Error() const { return fError; }

private:
    // The reason has to be stored here: a callback that returns false stops the parser, which has
    // no message of its own for that.
    bool Count() {
        if (++fValues <= kMaxJsonValues) return true;
        if (fError.empty())
            fError = "the header holds more than " + std::to_string(kMaxJsonValues) + " values";
        return false;
    }
    bool Enter() {
        if (!Count()) return false;
        if (++fDepth <= kMaxJsonDepth) return true;
        if (fError.empty())
            fError = "the header is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> fDom;
    size_t fDepth = 0;
    size_t fValues = 0;
    std::string fError;
};

// The names ISF defines, and the keywords and reserved words of desktop GLSL (every version) and
// GLSL ES. Built-in functions are not among them: a uniform may hide one (IMG_ functions are defined
// before the inputs and keep working).
constexpr const char* kReservedNames[] = {
    // ISF
    "TIME", "TIMEDELTA", "FRAMEINDEX", "DATE", "RENDERSIZE", "PASSINDEX", "isf_FragNormCoord",
    "vv_FragNormCoord", "isf_vertShaderInit", "vv_vertShaderInit", "isf_ImageNormPixel", "main",
    // keywords
    "attribute", "const", "uniform", "varying", "buffer", "shared", "coherent", "volatile", "restrict",
    "readonly", "writeonly", "atomic_uint", "layout", "centroid", "flat", "smooth", "noperspective", "patch",
    "sample", "invariant", "precise", "break", "continue", "do", "for", "while", "switch", "case", "default",
    "if", "else", "subroutine", "in", "out", "inout", "int", "void", "bool", "true", "false", "float",
    "double", "discard", "return", "struct", "lowp", "mediump", "highp", "precision", "uint", "vec2", "vec3",
    "vec4", "ivec2", "ivec3", "ivec4", "bvec2", "bvec3", "bvec4", "uvec2", "uvec3", "uvec4", "dvec2", "dvec3",
    "dvec4", "mat2", "mat3", "mat4", "mat2x2", "mat2x3", "mat2x4", "mat3x2", "mat3x3", "mat3x4", "mat4x2",
    "mat4x3", "mat4x4", "dmat2", "dmat3", "dmat4", "dmat2x2", "dmat2x3", "dmat2x4", "dmat3x2", "dmat3x3",
    "dmat3x4", "dmat4x2", "dmat4x3", "dmat4x4", "sampler1D", "sampler2D", "sampler3D", "samplerCube",
    "sampler1DShadow", "sampler2DShadow", "samplerCubeShadow", "sampler1DArray", "sampler2DArray",
    "sampler1DArrayShadow", "sampler2DArrayShadow", "isampler1D", "isampler2D", "isampler3D", "isamplerCube",
    "isampler1DArray", "isampler2DArray", "usampler1D", "usampler2D", "usampler3D", "usamplerCube",
    "usampler1DArray", "usampler2DArray", "sampler2DRect", "sampler2DRectShadow", "isampler2DRect",
    "usampler2DRect", "samplerBuffer", "isamplerBuffer", "usamplerBuffer", "sampler2DMS", "isampler2DMS",
    "usampler2DMS", "sampler2DMSArray", "isampler2DMSArray", "usampler2DMSArray", "samplerCubeArray",
    "samplerCubeArrayShadow", "isamplerCubeArray", "usamplerCubeArray", "samplerExternalOES", "image1D",
    "iimage1D", "uimage1D", "image2D", "iimage2D", "uimage2D", "image3D", "iimage3D", "uimage3D",
    "image2DRect", "iimage2DRect", "uimage2DRect", "imageCube", "iimageCube", "uimageCube", "imageBuffer",
    "iimageBuffer", "uimageBuffer", "image1DArray", "iimage1DArray", "uimage1DArray", "image2DArray",
    "iimage2DArray", "uimage2DArray", "imageCubeArray", "iimageCubeArray", "uimageCubeArray", "image2DMS",
    "iimage2DMS", "uimage2DMS", "image2DMSArray", "iimage2DMSArray", "uimage2DMSArray",
    // reserved for future use
    "common", "partition", "active", "asm", "class", "union", "enum", "typedef", "template", "this",
    "resource", "goto", "inline", "noinline", "public", "static", "extern", "external", "interface", "long",
    "short", "half", "fixed", "unsigned", "superp", "input", "output", "hvec2", "hvec3", "hvec4", "fvec2",
    "fvec3", "fvec4", "sampler3DRect", "filter", "sizeof", "cast", "namespace", "using", "packed",
    "row_major"};

// nullptr means the key is absent. A key holding a JSON null gives a pointer to that null, which
// is judged like any other value, so "LABEL": null fails as not a string. The pointer leads into
// the tree and is valid only while the tree lives.
const Json* Member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Booleans count as 1 and 0, so true can serve as a DEFAULT or a flag. Strings, null and
// containers fail.
bool Number(const Json& v, double& out) {
    if (v.is_boolean()) {
        out = v.get<bool>() ? 1 : 0;
        return true;
    }
    if (!v.is_number()) return false;
    out = v.get<double>();
    return std::isfinite(out);
}

// An absent value is a success and leaves out as it was, so the field keeps its starting value;
// only a value of another type is an error.
bool Text(const Json* v, std::string& out, const std::string& what, std::string& error) {
    if (!v) return true;
    if (!v->is_string()) {
        error = what + " is not a string";
        return false;
    }
    out = v->get_ref<const std::string&>();
    return true;
}

// A number or an array of numbers into out[0..count).
bool Numbers(const Json& v, double* out, size_t count, const std::string& what, std::string& error) {
    if (count == 1) {
        if (Number(v, out[0])) return true;
        error = what + " is not a number";
        return false;
    }
    // A point needs exactly two numbers, as both bounds are 2 for it; a color takes two to four.
    // For [1, 0.5, 0] the fourth component becomes 1, while with two numbers the last two slots
    // keep what they held.
    if (!v.is_array() || v.size() < std::min<size_t>(count, 2) || v.size() > count) {
        error = what + " is not an array of " + std::to_string(count) + " numbers";
        return false;
    }
    for (size_t i = 0; i < v.size(); ++i) {
        if (!Number(v[i], out[i])) {
            error = what + " holds something that is not a number";
            return false;
        }
    }
    if (count == 4 && v.size() == 3) out[3] = 1;
    return true;
}

bool ReadType(const std::string& name, IsfInputType& out) {
    static const std::pair<const char*, IsfInputType> kTypes[] = {
        {"event", IsfInputType::Event},      {"bool", IsfInputType::Bool},
        {"long", IsfInputType::Long},        {"float", IsfInputType::Float},
        {"point2D", IsfInputType::Point2D},  {"color", IsfInputType::Color},
        {"image", IsfInputType::Image},      {"audio", IsfInputType::Audio},
        {"audioFFT", IsfInputType::AudioFFT}};
    for (const auto& [text, type] : kTypes) {
        if (name == text) {
            out = type;
            return true;
        }
    }
    return false;
}

// Tells how many numbers a DEFAULT, MIN or MAX holds for the type. With 0, ReadInput skips them,
// apart from the MAX of audio inputs, which it reads as a sample count.
size_t Components(IsfInputType type) {
    switch (type) {
        case IsfInputType::Point2D:
            return 2;
        case IsfInputType::Color:
            return 4;
        case IsfInputType::Image:
        case IsfInputType::Audio:
        case IsfInputType::AudioFFT:
            return 0;
        default:
            return 1;
    }
}

// Fills the caller's header as it goes, so after a failure that header may be partly filled. One
// instance reads one tree, since lists are appended to and not cleared.
class HeaderReader {
public:
    HeaderReader(IsfHeader& out, std::string& error) : fOut(out), fError(error) {}

    bool Read(const Json& root) {
        if (!root.is_object()) return Fail("the header is not a JSON object");
        if (const Json* v = Member(root, "ISFVSN")) {
            double n = 0;
            if (v->is_string()) {
                n = std::atof(v->get_ref<const std::string&>().c_str());
            } else if (!Number(*v, n)) {
                return Fail("ISFVSN is neither a string nor a number");
            }
            // Only two versions are told apart: "2.0" and 3 both give 2, while a lower number, or
            // text without a leading number, for which atof returns 0, gives 1.
            fOut.version = n >= 2 ? 2 : 1;
        } else {
            fOut.version = 1;
        }
        if (!Text(Member(root, "DESCRIPTION"), fOut.description, "DESCRIPTION", fError)) return false;
        if (!Text(Member(root, "CREDIT"), fOut.credit, "CREDIT", fError)) return false;
        if (const Json* c = Member(root, "CATEGORIES")) {
            if (!c->is_array()) return Fail("CATEGORIES is not an array");
            if (c->size() > IsfHeader::kMaxCategories) return Fail("CATEGORIES holds too many entries");
            for (const Json& e : *c) {
                if (!e.is_string()) return Fail("a category is not a string");
                fOut.categories.push_back(e.get<std::string>());
            }
        }
        if (const Json* in = Member(root, "INPUTS")) {
            if (!in->is_array()) return Fail("INPUTS is not an array");
            if (in->size() > IsfHeader::kMaxInputs)
                return Fail("more than " + std::to_string(IsfHeader::kMaxInputs) + " inputs");
            for (const Json& e : *in)
                if (!ReadInput(e)) return false;
        }
        if (const Json* p = Member(root, "PASSES")) {
            if (!p->is_array()) return Fail("PASSES is not an array");
            if (p->size() > IsfHeader::kMaxPasses)
                return Fail("more than " + std::to_string(IsfHeader::kMaxPasses) + " passes");
            for (const Json& e : *p)
                if (!ReadPass(e)) return false;
        }
        // A missing or empty PASSES gets one default pass, so after a successful read the list is
        // never empty.
        if (fOut.passes.empty()) fOut.passes.emplace_back();
        if (const Json* b = Member(root, "PERSISTENT_BUFFERS"))
            if (!ReadPersistentBuffers(*b)) return false;
        if (const Json* i = Member(root, "IMPORTED"))
            if (!ReadImported(*i)) return false;
        return CheckNames() && DecideKind();
    }

private:
    bool Fail(const std::string& why) {
        fError = why;
        return false;
    }

    // Also checks pass targets, with what naming the culprit in the message. The quoted name is
    // cut to 80 characters, so an overlong one cannot flood the error text.
    bool Name(const Json* v, std::string& out, const char* what) {
        if (!v || !v->is_string()) return Fail(std::string(what) + " without a NAME string");
        out = v->get<std::string>();
        if (!IsIsfIdentifier(out))
            return Fail(std::string(what) + " name \"" + out.substr(0, 80) + "\" is not usable in GLSL");
        return true;
    }

    // Builds the input apart and appends it only when every part was accepted. MIN and MAX are
    // read for float, long and point2D; on a bool, event or color they are ignored without an
    // error.
    bool ReadInput(const Json& e) {
        if (!e.is_object()) return Fail("an input is not an object");
        IsfInput input;
        if (!Name(Member(e, "NAME"), input.name, "an input")) return false;
        const std::string what = "input \"" + input.name + "\"";
        const Json* type = Member(e, "TYPE");
        if (!type || !type->is_string()) return Fail(what + " has no TYPE");
        if (!ReadType(type->get_ref<const std::string&>(), input.type))
            return Fail(what + " is of unknown type \"" + type->get<std::string>().substr(0, 40) + "\"");
        if (!Text(Member(e, "LABEL"), input.label, what + " LABEL", fError)) return false;
        // Covers both a missing LABEL and an empty one.
        if (input.label.empty()) input.label = input.name;
        size_t n = Components(input.type);
        if (input.type == IsfInputType::Audio || input.type == IsfInputType::AudioFFT) {
            if (const Json* m = Member(e, "MAX")) {
                double samples = 0;
                if (!Number(*m, samples) || samples < 0) return Fail(what + " MAX is not a sample count");
                // Capped while still a double, because converting a value outside the range of
                // uint32_t is undefined.
                input.maxSamples =
                    static_cast<uint32_t>(std::min<double>(samples, IsfHeader::kMaxAudioSamples));
            }
        } else if (n > 0) {
            if (const Json* d = Member(e, "DEFAULT")) {
                if (!Numbers(*d, input.defaultValue, n, what + " DEFAULT", fError)) return false;
                input.hasDefault = true;
            }
            if (input.type == IsfInputType::Float || input.type == IsfInputType::Long ||
                input.type == IsfInputType::Point2D) {
                if (const Json* m = Member(e, "MIN")) {
                    if (!Numbers(*m, input.minimum, n, what + " MIN", fError)) return false;
                    input.hasMinimum = true;
                }
                if (const Json* m = Member(e, "MAX")) {
                    if (!Numbers(*m, input.maximum, n, what + " MAX", fError)) return false;
                    input.hasMaximum = true;
                }
            }
        }
        if (input.type == IsfInputType::Long && !ReadValues(e, input, what)) return false;
        fOut.inputs.push_back(std::move(input));
        return true;
    }

    // Fills two lists of equal length, where entry i of labels belongs to entry i of values.
    // Without VALUES both stay empty and LABELS is not checked at all.
    bool ReadValues(const Json& e, IsfInput& input, const std::string& what) {
        const Json* values = Member(e, "VALUES");
        const Json* labels = Member(e, "LABELS");
        if (!values) return true;
        if (!values->is_array()) return Fail(what + " VALUES is not an array");
        if (values->size() > IsfHeader::kMaxValues) return Fail(what + " has too many VALUES");
        for (const Json& v : *values) {
            double n = 0;
            // The range is tested before the cast, where an overflow would be undefined. The test
            // is symmetric, so -2147483648 is refused although int32_t can hold it.
            if (!Number(v, n) || std::fabs(n) > 2147483647.0)
                return Fail(what + " VALUES holds something that is not an integer");
            input.values.push_back(static_cast<int32_t>(n));
        }
        if (labels) {
            if (!labels->is_array() || labels->size() != values->size())
                return Fail(what + " LABELS is not an array as long as VALUES");
            for (const Json& l : *labels) {
                if (!l.is_string()) return Fail(what + " LABELS holds something that is not a string");
                input.labels.push_back(l.get<std::string>());
            }
        } else {
            // Without LABELS each value is its own label: 3 gets "3".
            for (int32_t v : input.values) input.labels.push_back(std::to_string(v));
        }
        return true;
    }

    // A string is stored without being parsed, so a malformed expression does not fail here. A
    // number is turned into text, so that a pass holds its sizes in one form.
    bool Expression(const Json* v, std::string& out, const std::string& what) {
        if (!v) return true;
        if (v->is_string()) {
            out = v->get<std::string>();
            return true;
        }
        double n = 0;
        if (!Number(*v, n)) return Fail(what + " is neither a number nor an expression");
        char text[64];
        // Seventeen significant digits bring any double back exactly, and results such as 0.5 or
        // 1e+20 are forms that IsfExpression reads. The longest needs far fewer than 64
        // characters.
        std::snprintf(text, sizeof text, "%.17g", n);
        out = text;
        return true;
    }

    // Strings are matched exactly and never fail: "true", "1" and "YES" mean true, any other text,
    // "TRUE" included, means false. An absent value leaves out alone.
    bool Flag(const Json* v, bool& out, const std::string& what) {
        if (!v) return true;
        double n = 0;
        if (v->is_string()) {
            const std::string& s = v->get_ref<const std::string&>();
            out = s == "true" || s == "1" || s == "YES";
            return true;
        }
        if (!Number(*v, n)) return Fail(what + " is not a boolean");
        out = n != 0;
        return true;
    }

    bool ReadPass(const Json& e) {
        if (!e.is_object()) return Fail("a pass is not an object");
        IsfPass pass;
        // Counts from 1: the pass is appended only at the end, so while the first one is read the
        // list is empty and the text is "pass 1".
        const std::string what = "pass " + std::to_string(fOut.passes.size() + 1);
        if (const Json* t = Member(e, "TARGET")) {
            if (!Name(t, pass.target, what.c_str())) return false;
        }
        if (!Flag(Member(e, "PERSISTENT"), pass.persistent, what + " PERSISTENT") ||
            !Flag(Member(e, "FLOAT"), pass.floatTarget, what + " FLOAT") ||
            !Expression(Member(e, "WIDTH"), pass.width, what + " WIDTH") ||
            !Expression(Member(e, "HEIGHT"), pass.height, what + " HEIGHT"))
            return false;
        fOut.passes.push_back(std::move(pass));
        return true;
    }

    // Several passes may write the same target, so the loop goes on after a match. The float flag
    // is only ever switched on: a pass that asked for it keeps it when the buffer entry does not.
    // A name that matches no pass has no effect.
    void MarkPersistent(const std::string& name, bool floatTarget) {
        for (IsfPass& p : fOut.passes) {
            if (p.target != name) continue;
            p.persistent = true;
            p.floatTarget = p.floatTarget || floatTarget;
        }
    }

    // Takes a list of names, or an object whose keys are the names: {"buf": {"FLOAT": true}} makes
    // each pass with target buf persistent and float. In the object form, an entry that is not
    // itself an object counts as one without FLOAT.
    bool ReadPersistentBuffers(const Json& b) {
        if (b.size() > IsfHeader::kMaxPasses) return Fail("PERSISTENT_BUFFERS holds too many entries");
        if (b.is_array()) {
            for (const Json& e : b) {
                if (!e.is_string()) return Fail("PERSISTENT_BUFFERS holds something that is not a name");
                MarkPersistent(e.get<std::string>(), false);
            }
            return true;
        }
        if (!b.is_object()) return Fail("PERSISTENT_BUFFERS is neither an array nor an object");
        for (auto it = b.begin(); it != b.end(); ++it) {
            bool floatTarget = false;
            if (it->is_object() && !Flag(Member(*it, "FLOAT"), floatTarget, "PERSISTENT_BUFFERS FLOAT"))
                return false;
            MarkPersistent(it.key(), floatTarget);
        }
        return true;
    }

    bool ReadImport(const std::string& name, const Json& e) {
        IsfImported image;
        // Wrapped as a Json value so that Name can apply the same check as for inputs.
        Json n(name);
        if (!Name(&n, image.name, "an imported image")) return false;
        const Json* path = e.is_object() ? Member(e, "PATH") : nullptr;
        if (!path || !path->is_string() || path->get_ref<const std::string&>().empty())
            return Fail("imported image \"" + name + "\" has no PATH");
        image.path = path->get<std::string>();
        fOut.imported.push_back(std::move(image));
        return true;
    }

    // The list form requires NAME. In the object form the key is the name unless a NAME string
    // overrides it, so {"a": {"NAME": "b", "PATH": "p"}} is known as b. A list keeps its order,
    // while an object yields its entries sorted by key, as the library's default object type is a
    // sorted map.
    bool ReadImported(const Json& i) {
        if (i.size() > IsfHeader::kMaxImported) return Fail("IMPORTED holds too many images");
        if (i.is_array()) {
            for (const Json& e : i) {
                const Json* n = e.is_object() ? Member(e, "NAME") : nullptr;
                if (!n || !n->is_string()) return Fail("an imported image has no NAME");
                if (!ReadImport(n->get<std::string>(), e)) return false;
            }
            return true;
        }
        if (!i.is_object()) return Fail("IMPORTED is neither an array nor an object");
        for (auto it = i.begin(); it != i.end(); ++it) {
            std::string name = it.key();
            if (const Json* n = it->is_object() ? Member(*it, "NAME") : nullptr; n && n->is_string())
                name = n->get<std::string>();
            if (!ReadImport(name, *it)) return false;
        }
        return true;
    }

    // Inputs, imported images and targets share one set of names. Repeated targets are folded into
    // one first, since two passes may write the same target: two passes on "a" are accepted, an
    // input "a" beside a target "a" is not.
    bool CheckNames() {
        std::vector<std::string> names;
        for (const IsfInput& i : fOut.inputs) names.push_back(i.name);
        for (const IsfImported& i : fOut.imported) names.push_back(i.name);
        std::vector<std::string> targets;
        for (const IsfPass& p : fOut.passes)
            if (!p.target.empty() && std::find(targets.begin(), targets.end(), p.target) == targets.end())
                targets.push_back(p.target);
        names.insert(names.end(), targets.begin(), targets.end());
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        auto dup = std::adjacent_find(sorted.begin(), sorted.end());
        if (dup != sorted.end()) return Fail("the name \"" + *dup + "\" is used twice");
        return true;
    }

    // The transition test comes first, so a shader with inputImage besides startImage, endImage
    // and progress is still a transition. An input with the right name but another type does not
    // count. The result is always true, which lets Read chain the call.
    bool DecideKind() {
        auto is = [&](const char* name, IsfInputType type) {
            const IsfInput* i = fOut.FindInput(name);
            return i && i->type == type;
        };
        if (is("startImage", IsfInputType::Image) && is("endImage", IsfInputType::Image) &&
            is("progress", IsfInputType::Float))
            fOut.kind = IsfKind::Transition;
        else if (is("inputImage", IsfInputType::Image))
            fOut.kind = IsfKind::Filter;
        else
            fOut.kind = IsfKind::Generator;
        return true;
    }

    IsfHeader& fOut;
    std::string& fError;
};

}  // namespace

// Accepts names that can be declared in GLSL beside those of ISF. GLSL reserves the gl_ prefix and
// double underscores, and IMG_ belongs to the ISF functions. The reserved list is compared with
// case: "time" passes, "TIME" does not.
bool IsIsfIdentifier(std::string_view text) {
    if (text.empty() || text.size() > IsfHeader::kMaxNameLength) return false;
    if (!((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z') || text[0] == '_'))
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    if (text.substr(0, 3) == "gl_" || text.substr(0, 4) == "IMG_" ||
        text.find("__") != std::string_view::npos)
        return false;
    for (const char* r : kReservedNames)
        if (text == r) return false;
    return true;
}

// The result points into inputs, so it is valid only until that list changes; nullptr means that
// no input has the name.
const IsfInput* IsfHeader::FindInput(std::string_view name) const {
    for (const IsfInput& i : inputs)
        if (i.name == name) return &i;
    return nullptr;
}

// Resets out before any check, so nothing of an earlier parse survives, even on failure.
bool IsfHeader::Parse(std::string_view source, IsfHeader& out, std::string& error) {
    out = IsfHeader();
    if (source.size() > kMaxSourceBytes) {
        error = "the shader is larger than " + std::to_string(kMaxSourceBytes) + " bytes";
        return false;
    }
    size_t start = 0;
    // Only a UTF-8 byte order mark and white space may stand before the comment.
    if (source.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
    while (start < source.size() && std::isspace(static_cast<unsigned char>(source[start]))) ++start;
    if (source.substr(start, 2) != "/*") {
        error = "the shader does not begin with its JSON header comment";
        return false;
    }
    size_t end = source.find("*/", start + 2);
    if (end == std::string_view::npos) {
        error = "the header comment is not closed";
        return false;
    }
    std::string_view text = source.substr(start + 2, end - start - 2);
    if (text.size() > kMaxHeaderBytes) {
        error = "the header is larger than " + std::to_string(kMaxHeaderBytes) + " bytes";
        return false;
    }
    Json root;
    BoundedSax sax(root);
    // The last argument asks for strict mode: anything but white space after the JSON value is an
    // error.
    bool parsed =
        Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
    if (!parsed || root.is_discarded()) {
        error = "the header is not valid JSON: " +
                (sax.Error().empty() ? std::string("unreadable") : sax.Error());
        return false;
    }
    if (!HeaderReader(out, error).Read(root)) return false;
    out.body.assign(source.substr(end + 2));
    out.bodyLine =
        1 + static_cast<uint32_t>(std::count(source.begin(), source.begin() + static_cast<long>(end), '\n'));
    return true;
}

}  // namespace plat
