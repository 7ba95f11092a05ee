#include <string>

#include "Platform/Composer/Composition.h"
#include "Platform/Composer/CompositionKeys.h"
#include "Platform/Composer/IsfHeader.h"
#include "Platform/Composer/IsfNode.h"
#include "Platform/Foundation/FileIO.h"

namespace plat {

namespace {

constexpr char kNodeKeyIsf[] = "isf";
constexpr char kMakerCategory[] = "lumetra.category";

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The filter category the ISF categories come closest to.
const char* FilterCategory(const std::vector<std::string>& categories) {
    for (const std::string& c : categories)
        if (Contains(c, "Distortion") || Contains(c, "Geometry") || Contains(c, "Tile"))
            return kCompositionCategoryDistortion;
    for (const std::string& c : categories)
        if (Contains(c, "Utility") || Contains(c, "Color Adjustment") || Contains(c, "Key"))
            return kCompositionCategoryUtility;
    return kCompositionCategoryStylize;
}

// The published key of a node input: protocol keys for the images a filter or transition takes, for
// the first audioFFT input (the host fills it with the sound's spectrum) and for the first audio input
// (the host fills it with the sound's waveform).
std::string PublishedKey(const std::string& port, const IsfHeader& header) {
    const IsfKind kind = header.kind;
    for (const IsfInput& in : header.inputs) {
        if (in.type != IsfInputType::AudioFFT) continue;
        if (in.name == port) return kProtocolInputAudioSpectrum;
        break;
    }
    for (const IsfInput& in : header.inputs) {
        if (in.type != IsfInputType::Audio) continue;
        if (in.name == port) return kProtocolInputAudioWaveform;
        break;
    }
    if (kind == IsfKind::Filter && port == "inputImage") return kProtocolInputImage;
    if (kind == IsfKind::Transition && port == "startImage") return kProtocolInputSourceImage;
    if (kind == IsfKind::Transition && port == "endImage") return kProtocolInputDestinationImage;
    return port;
}

Value Published(const std::string& key, const std::string& port, const Value& name) {
    Dictionary d;
    d.Set(kPublishedPortKey, Value(key));
    d.Set(kPublishedPortNode, Value(kNodeKeyIsf));
    d.Set(kPublishedPortNodePort, Value(port));
    if (!name.IsNull()) d.Set(kPortAttributeName, name);
    return Value(std::move(d));
}

std::string Stem(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

bool Composition::IsIsfPath(std::string_view path) {
    return path.size() > 3 && path.substr(path.size() - 3) == ".fs";
}

Ref<Composition> Composition::CreateFromIsfFile(const std::string& path, const NodeClassRegistry& registry,
                                                std::string* error) {
    std::string fragment, vertex;
    if (ReadWholeFile(path, IsfHeader::kMaxSourceBytes, fragment) != ReadFileResult::kOk) {
        if (error) *error = "not a readable ISF shader of at most 1 MiB: " + path;
        return nullptr;
    }
    std::string vertexPath = path.substr(0, path.size() - 3) + ".vs";
    ReadFileResult r = ReadWholeFile(vertexPath, IsfHeader::kMaxSourceBytes, vertex);
    if (r != ReadFileResult::kOk && r != ReadFileResult::kNotFound) {
        if (error) *error = "unreadable vertex shader " + vertexPath;
        return nullptr;
    }
    return CreateFromIsf(fragment, vertex, path, registry, error);
}

Ref<Composition> Composition::CreateFromIsf(std::string_view fragment, std::string_view vertex,
                                            const std::string& path, const NodeClassRegistry& registry,
                                            std::string* error) {
    IsfHeader header;
    std::string why;
    if (!IsfHeader::Parse(fragment, header, why)) {
        if (error) *error = (path.empty() ? std::string() : path + ": ") + why;
        return nullptr;
    }
    Dictionary state;
    state.Set(kIsfStateFragment, Value(std::string(fragment)));
    if (!vertex.empty()) state.Set(kIsfStateVertex, Value(std::string(vertex)));
    if (!path.empty()) state.Set(kIsfStateFile, Value(path));
    Dictionary node;
    node.Set(kNodeKey, Value(kNodeKeyIsf));
    node.Set(kNodeClass, Value(kNodeClassIsf));
    node.Set(kNodeState, Value(state));

    const NodeClass* isf = registry.Find(kNodeClassIsf);
    NodeDescription description;
    if (!isf || !isf->Describe(state, registry, description, why)) {
        if (error) *error = isf ? why : "no ISF node class";
        return nullptr;
    }
    ValueArray inputs, outputs;
    for (const PortSpec& p : description.inputs)
        inputs.push_back(Published(PublishedKey(p.key, header), p.key, p.attributes[kPortAttributeName]));
    if (header.kind == IsfKind::Filter)
        outputs.push_back(Published(kProtocolOutputImage, kIsfOutputImage, Value()));

    Dictionary graph;
    graph.Set(kGraphNodes, Value(ValueArray{Value(std::move(node))}));
    graph.Set(kGraphPublishedInputs, Value(std::move(inputs)));
    graph.Set(kGraphPublishedOutputs, Value(std::move(outputs)));
    Dictionary rootPatch;
    rootPatch.Set(kGraphState, Value(std::move(graph)));

    Dictionary root;
    root.Set(kCompositionAttributeName, Value(path.empty() ? std::string("ISF") : Stem(path)));
    if (!header.description.empty()) root.Set(kCompositionAttributeDescription, Value(header.description));
    if (!header.credit.empty()) root.Set(kCompositionAttributeCredit, Value(header.credit));
    ValueArray categories;
    for (const std::string& c : header.categories) categories.emplace_back(c);
    root.Set(kCompositionAttributeCategories, Value(std::move(categories)));
    if (!header.categories.empty()) root.Set(kMakerCategory, Value(header.categories.front()));
    const char* protocol = kProtocolGraphicAnimation;
    if (header.kind == IsfKind::Filter) {
        protocol = kProtocolImageFilter;
        root.Set(kCompositionAttributeCategory, Value(FilterCategory(header.categories)));
    } else if (header.kind == IsfKind::Transition) {
        protocol = kProtocolGraphicTransition;
    }
    root.Set(kCompositionFileProtocols, Value(ValueArray{Value(protocol)}));
    root.Set(kCompositionFileRootPatch, Value(std::move(rootPatch)));

    Ref<Composition> c = CreateFromPropertyList(Value(std::move(root)), registry, error);
    if (c) c->fPath = path;
    return c;
}

}  // namespace plat
