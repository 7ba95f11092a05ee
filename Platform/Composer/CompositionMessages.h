#pragma once

#include <string>

namespace plat {

// Where compositions report what the operator should read (a shader that does not compile, with the
// file and the driver's log). Without a handler, messages go to standard error.
using CompositionMessageHandler = void (*)(const std::string& message);
void SetCompositionMessageHandler(CompositionMessageHandler handler);

// Reports a message unless the same text was reported before in this process (a few thousand
// are remembered), so a broken file is told once however many renderers load it.
void ReportCompositionMessageOnce(const std::string& message);

}  // namespace plat
