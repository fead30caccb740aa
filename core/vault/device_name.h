#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace brevane::vault {

// "{browser} on {system}", or the browser alone; "Web" when there is no user agent.
std::string deviceNameFromUserAgent(const std::optional<std::string>& userAgent);

}  // namespace brevane::vault
