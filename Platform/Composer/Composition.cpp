/*
 * Turns a property list into a Composition. The factories differ in where the list comes from;
 * each passes it to Load on a fresh object, which has the graph built and checked and then derives
 * the port keys, protocols and attributes from it. A failure gives the caller null and, if asked
 * for, a reason. The lookups at the end only read what Load stored.
 */
#include "Platform/Composer/Composition.h"

#include "Platform/Composer/CompositionKeys.h"
#include "Platform/Foundation/PropertyList.h"

namespace plat {

namespace {

// The factories let callers pass null for the error, so the reason is dropped here in that case.
void SetError(std::string* out, const std::string& error) {
    if (out) *out = error;
}

// Only the last extension goes: "/x/Wave.v2.plist" gives "Wave.v2". A dot in first place does not
// count as an extension, so "/x/.plist" gives ".plist" and not an empty name.
std::string FileStem(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

Ref<Composition> Composition::CreateFromFile(const std::string& path, const NodeClassRegistry& registry,
                                             std::string* error) {
    if (path.empty()) {
        SetError(error, "no path");
        return nullptr;
    }
    if (IsIsfPath(path)) return CreateFromIsfFile(path, registry, error);
    Value root;
    if (!ReadPropertyListFile(path, root)) {
        SetError(error, "not a readable property list: " + path);
        return nullptr;
    }
    Ref<Composition> c = Adopt(new Composition);
    c->fPath = path;
    // Load needs a string to write to, while error may be null.
    std::string why;
    if (!c->Load(root, registry, why)) {
        SetError(error, why);
        return nullptr;
    }
    // Has to follow Load, which fills fAttributes: a name in the file wins over the one made from
    // the path.
    if (!c->fAttributes.Contains(kCompositionAttributeName))
        c->fAttributes.Set(kCompositionAttributeName, Value(FileStem(path)));
    return c;
}

Ref<Composition> Composition::CreateFromData(const uint8_t* data, size_t size,
                                             const NodeClassRegistry& registry, std::string* error) {
    Value root;
    if (!ReadPropertyList(data, size, root)) {
        SetError(error, "not a readable property list");
        return nullptr;
    }
    return CreateFromPropertyList(root, registry, error);
}

Ref<Composition> Composition::CreateFromPropertyList(const Value& root, const NodeClassRegistry& registry,
                                                     std::string* error) {
    Ref<Composition> c = Adopt(new Composition);
    std::string why;
    if (!c->Load(root, registry, why)) {
        SetError(error, why);
        return nullptr;
    }
    return c;
}

// May stop halfway with some members already filled, so the object is usable only after true; the
// factories drop it otherwise.
bool Composition::Load(const Value& root, const NodeClassRegistry& registry, std::string& error) {
    if (root.Kind() != ValueKind::Dictionary) {
        error = "the file is not a dictionary";
        return false;
    }
    const Value& protocols = root[kCompositionFileProtocols];
    const Value& portAttributes = root[kCompositionFilePortAttributes];
    if (!protocols.IsNull() && protocols.Kind() != ValueKind::Array) {
        error = "protocols is not an array";
        return false;
    }
    if (!portAttributes.IsNull() && portAttributes.Kind() != ValueKind::Dictionary) {
        error = "portAttributes is not a dictionary";
        return false;
    }
    // Checked up front because Name() later reads this attribute as a string.
    const Value& name = root[kCompositionAttributeName];
    if (!name.IsNull() && name.Kind() != ValueKind::String) {
        error = "name is not a string";
        return false;
    }
    if (!CompositionGraph::Build(root[kCompositionFileRootPatch], registry, fGraph, error)) return false;

    for (const Value& p : protocols.ArrayValue()) {
        if (p.Kind() != ValueKind::String) {
            error = "a protocol is not a string";
            return false;
        }
        fProtocols.push_back(p.StringValue());
    }
    for (const PublishedPort& p : fGraph.PublishedInputs()) fInputKeys.push_back(p.key);
    for (const PublishedPort& p : fGraph.PublishedOutputs()) {
        // Input and output keys share one namespace, since PortAttributes takes a key alone and
        // would find only the input.
        for (const std::string& in : fInputKeys) {
            if (in == p.key) {
                error = "port \"" + p.key + "\" is both an input and an output";
                return false;
            }
        }
        fOutputKeys.push_back(p.key);
    }

    // Every entry not consumed above becomes an attribute, including ones this code does not know.
    for (const auto& [key, value] : root.DictionaryValue()) {
        if (key == kCompositionFileProtocols || key == kCompositionFilePortAttributes ||
            key == kCompositionFileRootPatch)
            continue;
        fAttributes.Set(key, value);
    }
    // Set after the copy so that the values computed from the graph replace any the file gives
    // under the same keys.
    fAttributes.Set(kCompositionAttributeHasConsumers, Value(fGraph.HasConsumers()));
    fAttributes.Set(kCompositionAttributeIsTimeDependent, Value(fGraph.IsTimeDependent()));
    fRoot = root;
    return true;
}

// The result points into the graph, so it is valid only as long as the composition.
const Dictionary* Composition::PortAttributes(std::string_view key) const {
    for (const PublishedPort& p : fGraph.PublishedInputs())
        if (p.key == key) return &p.attributes;
    for (const PublishedPort& p : fGraph.PublishedOutputs())
        if (p.key == key) return &p.attributes;
    return nullptr;
}

bool Composition::ConformsTo(std::string_view protocol) const {
    for (const std::string& p : fProtocols)
        if (p == protocol) return true;
    return false;
}

}  // namespace plat
