/*
 * Checks the built plug-in modules from outside, in two ways. One test runs nm on each .so and
 * compares the exported symbols; the other loads the folder into a registry and compares each
 * class's modes and ports with a table. The table has eight classes for five modules, so class
 * names and module names are separate lists: NDIPlugIn is a module but no class here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Platform/Composer/NodeClass.h"
#include "Platform/Composer/PlugInInterface.h"
#include "Platform/Composer/PlugInNodeClass.h"
#include "tests/support/fixtures/PlugInFolder.h"

namespace {

// The output of a command, or empty when it does not run.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // Only a failed popen ends here. A command the shell cannot find still opens a pipe and simply
    // yields no output.
    if (!pipe) return out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The exit status is dropped, so callers judge a command by its text alone.
    pclose(pipe);
    return out;
}

// File names without ".so". The length is also the number of modules the folder must load, so a
// new module needs an entry here.
constexpr const char* kModules[] = {"Dunmire", "Korrath", "Melquor", "NDIPlugIn", "Pelvane"};

TEST(PlugInModulesPeerTest, EachModuleExportsOnlyTheRegistrationFunction) {
    // The shell prints where it finds nm, or nothing, in which case the test is skipped instead of
    // failing.
    if (RunCommand("command -v nm").empty()) GTEST_SKIP() << "nm is not installed";
    for (const char* name : kModules) {
        SCOPED_TRACE(name);
        std::string path = testsupport::PlugInFolder() + "/" + name + ".so";
        // For a defined symbol nm prints address, type and name; awk keeps the third column, one
        // name a line.
        std::string symbols = RunCommand("nm -D --defined-only '" + path + "' | awk '{print $3}'");
        // An exact match: a second export would add a line, and a missing module would give an
        // empty string, so both fail.
        EXPECT_EQ(symbols, "OrbilumeRegisterPlugIn\n");
    }
}

TEST(PlugInModulesTest, TheFolderRegistersEveryPatchClassWithItsModes) {
    size_t modules = 0;
    const plat::NodeClassRegistry& registry = testsupport::PlugInFolderRegistry(&modules);
    EXPECT_EQ(modules, std::size(kModules));
    // What one class must report. The ports are compared as a whole vector, so their order counts
    // as well as their keys, with inputs and outputs in one list.
    struct Expected {
        const char* name;
        plat::PlugInExecutionMode mode;
        plat::PlugInTimeMode time;
        std::vector<std::string> ports;
    };
    const Expected expected[] = {
        {"Dunmire", plat::PlugInExecutionMode::Consumer, plat::PlugInTimeMode::None, {"inputImage"}},
        {"Korrath",
         plat::PlugInExecutionMode::Provider,
         plat::PlugInTimeMode::None,
         {"inputW", "inputH", "inputCmd", "outputImage"}},
        {"Melquor",
         plat::PlugInExecutionMode::Processor,
         plat::PlugInTimeMode::None,
         {"inputString", "inputFont", "inputSize", "inputLine", "inputWidth", "inputAlign", "inputVertical",
          "inputColor", "outputImage", "outputLines"}},
        {"NDIFind", plat::PlugInExecutionMode::Provider, plat::PlugInTimeMode::Idle, {"outputNames"}},
        {"NDISend",
         plat::PlugInExecutionMode::Processor,
         plat::PlugInTimeMode::None,
         {"inputName", "inputImage", "outputDrive"}},
        {"NDIRcv",
         plat::PlugInExecutionMode::Provider,
         plat::PlugInTimeMode::Idle,
         {"inputName", "outputImage"}},
        {"Pelvane",
         plat::PlugInExecutionMode::Provider,
         plat::PlugInTimeMode::TimeBase,
         {"inputW",    "inputH",   "inputJr",     "inputDt",  "inputKv",  "inputFgX", "inputFgY",
          "inputPxL",  "inputPxR", "inputPxB",    "inputPxT", "inputBcL", "inputBcR", "inputBcB",
          "inputBcT",  "inputPrL", "inputPrR",    "inputPrB", "inputPrT", "inputVlL", "inputVlR",
          "inputVlB",  "inputVlT", "inputFrcDim", "inputFoX", "inputFoY", "inputFmX", "inputFmY",
          "inputPrsM", "inputFrc", "inputObs",    "inputPrs", "outputU",  "outputP"}},
        {"VORed",
         plat::PlugInExecutionMode::Provider,
         plat::PlugInTimeMode::TimeBase,
         {"inputFrz", "inputStep", "inputW",   "inputH",    "inputJr",    "inputDt",     "inputR0",
          "inputR1",  "inputKv0",  "inputKv1", "inputSfc",  "inputFgX",   "inputFgY",    "inputPxL",
          "inputPxR", "inputPxB",  "inputPxT", "inputBcL",  "inputBcR",   "inputBcB",    "inputBcT",
          "inputPrL", "inputPrR",  "inputPrB", "inputPrT",  "inputVlL",   "inputVlR",    "inputVlB",
          "inputVlT", "inputPhL",  "inputPhR", "inputPhB",  "inputPhT",   "inputFrcDim", "inputFoX",
          "inputFoY", "inputFmX",  "inputFmY", "inputPrsM", "inputSetPh", "inputVc",     "inputFrc",
          "inputObs", "inputPrs",  "inputPhs", "outputU",   "outputP",    "outputD"}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const plat::NodeClass* found = registry.FindPatch(e.name);
        // Fatal, because the lines below dereference the class; the other checks let the loop go
        // on and report every mismatch.
        ASSERT_NE(found, nullptr);
        // Unchecked cast: it relies on the classes in this registry being PlugInNodeClass objects.
        const auto* patch = static_cast<const plat::PlugInNodeClass*>(found);
        EXPECT_EQ(patch->Attributes()["maker"].StringValue(), "Orbilume");
        EXPECT_EQ(patch->Attributes()["name"].StringValue(), e.name);
        const plat::PlugInPatchClass& patchClass = patch->PatchClass();
        EXPECT_EQ(patchClass.ExecutionMode(), e.mode);
        EXPECT_EQ(patchClass.TimeMode(), e.time);
        std::vector<std::string> keys;
        for (const plat::PlugInPortDescription& port : patchClass.Ports()) keys.push_back(port.key);
        EXPECT_EQ(keys, e.ports);
    }
}

}  // namespace
