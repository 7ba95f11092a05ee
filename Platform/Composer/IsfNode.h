#pragma once

#include <memory>
#include <string>

#include "Platform/Foundation/Value.h"

namespace plat {

class NodeInstance;
struct GraphNode;
struct NodeDescription;

// The "isf" node class: an ISF shader with all its passes. State: "fragment" (the .fs text, header
// included), "vertex" (the .vs text, optional), "file" (the .fs path: named in messages, and the
// folder IMPORTED paths are relative to). A filter (an image input "inputImage") is a processor
// with the output "image"; generators and transitions draw into the target (consumers). Ports are
// the inputs by name, a point2D as two numbers "name.x" and "name.y"; a transition's "progress" is
// the render time clamped to 0..1 and has no port.
inline constexpr char kNodeClassIsf[] = "isf";
inline constexpr char kIsfStateFragment[] = "fragment";
inline constexpr char kIsfStateVertex[] = "vertex";
inline constexpr char kIsfStateFile[] = "file";
inline constexpr char kIsfOutputImage[] = "image";

[[nodiscard]] bool DescribeIsfNode(const Dictionary& state, NodeDescription& out, std::string& error);
std::unique_ptr<NodeInstance> MakeIsfNode(const GraphNode& node);

}  // namespace plat
