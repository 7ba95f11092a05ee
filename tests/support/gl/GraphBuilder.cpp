/*
 * Assembles a composition's property list in memory and loads it, so a test can describe its graph
 * in code. Node, Connect and the Publish calls append one dictionary each to the builder's arrays
 * and return the builder for chaining. PropertyList nests those arrays into the layout of a
 * composition file, and Build hands the result to the loader. The builder checks no names, so a
 * wrong node or port key goes into the list as given. The free functions at the end prepare shader
 * states and ready-made graphs of one node.
 */
#include "tests/support/gl/GraphBuilder.h"

#include <gtest/gtest.h>

#include "Platform/Composer/BuiltinNodeClasses.h"
#include "Platform/Composer/CompositionKeys.h"

namespace composertest {

namespace {

// Inputs and outputs share this entry: key is the name seen from outside, node and port say which
// inner port it stands for.
plat::Value Port(const std::string& key, const std::string& node, const std::string& port) {
    plat::Dictionary d;
    d.Set(plat::kPublishedPortKey, plat::Value(key));
    d.Set(plat::kPublishedPortNode, plat::Value(node));
    d.Set(plat::kPublishedPortNodePort, plat::Value(port));
    return plat::Value(std::move(d));
}

}  // namespace

// Nodes keep the order of the calls, and a repeated key adds a second entry instead of replacing
// the first.
GraphBuilder& GraphBuilder::Node(const std::string& key, const std::string& nodeClass,
                                 plat::Dictionary state) {
    plat::Dictionary d;
    d.Set(plat::kNodeKey, plat::Value(key));
    d.Set(plat::kNodeClass, plat::Value(nodeClass));
    d.Set(plat::kNodeState, plat::Value(std::move(state)));
    fNodes.emplace_back(std::move(d));
    return *this;
}

GraphBuilder& GraphBuilder::Connect(const std::string& sourceNode, const std::string& sourcePort,
                                    const std::string& destinationNode, const std::string& destinationPort) {
    plat::Dictionary d;
    d.Set(plat::kConnectionSourceNode, plat::Value(sourceNode));
    d.Set(plat::kConnectionSourcePort, plat::Value(sourcePort));
    d.Set(plat::kConnectionDestinationNode, plat::Value(destinationNode));
    d.Set(plat::kConnectionDestinationPort, plat::Value(destinationPort));
    fConnections.emplace_back(std::move(d));
    return *this;
}

GraphBuilder& GraphBuilder::PublishInput(const std::string& key, const std::string& node,
                                         const std::string& port) {
    fInputs.push_back(Port(key, node, port));
    return *this;
}

GraphBuilder& GraphBuilder::PublishOutput(const std::string& key, const std::string& node,
                                          const std::string& port) {
    fOutputs.push_back(Port(key, node, port));
    return *this;
}

// The arrays are passed on without being moved out, so the builder keeps its content and can be
// extended or built again afterwards.
plat::Value GraphBuilder::PropertyList() const {
    plat::Dictionary state;
    state.Set(plat::kGraphNodes, plat::Value(fNodes));
    state.Set(plat::kGraphConnections, plat::Value(fConnections));
    state.Set(plat::kGraphPublishedInputs, plat::Value(fInputs));
    state.Set(plat::kGraphPublishedOutputs, plat::Value(fOutputs));
    plat::Dictionary root;
    root.Set(plat::kGraphState, plat::Value(std::move(state)));
    // The outermost level is the file itself; it holds the root patch, whose state in turn holds
    // the four arrays.
    plat::Dictionary file;
    file.Set(plat::kCompositionAttributeName, plat::Value("test"));
    file.Set(plat::kCompositionFileRootPatch, plat::Value(std::move(root)));
    return plat::Value(std::move(file));
}

plat::Ref<plat::Composition> GraphBuilder::Build(const plat::NodeClassRegistry& registry) const {
    std::string error;
    plat::Ref<plat::Composition> c =
        plat::Composition::CreateFromPropertyList(PropertyList(), registry, &error);
    // ASSERT_NE would need a function returning void, so this records the failure with the
    // loader's message and goes on; the caller then receives null.
    EXPECT_NE(c, nullptr) << error;
    return c;
}

plat::Dictionary ShaderState(const std::string& fragment,
                             std::initializer_list<std::pair<const char*, const char*>> uniforms) {
    plat::Dictionary state;
    state.Set(plat::kShaderStateFragment, plat::Value(fragment));
    plat::ValueArray list;
    // The pair {"color", "color"} becomes an entry with key "color" and type "color". No default
    // value is written here.
    for (const auto& [key, type] : uniforms) {
        plat::Dictionary u;
        u.Set(plat::kPublishedPortKey, plat::Value(key));
        u.Set(plat::kPortAttributeType, plat::Value(type));
        list.emplace_back(std::move(u));
    }
    state.Set(plat::kShaderStateUniforms, plat::Value(std::move(list)));
    return state;
}

GraphBuilder PatchGraph(const char* patch, PortKeys inputs, PortKeys outputs) {
    plat::Dictionary state;
    state.Set(plat::kPlugInStatePatch, plat::Value(patch));
    GraphBuilder g;
    g.Node("p", plat::kNodeClassPlugIn, state);
    // The first of the pair is the published name, the second the port key on node "p".
    for (const auto& [name, key] : inputs) g.PublishInput(name, "p", key);
    for (const auto& [name, key] : outputs) g.PublishOutput(name, "p", key);
    return g;
}

// Writes its uniform entry by hand because ShaderState has no place for a default value.
GraphBuilder SolidColorGraph() {
    plat::Dictionary u;
    u.Set(plat::kPublishedPortKey, plat::Value("color"));
    u.Set(plat::kPortAttributeType, plat::Value("color"));
    u.Set(plat::kPortAttributeDefault, plat::Value(plat::Color{1, 1, 1, 1}));
    plat::Dictionary state;
    state.Set(plat::kShaderStateFragment,
              plat::Value("uniform vec4 color; void main() { gl_FragColor = color; }"));
    state.Set(plat::kShaderStateUniforms, plat::Value(plat::ValueArray{plat::Value(std::move(u))}));
    GraphBuilder solid;
    solid.Node("g", plat::kNodeClassGLSL, state);
    // The published name is capitalised while the uniform is not: "Color" outside leads to "color"
    // in the shader.
    solid.PublishInput("Color", "g", "color");
    return solid;
}

}  // namespace composertest
