#pragma once

#include <string>
#include <string_view>

// Tells an LED layout file from a show by its root element, as the desktop's MIME types do: the
// first element after the XML declaration, comments and doctype is a DIMS record. Reads at most the
// file's first 4 KiB; any thread.
bool IsLedLayoutText(std::string_view head);
bool IsLedLayoutFile(const std::string& path);
