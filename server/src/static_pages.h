#pragma once
// The interface's static export: "/" index.html, "/send" send.html, "/s/..." s.html,
// "/signup..." index.html, other files by path, anything else the not-found page (404).
// HTML goes out with the content security policy, extended by the page's inline scripts.
#include <httplib.h>

#include <map>
#include <optional>
#include <string>

namespace brevane::server {

class StaticPages {
 public:
  explicit StaticPages(std::string dir);
  // Answers a GET/HEAD for `path`; false when the path is under /v1 (not ours).
  bool serve(const std::string& path, httplib::Response& res) const;

  // The policy for one HTML page's text.
  static std::string contentSecurityPolicy(const std::string& html);

 private:
  std::optional<std::string> resolve(const std::string& path) const;
  void sendFile(const std::string& file, int status, httplib::Response& res) const;

  std::string dir_;
};

}  // namespace brevane::server
