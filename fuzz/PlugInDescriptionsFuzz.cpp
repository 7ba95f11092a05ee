// A plug-in module's description of its patch class, as the input gives it: name, attributes,
// ports (keys, any type number, defaults of any kind including nested structures, bounds, menu
// items) and mode numbers. Registering and describing it must give only known types and modes
// and ports with keys, or refuse it with a reason.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Composer/NodeClass.h"
#include "Platform/Composer/PlugInInterface.h"
#include "Platform/Composer/PlugInNodeClass.h"
#include "fuzz/FuzzReader.h"

namespace {

using namespace plat;

struct Reader : FuzzReader {
    std::string Text() {
        const size_t length = std::min<size_t>(Byte() % 12, n);
        std::string s(reinterpret_cast<const char*>(p), length);
        p += length;
        n -= length;
        return s;
    }
    PlugInValue Value(int depth) {
        switch (Byte() % 7) {
            case 0:
                return PlugInValue();
            case 1:
                return PlugInValue::Boolean(Byte() & 1);
            case 2:
                return PlugInValue::Number(double(int8_t(Byte())) / 3);
            case 3:
                return PlugInValue::String(Text());
            case 4:
                return PlugInValue::Color(
                    {Byte() / 255.0f, Byte() / 255.0f, Byte() / 255.0f, Byte() / 255.0f});
            case 5: {
                PlugInStructure s;
                const int count = depth < 200 ? Byte() % 4 : 0;
                for (int i = 0; i < count; ++i) {
                    if (Byte() & 1)
                        s.Append(Value(depth + 1));
                    else
                        s.Set(Text(), Value(depth + 1));
                }
                return PlugInValue::Structure(std::move(s));
            }
            default:
                return PlugInValue::Pointer(nullptr);
        }
    }
};

class Described final : public PlugInPatchClass {
public:
    std::string name;
    PlugInAttributes attributes;
    std::vector<PlugInPortDescription> ports;
    uint32_t execution = 0, time = 0;

    const char* Name() const override { return name.c_str(); }
    PlugInAttributes Attributes() const override { return attributes; }
    std::vector<PlugInPortDescription> Ports() const override { return ports; }
    PlugInExecutionMode ExecutionMode() const override { return static_cast<PlugInExecutionMode>(execution); }
    PlugInTimeMode TimeMode() const override { return static_cast<PlugInTimeMode>(time); }
    std::unique_ptr<PlugInPatch> CreatePatch() const override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    Reader in{{data, size}};
    auto patch = std::make_unique<Described>();
    patch->name = "p" + in.Text();
    patch->attributes = {in.Text(), in.Text(), in.Text()};
    patch->execution = in.Byte() % 6;
    patch->time = in.Byte() % 5;
    const int count = in.Byte() % 16;
    for (int i = 0; i < count; ++i) {
        PlugInPortDescription d;
        d.key = in.Text();
        d.type = static_cast<PlugInPortType>(in.Byte() % 10);
        d.output = in.Byte() & 1;
        PlugInPortAttributes& a = d.attributes;
        a.name = in.Text();
        a.defaultValue = in.Value(0);
        a.hasMinimum = in.Byte() & 1;
        a.hasMaximum = in.Byte() & 1;
        a.minimum = double(int8_t(in.Byte()));
        a.maximum = double(int8_t(in.Byte()));
        for (int k = in.Byte() % 4; k > 0; --k) a.menuItems.push_back(in.Text());
        patch->ports.push_back(std::move(d));
    }
    NodeClassRegistry registry;
    auto nodeClass = std::make_unique<PlugInNodeClass>(std::move(patch));
    const PlugInNodeClass* described = nodeClass.get();
    if (!registry.RegisterPatch(std::move(nodeClass))) return 0;
    NodeDescription out;
    std::string error;
    if (!described->Describe(Dictionary(), registry, out, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    for (const auto* list : {&out.inputs, &out.outputs})
        for (const PortSpec& spec : *list)
            if (spec.key.empty() || spec.type == PortType::Other) std::abort();
    const uint32_t mode = static_cast<uint32_t>(out.executionMode);
    if (mode < 1 || mode > 3 || static_cast<uint32_t>(out.timeMode) > 2) std::abort();
    if (out.instanceClass != described) std::abort();
    return 0;
}
