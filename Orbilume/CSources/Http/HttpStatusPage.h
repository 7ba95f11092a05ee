#pragma once

#include <cstdint>
#include <string>

// The page that goes with an answer that is not a success: the status, why (or a general reason
// for the status when why is empty) and a link to the start page.
std::string HttpStatusPage(uint8_t status, const std::string& why);
