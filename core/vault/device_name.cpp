/*
 * Builds a short device label from a user-agent string by plain substring tests for browser and
 * system names. A missing user agent gives "Web".
 */
#include "vault/device_name.h"

namespace brevane::vault {

std::string deviceNameFromUserAgent(const std::optional<std::string>& userAgent) {
  if (!userAgent) return "Web";
  const std::string& ua = *userAgent;
  const auto has = [&](std::string_view needle) { return ua.find(needle) != std::string::npos; };
  // Order matters: Edge's text also names Chrome and Safari, Chrome's names Safari.
  std::string browser = has("Edg")       ? "Edge"
                        : has("Chrome")  ? "Chrome"
                        : has("Firefox") ? "Firefox"
                        : has("Safari")  ? "Safari"
                                         : "Browser";
  // "Mac" is tested before "Win" and "Linux". A typical Windows Chrome agent gives "Chrome on
  // Windows", and text with no known system gives only the browser name.
  const char* system = has("Mac")     ? "macOS"
                       : has("Win")   ? "Windows"
                       : has("Linux") ? "Linux"
                                      : nullptr;
  return system ? browser + " on " + system : browser;
}

}  // namespace brevane::vault
