/*
 * Builds a CompositionGraph from a property list and refuses anything inconsistent. Build runs the
 * steps in a fixed order: nodes first, then connections and published ports, which look nodes up
 * by key and store indexes, and finally the sort, which needs the connections. The connection and
 * published-input steps share one record of fed inputs, so that no input gets two sources. The
 * first failing step ends the build with its reason.
 */
#include "Platform/Composer/CompositionGraph.h"

#include <set>

#include "Platform/Composer/CompositionKeys.h"

namespace plat {

namespace {

bool IsImage(PortType t) {
    return t == PortType::Image;
}

// The index returned is also the port's position in inputValues when the list is a node's inputs.
long FindPort(const std::vector<PortSpec>& ports, std::string_view key) {
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].key == key) return static_cast<long>(i);
    return -1;
}

// Missing, of another kind and empty all give null, so callers need one test for a required
// string. The pointer refers into dict and must not outlive it.
const std::string* StringEntry(const Value& dict, const char* key) {
    const Value& v = dict[key];
    if (v.Kind() != ValueKind::String || v.StringValue().empty()) return nullptr;
    return &v.StringValue();
}

// Converts a default attribute, if any, to the port's type.
bool NormalizeDefault(PortSpec& port, std::string& error) {
    const Value* d = port.attributes.Find(kPortAttributeDefault);
    if (!d) return true;
    Value converted;
    if (!ConvertForPort(*d, port.type, converted)) {
        error = "default of port \"" + port.key + "\" does not fit its type";
        return false;
    }
    // Stored in converted form, so later readers find a value of the port's own type.
    port.attributes.Set(kPortAttributeDefault, std::move(converted));
    return true;
}

// Fills node from one entry. The class must be found first, because its Describe derives the ports
// from the state, and the input values can be checked only against those ports.
bool BuildNode(const Value& entry, const NodeClassRegistry& registry, GraphNode& node, std::string& error) {
    if (entry.Kind() != ValueKind::Dictionary) {
        error = "a node is not a dictionary";
        return false;
    }
    const std::string* key = StringEntry(entry, kNodeKey);
    const std::string* className = StringEntry(entry, kNodeClass);
    if (!key || !className) {
        error = "a node has no key or class";
        return false;
    }
    node.key = *key;
    node.nodeClass = registry.Find(*className);
    if (!node.nodeClass) {
        error = "node \"" + node.key + "\" has unknown class \"" + *className + "\"";
        return false;
    }
    const Value& state = entry[kNodeState];
    if (!state.IsNull() && state.Kind() != ValueKind::Dictionary) {
        error = "state of node \"" + node.key + "\" is not a dictionary";
        return false;
    }
    node.state = state.DictionaryValue();
    std::string why;
    if (!node.nodeClass->Describe(node.state, registry, node.description, why)) {
        error = "node \"" + node.key + "\": " + why;
        return false;
    }
    for (auto* ports : {&node.description.inputs, &node.description.outputs}) {
        // The views stay valid because the loop changes the ports' attributes but not their keys.
        // Inputs and outputs get separate sets, so an input and an output may share a key.
        std::set<std::string_view> seen;
        for (PortSpec& p : *ports) {
            if (!seen.insert(p.key).second) {
                error = "node \"" + node.key + "\" has port \"" + p.key + "\" twice";
                return false;
            }
            // Overwrites whatever type attribute the description carried, keeping it in step with
            // p.type.
            p.attributes.Set(kPortAttributeType, Value(PortTypeName(p.type)));
            if (!NormalizeDefault(p, error)) return false;
        }
    }
    const Value& values = node.state[kNodeInputValues];
    if (!values.IsNull() && values.Kind() != ValueKind::Dictionary) {
        error = "input values of node \"" + node.key + "\" are not a dictionary";
        return false;
    }
    // The loop below visits only known ports, so a misspelt key would go unnoticed without this
    // pass.
    for (const auto& [portKey, v] : values.DictionaryValue()) {
        if (!node.description.FindInput(portKey)) {
            error = "node \"" + node.key + "\" has a value for unknown input \"" + portKey + "\"";
            return false;
        }
    }
    // Later sources win: the type's own default, then the port's default attribute, then the value
    // in the node's state. With a default of 1 and a state value of 0.5, the input starts at 0.5.
    for (const PortSpec& p : node.description.inputs) {
        Value value = DefaultForPort(p.type);
        if (const Value* d = p.attributes.Find(kPortAttributeDefault)) value = *d;
        if (const Value* given = values.DictionaryValue().Find(p.key)) {
            if (!ConvertForPort(*given, p.type, value)) {
                error = "value of \"" + node.key + "." + p.key + "\" does not fit its type";
                return false;
            }
        }
        // One value is pushed per input, in port order, so a port index also indexes inputValues;
        // AddPublishedPort relies on this.
        node.inputValues.push_back(std::move(value));
    }
    return true;
}

}  // namespace

long CompositionGraph::FindNode(std::string_view key) const {
    for (size_t i = 0; i < fNodes.size(); ++i)
        if (fNodes[i].key == key) return static_cast<long>(i);
    return -1;
}

// Gives an index into fConnections, not a node index. An input fed by a published port also gives
// -1, since only connections are searched.
long CompositionGraph::SourceOf(size_t node, size_t inputPort) const {
    for (size_t i = 0; i < fConnections.size(); ++i)
        if (fConnections[i].destinationNode == node && fConnections[i].destinationPort == inputPort)
            return static_cast<long>(i);
    return -1;
}

// Lives only while Build runs; the finished graph does not keep it.
struct CompositionGraph::FedInputs {
    std::set<std::pair<size_t, size_t>> inputs;  // (node, input port)
};

namespace {

struct GraphLists {
    const Value* nodes = nullptr;
    const Value* connections = nullptr;
    const Value* inputs = nullptr;
    const Value* outputs = nullptr;
};

// The state's four lists, each an array (or absent) and within the limits.
bool FindGraphLists(const Value& rootPatch, const GraphLimits& limits, GraphLists& lists,
                    std::string& error) {
    if (rootPatch.Kind() != ValueKind::Dictionary) {
        error = "rootPatch is not a dictionary";
        return false;
    }
    const Value& state = rootPatch[kGraphState];
    if (state.Kind() != ValueKind::Dictionary) {
        error = "rootPatch has no state dictionary";
        return false;
    }
    lists = {&state[kGraphNodes], &state[kGraphConnections], &state[kGraphPublishedInputs],
             &state[kGraphPublishedOutputs]};
    for (const Value* list : {lists.nodes, lists.connections, lists.inputs, lists.outputs}) {
        // An absent list passes and counts as empty, so a graph without connections may leave that
        // entry out.
        if (!list->IsNull() && list->Kind() != ValueKind::Array) {
            error = "nodes, connections and published ports must be arrays";
            return false;
        }
    }
    // Checked before any node is built, so an oversized file costs no further work. The limits are
    // inclusive: by default 4096 nodes pass and 4097 fail.
    if (lists.nodes->ArrayValue().size() > limits.maxNodes ||
        lists.connections->ArrayValue().size() > limits.maxConnections ||
        lists.inputs->ArrayValue().size() > limits.maxPublishedPorts ||
        lists.outputs->ArrayValue().size() > limits.maxPublishedPorts) {
        error = "graph too large";
        return false;
    }
    return true;
}

}  // namespace

bool CompositionGraph::Build(const Value& rootPatch, const NodeClassRegistry& registry, CompositionGraph& out,
                             std::string& error, const GraphLimits& limits) {
    // Cleared first and filled only at the end, so a failed build leaves out empty and not half
    // built.
    out = CompositionGraph();
    GraphLists lists;
    if (!FindGraphLists(rootPatch, limits, lists, error)) return false;
    CompositionGraph g;
    // Which inputs already have a source: connections and published inputs alike.
    FedInputs fed;
    // Connections come before published inputs, so when both feed the same input it is the
    // published one that gets reported.
    if (!g.AddNodes(*lists.nodes, registry, error) || !g.AddConnections(*lists.connections, fed, error) ||
        !g.AddPublishedPorts(true, *lists.inputs, fed, error) ||
        !g.AddPublishedPorts(false, *lists.outputs, fed, error) || !g.SortNodes(error))
        return false;
    out = std::move(g);
    return true;
}

bool CompositionGraph::AddNodes(const Value& nodes, const NodeClassRegistry& registry, std::string& error) {
    std::set<std::string_view> nodeKeys;
    for (const Value& entry : nodes.ArrayValue()) {
        GraphNode node;
        if (!BuildNode(entry, registry, node, error)) return false;
        fNodes.push_back(std::move(node));
    }
    // Done after all nodes are in place: the set holds views of the keys inside fNodes, and
    // growing the vector could move those strings and leave the views dangling.
    for (const GraphNode& n : fNodes) {
        if (!nodeKeys.insert(n.key).second) {
            error = "node key \"" + n.key + "\" is used twice";
            return false;
        }
    }
    return true;
}

bool CompositionGraph::AddConnections(const Value& connections, FedInputs& fed, std::string& error) {
    for (const Value& entry : connections.ArrayValue()) {
        const std::string* sn = StringEntry(entry, kConnectionSourceNode);
        const std::string* sp = StringEntry(entry, kConnectionSourcePort);
        const std::string* dn = StringEntry(entry, kConnectionDestinationNode);
        const std::string* dp = StringEntry(entry, kConnectionDestinationPort);
        if (!sn || !sp || !dn || !dp) {
            error = "a connection lacks a node or port";
            return false;
        }
        // A missing node carries on as port -1, so one test below covers both a missing node and a
        // missing port.
        long src = FindNode(*sn), dst = FindNode(*dn);
        long srcPort = src < 0 ? -1 : FindPort(fNodes[static_cast<size_t>(src)].description.outputs, *sp);
        long dstPort = dst < 0 ? -1 : FindPort(fNodes[static_cast<size_t>(dst)].description.inputs, *dp);
        std::string name = *sn + "." + *sp + " -> " + *dn + "." + *dp;
        if (srcPort < 0 || dstPort < 0) {
            error = "connection " + name + " names a missing node or port";
            return false;
        }
        GraphConnection c{static_cast<size_t>(src), static_cast<size_t>(srcPort), static_cast<size_t>(dst),
                          static_cast<size_t>(dstPort)};
        PortType from = fNodes[c.sourceNode].description.outputs[c.sourcePort].type;
        PortType to = fNodes[c.destinationNode].description.inputs[c.destinationPort].type;
        // Only the split between image and other ports is enforced; two non-image ports of
        // different types may be joined.
        if (IsImage(from) != IsImage(to)) {
            error = "connection " + name + " joins an image port to another kind";
            return false;
        }
        // Insertion fails if the pair is already there. One output may still feed many inputs, as
        // sources are not recorded.
        if (!fed.inputs.insert({c.destinationNode, c.destinationPort}).second) {
            error = "connection " + name + " feeds an input that already has a source";
            return false;
        }
        fConnections.push_back(c);
    }
    return true;
}

bool CompositionGraph::AddPublishedPorts(bool inputs, const Value& list, FedInputs& fed, std::string& error) {
    std::vector<PublishedPort>& ports = inputs ? fInputs : fOutputs;
    for (const Value& entry : list.ArrayValue())
        if (!AddPublishedPort(inputs, entry, fed, error)) return false;
    // Compared once all ports are stored, because the views point into the vector's own strings.
    std::set<std::string_view> keys;
    for (const PublishedPort& pub : ports) {
        if (!keys.insert(pub.key).second) {
            error = "published port \"" + pub.key + "\" appears twice";
            return false;
        }
    }
    return true;
}

// The published port's attributes are layered: the node port's own, then the published name, then
// the node's current input value as default, then the entries given here. The last one set wins.
bool CompositionGraph::AddPublishedPort(bool inputs, const Value& entry, FedInputs& fed, std::string& error) {
    const std::string* key = StringEntry(entry, kPublishedPortKey);
    const std::string* nodeKey = StringEntry(entry, kPublishedPortNode);
    const std::string* portKey = StringEntry(entry, kPublishedPortNodePort);
    if (!key || !nodeKey || !portKey) {
        error = "a published port lacks its key, node or port";
        return false;
    }
    long n = FindNode(*nodeKey);
    const GraphNode* node = n < 0 ? nullptr : &fNodes[static_cast<size_t>(n)];
    long p = !node ? -1 : FindPort(inputs ? node->description.inputs : node->description.outputs, *portKey);
    if (p < 0) {
        error = "published port \"" + *key + "\" names a missing node or port";
        return false;
    }
    PublishedPort pub;
    pub.key = *key;
    pub.node = static_cast<size_t>(n);
    pub.port = static_cast<size_t>(p);
    const PortSpec& spec = (inputs ? node->description.inputs : node->description.outputs)[pub.port];
    pub.type = spec.type;
    pub.attributes = spec.attributes;
    pub.attributes.Set(kPortAttributeName, Value(pub.key));
    // Outputs skip this check, so the same node output may be published under several keys.
    if (inputs) {
        if (!fed.inputs.insert({pub.node, pub.port}).second) {
            error = "published input \"" + *key + "\" feeds an input that already has a source";
            return false;
        }
        // Shows the value the input really starts with: if the port's default is 0 but the node's
        // state gives 0.5, the published default is 0.5.
        if (spec.type != PortType::Image)
            pub.attributes.Set(kPortAttributeDefault, node->inputValues[pub.port]);
    }
    // The keys that locate the port are not attributes, and the type is left out so that a file
    // cannot contradict the node port's real type.
    for (const auto& [k, v] : entry.DictionaryValue()) {
        if (k == kPublishedPortKey || k == kPublishedPortNode || k == kPublishedPortNodePort ||
            k == kPortAttributeType)
            continue;
        pub.attributes.Set(k, v);
    }
    // A temporary PortSpec lets NormalizeDefault convert a default just copied raw from the entry,
    // with the published key in any error.
    PortSpec check{pub.key, pub.type, pub.attributes};
    if (!NormalizeDefault(check, error)) return false;
    pub.attributes = std::move(check.attributes);
    // A default given on the published port is the node input's starting value too.
    if (inputs && entry.DictionaryValue().Contains(kPortAttributeDefault))
        fNodes[pub.node].inputValues[pub.port] = pub.attributes.Get(kPortAttributeDefault);
    (inputs ? fInputs : fOutputs).push_back(std::move(pub));
    return true;
}

// Kahn's algorithm: every node ends up in the order unless there is a cycle.
bool CompositionGraph::SortNodes(std::string& error) {
    // Counts incoming connections, not distinct source nodes. Two connections between the same
    // pair count twice and are also taken off twice below.
    std::vector<size_t> pending(fNodes.size(), 0);
    for (const GraphConnection& c : fConnections) ++pending[c.destinationNode];
    std::vector<size_t> ready;
    // Pushed from the highest index down because ready is used as a stack, so the lowest index
    // comes off first. With nodes 0, 1, 2 and one connection from 2 to 0, ready holds 2, 1 and the
    // order becomes 1, 2, 0.
    for (size_t i = fNodes.size(); i-- > 0;)
        if (pending[i] == 0) ready.push_back(i);
    while (!ready.empty()) {
        size_t n = ready.back();
        ready.pop_back();
        fOrder.push_back(n);
        for (const GraphConnection& c : fConnections)
            if (c.sourceNode == n && --pending[c.destinationNode] == 0) ready.push_back(c.destinationNode);
    }
    // Nodes on a cycle, or behind one, never reach a count of zero and are missing from the order.
    // A node connected to itself is caught the same way.
    if (fOrder.size() != fNodes.size()) {
        error = "the connections form a cycle";
        return false;
    }
    return true;
}

// One consumer node is enough, whether or not anything is connected to it; an empty graph has
// none.
bool CompositionGraph::HasConsumers() const {
    for (const GraphNode& n : fNodes)
        if (n.description.executionMode == ExecutionMode::Consumer) return true;
    return false;
}

// Any time mode other than None counts, again regardless of connections.
bool CompositionGraph::IsTimeDependent() const {
    for (const GraphNode& n : fNodes)
        if (n.description.timeMode != TimeMode::None) return true;
    return false;
}

}  // namespace plat
