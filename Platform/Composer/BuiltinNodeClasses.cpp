/*
 * Describes the built-in node classes and registers them by name. Each registration pairs a
 * describe function, which turns a node's state into ports, an execution mode and a time mode,
 * with a function that makes the running instance; FunctionNodeClass wraps the two as a NodeClass.
 * Some descriptions are fixed, while those of shaders, splitters, ISF nodes and plug-in nodes
 * depend on the state. A describe function reports bad state by returning false with an error
 * text, and may by then have added some ports to the description.
 */
#include "Platform/Composer/BuiltinNodeClasses.h"

#include <functional>

#include "Platform/Composer/BuiltinNodeInstances.h"
#include "Platform/Composer/CompositionKeys.h"
#include "Platform/Composer/IsfNode.h"
#include "Platform/Composer/NodeClass.h"
#include "Platform/Composer/NodeInstance.h"

namespace plat {

namespace {

using DescribeFunction =
    std::function<bool(const Dictionary&, const NodeClassRegistry&, NodeDescription&, std::string&)>;
using InstanceFunction = std::unique_ptr<NodeInstance> (*)(const GraphNode&);

// Adapts two functions to the NodeClass interface, so that a built-in class needs no subclass of
// its own. It holds no node state: whatever differs between nodes comes in through the state
// dictionary or the GraphNode.
class FunctionNodeClass : public NodeClass {
public:
    FunctionNodeClass(std::string name, DescribeFunction describe, InstanceFunction make)
        : NodeClass(std::move(name)), fDescribe(std::move(describe)), fMake(make) {}
    bool Describe(const Dictionary& state, const NodeClassRegistry& registry, NodeDescription& out,
                  std::string& error) const override {
        return fDescribe(state, registry, out, error);
    }
    std::unique_ptr<NodeInstance> CreateInstance(const GraphNode& node) const override {
        // A null fMake is allowed, and gives a class that can be described but makes no instance
        // of its own; the plug-in class is registered that way.
        return fMake ? fMake(node) : nullptr;
    }

private:
    DescribeFunction fDescribe;
    InstanceFunction fMake;
};

// The two shader classes share MakeShaderNode and differ in its flag: false for the class that has
// no output port, true for the one that gives out an image.
std::unique_ptr<NodeInstance> MakeGLSLNode(const GraphNode& node) {
    return MakeShaderNode(node, false);
}
std::unique_ptr<NodeInstance> MakeImageShaderNode(const GraphNode& node) {
    return MakeShaderNode(node, true);
}

PortSpec Port(const char* key, PortType type, Value defaultValue = Value()) {
    PortSpec p = MakePortSpec(key, type);
    // A null value means no default, and the attribute is then left out instead of being set to
    // null. A default of 0 or 0.0 is not null and is stored, so a port that defaults to zero still
    // differs from one without a default.
    if (!defaultValue.IsNull()) p.attributes.Set(kPortAttributeDefault, std::move(defaultValue));
    return p;
}

PortSpec SizePort(const char* key) {
    return Port(key, PortType::Index, Value(uint32_t{0}));
}

bool IsIdentifierChar(char c) {
    // Spelled out as ASCII ranges, which are the characters GLSL allows in identifiers, so the
    // result does not depend on the locale as isalnum would.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Shader state: fragment source (required), vertex source, uniform declarations.
bool DescribeShader(const Dictionary& state, NodeDescription& out, std::string& error) {
    const Value& fragment = state[kShaderStateFragment];
    const Value& vertex = state[kShaderStateVertex];
    // The fragment source is the only required entry. The vertex source and the uniforms may be
    // absent, but an entry of the wrong kind is an error rather than being ignored.
    if (fragment.Kind() != ValueKind::String || fragment.StringValue().empty()) {
        error = "shader without fragment source";
        return false;
    }
    if (!vertex.IsNull() && vertex.Kind() != ValueKind::String) {
        error = "shader vertex source is not a string";
        return false;
    }
    const Value& uniforms = state[kShaderStateUniforms];
    if (!uniforms.IsNull() && uniforms.Kind() != ValueKind::Array) {
        error = "shader uniforms are not an array";
        return false;
    }
    // Each declaration becomes an input port, in declaration order. The first bad one ends the
    // description, and the ports added before it stay in out.
    for (const Value& u : uniforms.ArrayValue()) {
        PortSpec p;
        if (!PortSpecFromDeclaration(u, p, error)) return false;
        // A structure feeds a float array uniform (float name[N], N <= 64).
        if (p.type == PortType::String) {
            // GLSL has no string type, so no uniform could receive such a value.
            error = "uniform \"" + p.key + "\" cannot be a " + PortTypeName(p.type);
            return false;
        }
        // The names time and resolution are reserved whether or not the source uses them.
        // FindInput sees the uniforms added so far and also the ports the caller put in out
        // beforehand, so the image shader's width and height are taken as well, while the plain
        // GLSL class leaves those two names free.
        if (p.key == "time" || p.key == "resolution" || out.FindInput(p.key)) {
            error = "uniform \"" + p.key + "\" is declared twice or reserved";
            return false;
        }
        out.inputs.push_back(std::move(p));
    }
    // This is a text search, not a parse: the word time in a shader comment also makes the node
    // time-based, while runtime or time2 does not. Either source is enough.
    bool timed = SourceUsesIdentifier(fragment.StringValue(), "time") ||
                 SourceUsesIdentifier(vertex.StringValue(), "time");
    out.timeMode = timed ? TimeMode::TimeBase : TimeMode::None;
    return true;
}

bool DescribeSplitter(const Dictionary& state, NodeDescription& out, std::string& error) {
    const Value& typeName = state[kSplitterStateType];
    // Without a type in the state the splitter passes numbers. A type name that maps to
    // PortType::Other is refused, so a misspelt type is an error and does not fall back to Number.
    PortType type = PortType::Number;
    if (!typeName.IsNull()) {
        type = PortTypeFromName(typeName.StringValue());
        if (type == PortType::Other) {
            error = "splitter of unknown type \"" + typeName.StringValue() + "\"";
            return false;
        }
    }
    PortSpec in = Port("input", type);
    // Limits apply only to Index and Number ports, and each is optional on its own. A limit that
    // is not a number is skipped without an error.
    if (type == PortType::Index || type == PortType::Number) {
        const Value& lo = state[kSplitterStateInputMin];
        const Value& hi = state[kSplitterStateInputMax];
        if (lo.Kind() == ValueKind::Number) in.attributes.Set(kPortAttributeMinimum, lo);
        if (hi.Kind() == ValueKind::Number) in.attributes.Set(kPortAttributeMaximum, hi);
    }
    const Value& labels = state[kSplitterStateIndexLabels];
    // Labels turn an Index input into a menu, one item for each text in the array; for other types
    // they are ignored.
    if (type == PortType::Index && labels.Kind() == ValueKind::Array) {
        ValueArray items;
        for (const std::string& s : labels.ToTextArray()) items.emplace_back(s);
        in.attributes.Set(kPortAttributeMenuItems, Value(std::move(items)));
    }
    out.inputs.push_back(std::move(in));
    // The output takes the input's type but none of its limits or labels, which sit on the input
    // alone.
    out.outputs.push_back(Port("output", type));
    out.executionMode = ExecutionMode::Processor;
    return true;
}

void Register(NodeClassRegistry& registry, const char* name, DescribeFunction f, InstanceFunction make) {
    // Built-in names are distinct; a clash only means an earlier class of that name stays.
    (void)registry.Register(std::make_unique<FunctionNodeClass>(name, std::move(f), make));
}

// An image drawn over the whole target, fitted or stretched.
bool DescribeImageDraw(const Dictionary&, const NodeClassRegistry&, NodeDescription& out, std::string&) {
    out.inputs.push_back(Port("image", PortType::Image));
    PortSpec mode = Port("mode", PortType::Index, Value(uint32_t{0}));
    mode.attributes.Set(kPortAttributeMinimum, Value(0));
    // The mode is an index into the menu items, so the maximum must stay one less than their
    // number: two items, 0 to 1. Image ports are given no default, so the image has none until one
    // is connected or set.
    mode.attributes.Set(kPortAttributeMaximum, Value(1));
    mode.attributes.Set(kPortAttributeMenuItems, Value(ValueArray{Value("Fit"), Value("Stretch")}));
    out.inputs.push_back(std::move(mode));
    out.executionMode = ExecutionMode::Consumer;
    return true;
}

// Two images mixed by a progress from 0 to 1.
bool DescribeCrossfade(const Dictionary&, const NodeClassRegistry&, NodeDescription& out, std::string&) {
    out.inputs.push_back(Port("source", PortType::Image));
    out.inputs.push_back(Port("destination", PortType::Image));
    // The default of 0.0 is the low end of the range, so a new node starts at the beginning of the
    // fade.
    PortSpec progress = Port("progress", PortType::Number, Value(0.0));
    progress.attributes.Set(kPortAttributeMinimum, Value(0.0));
    progress.attributes.Set(kPortAttributeMaximum, Value(1.0));
    out.inputs.push_back(std::move(progress));
    out.outputs.push_back(Port("image", PortType::Image));
    out.executionMode = ExecutionMode::Processor;
    return true;
}

// A wave of the composition time.
bool DescribeLfo(const Dictionary&, const NodeClassRegistry&, NodeDescription& out, std::string&) {
    PortSpec type = Port("type", PortType::Index, Value(uint32_t{0}));
    type.attributes.Set(kPortAttributeMinimum, Value(0));
    // Five wave names, so indexes 0 to 4; a new wave needs both a menu item and a higher maximum.
    // Saved indexes depend on the order of the items, so new ones belong at the end.
    type.attributes.Set(kPortAttributeMaximum, Value(4));
    type.attributes.Set(kPortAttributeMenuItems,
                        Value(ValueArray{Value("Sine"), Value("Triangle"), Value("Square"), Value("Sawtooth"),
                                         Value("Random")}));
    out.inputs.push_back(std::move(type));
    out.inputs.push_back(Port("period", PortType::Number, Value(1.0)));
    PortSpec phase = Port("phase", PortType::Number, Value(0.0));
    phase.attributes.Set(kPortAttributeMinimum, Value(0.0));
    phase.attributes.Set(kPortAttributeMaximum, Value(1.0));
    out.inputs.push_back(std::move(phase));
    // Of the inputs, only type and phase carry limits. Period, amplitude and offset are described
    // without a range.
    out.inputs.push_back(Port("amplitude", PortType::Number, Value(1.0)));
    out.inputs.push_back(Port("offset", PortType::Number, Value(0.0)));
    out.outputs.push_back(Port("value", PortType::Number));
    out.executionMode = ExecutionMode::Provider;
    // Set outright because the output depends on time whatever the state holds, whereas the shader
    // classes derive the mode from their source.
    out.timeMode = TimeMode::TimeBase;
    return true;
}

// A colour from three components and alpha, RGB or HSV.
bool DescribeColorCompose(const Dictionary&, const NodeClassRegistry&, NodeDescription& out, std::string&) {
    PortSpec model = Port("model", PortType::Index, Value(uint32_t{0}));
    model.attributes.Set(kPortAttributeMinimum, Value(0));
    model.attributes.Set(kPortAttributeMaximum, Value(1));
    model.attributes.Set(kPortAttributeMenuItems, Value(ValueArray{Value("RGB"), Value("HSV")}));
    out.inputs.push_back(std::move(model));
    // The names are neutral because the same three ports serve both models. In RGB the defaults
    // give opaque white.
    out.inputs.push_back(Port("value1", PortType::Number, Value(1.0)));
    out.inputs.push_back(Port("value2", PortType::Number, Value(1.0)));
    out.inputs.push_back(Port("value3", PortType::Number, Value(1.0)));
    out.inputs.push_back(Port("alpha", PortType::Number, Value(1.0)));
    out.outputs.push_back(Port("color", PortType::Color));
    out.executionMode = ExecutionMode::Processor;
    return true;
}

// The ports of the loaded plug-in patch the state names.
bool DescribePlugInNode(const Dictionary& state, const NodeClassRegistry& registry, NodeDescription& out,
                        std::string& error) {
    const std::string& name = state[kPlugInStatePatch].StringValue();
    // The patch is looked up on every call, so the result depends on which patches the registry
    // holds at that moment. The same node can fail before its plug-in is loaded and succeed
    // afterwards.
    const NodeClass* patch = registry.FindPatch(name);
    if (!patch) {
        error = "no plug-in patch \"" + name + "\"";
        return false;
    }
    // The patch is itself a NodeClass and fills out the whole description, modes included. It gets
    // the node's own state, so it can read more entries than the patch name.
    return patch->Describe(state, registry, out, error);
}

}  // namespace

bool SourceUsesIdentifier(const std::string& source, std::string_view name) {
    // Finds the name as a whole, case-sensitive word. In "runtime * time" the match at 3 is
    // rejected because an n precedes it, the search resumes at 4, and the match at 10 counts. The
    // start and the end of the source serve as word boundaries.
    for (size_t pos = source.find(name); pos != std::string::npos; pos = source.find(name, pos + 1)) {
        bool before = pos > 0 && IsIdentifierChar(source[pos - 1]);
        size_t end = pos + name.size();
        bool after = end < source.size() && IsIdentifierChar(source[end]);
        if (!before && !after) return true;
    }
    return false;
}

// Among the classes described here, Consumer ones have no output port, while Provider and
// Processor ones have at least one. Ports appear in the order in which they are pushed.
void RegisterBuiltinNodeClasses(NodeClassRegistry& registry) {
    Register(
        registry, kNodeClassClear,
        [](const Dictionary&, const NodeClassRegistry&, NodeDescription& out, std::string&) {
            out.inputs.push_back(Port("color", PortType::Color, Value(Color{0, 0, 0, 1})));
            out.executionMode = ExecutionMode::Consumer;
            return true;
        },
        MakeClearNode);
    Register(
        registry, kNodeClassGLSL,
        [](const Dictionary& state, const NodeClassRegistry&, NodeDescription& out, std::string& error) {
            // DescribeShader sets only the inputs and the time mode, so each shader class chooses
            // its execution mode itself.
            out.executionMode = ExecutionMode::Consumer;
            return DescribeShader(state, out, error);
        },
        MakeGLSLNode);
    Register(
        registry, kNodeClassImageShader,
        [](const Dictionary& state, const NodeClassRegistry&, NodeDescription& out, std::string& error) {
            // These ports must be added before DescribeShader runs, since its duplicate check only
            // sees what is already in out. Added later, a uniform called width would pass the
            // check and leave two inputs with the same key.
            out.inputs.push_back(SizePort("width"));
            out.inputs.push_back(SizePort("height"));
            out.outputs.push_back(Port("image", PortType::Image));
            out.executionMode = ExecutionMode::Processor;
            return DescribeShader(state, out, error);
        },
        MakeImageShaderNode);
    Register(registry, kNodeClassImageDraw, DescribeImageDraw, MakeImageDrawNode);
    Register(
        registry, kNodeClassSplitter,
        [](const Dictionary& state, const NodeClassRegistry&, NodeDescription& out, std::string& error) {
            return DescribeSplitter(state, out, error);
        },
        MakeSplitterNode);
    Register(
        registry, kNodeClassColorFill,
        [](const Dictionary&, const NodeClassRegistry&, NodeDescription& out, std::string&) {
            out.inputs.push_back(Port("color", PortType::Color, Value(Color{1, 1, 1, 1})));
            out.inputs.push_back(SizePort("width"));
            out.inputs.push_back(SizePort("height"));
            out.outputs.push_back(Port("image", PortType::Image));
            out.executionMode = ExecutionMode::Provider;
            return true;
        },
        MakeColorFillNode);
    Register(registry, kNodeClassCrossfade, DescribeCrossfade, MakeCrossfadeNode);
    Register(
        registry, kNodeClassHostDraw,
        [](const Dictionary&, const NodeClassRegistry&, NodeDescription& out, std::string&) {
            out.inputs.push_back(Port("image", PortType::Image));
            out.executionMode = ExecutionMode::Consumer;
            return true;
        },
        MakeHostDrawNode);
    Register(registry, kNodeClassLfo, DescribeLfo, MakeLfoNode);
    Register(registry, kNodeClassColorCompose, DescribeColorCompose, MakeColorComposeNode);
    // No make function: CreateInstance gives null for this class, so code that builds instances
    // can't get one for a plug-in node from here.
    Register(registry, kNodeClassPlugIn, DescribePlugInNode, nullptr);
    // The modes and ports all come from DescribeIsfNode; the lambda only drops the registry
    // argument, which that function does not take.
    Register(
        registry, kNodeClassIsf,
        [](const Dictionary& state, const NodeClassRegistry&, NodeDescription& out, std::string& error) {
            return DescribeIsfNode(state, out, error);
        },
        MakeIsfNode);
}

}  // namespace plat
