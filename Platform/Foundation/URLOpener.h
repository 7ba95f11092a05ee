#pragma once

#include <string>

// Opens a URL in the user's default application.
namespace plat {

// Whether the opener ended with success (exit status 0); called on the main thread's loop.
using OpenerFinished = void (*)(bool ok, void* context);

// Hands the URL to the opener: by default the program `xdg-open`, started as a child with the URL as
// its only argument, never waited for. True when the opener was started; an empty text or one
// starting with "-" (which the program would take for an option) is refused, and a program that is
// not found is not started. The main loop reaps the opener when it ends and then calls finished
// (when given) with its outcome; a replacing function's success counts as the opener's.
[[nodiscard]] bool OpenURL(const std::string& url, OpenerFinished finished = nullptr,
                           void* context = nullptr);

// Tests replace the opener: a program looked up like xdg-open (an empty name restores it), or a
// function that receives the URL in place of any program (null restores the program).
void SetURLOpenerProgram(const std::string& program);
using URLOpenerFunction = bool (*)(const std::string& url, void* context);
void SetURLOpenerFunction(URLOpenerFunction function, void* context);

}  // namespace plat
