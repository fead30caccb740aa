/*
 * Serves the exported web interface from one directory. serve maps a request path to a page.
 * resolve turns that page into a canonical file path that must stay inside the directory, and
 * sendFile reads the file and sets its status, type and caching headers. HTML responses get a
 * content security policy whose script-src lists a SHA-256 hash of each inline script, so the
 * browser runs only those inline scripts. Paths under /v1 are left to other handlers, and any
 * other miss falls back to a not-found page or a plain 404 text.
 */
#include "static_pages.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "crypto/base64url.h"

namespace brevane::server {

namespace fs = std::filesystem;

namespace {

std::string contentType(const std::string& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
  };
  // extension() keeps the dot and is case-sensitive, so "a.HTML" falls back to octet-stream and
  // "x.tar.gz" is looked up as ".gz".
  auto it = types.find(fs::path(file).extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// SHA-256 sources of every inline <script> (one without a src attribute) of a page.
std::string inlineScriptHashes(const std::string& html) {
  std::string out;
  std::size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string::npos) {
    auto tagEnd = html.find('>', pos);
    // An unterminated tag or script ends the scan, so later scripts get no hash.
    if (tagEnd == std::string::npos) break;
    std::string tag = html.substr(pos, tagEnd - pos);
    auto close = html.find("</script>", tagEnd);
    if (close == std::string::npos) break;
    // A tag counts as external only when it contains " src=" with exactly one leading space.
    if (tag.find(" src=") == std::string::npos) {
      // The hash covers the exact bytes between '>' and "</script>", whitespace included, because
      // the browser compares it with the script text byte for byte.
      std::string body = html.substr(tagEnd + 1, close - tagEnd - 1);
      unsigned char digest[crypto_hash_sha256_BYTES];
      crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(body.data()), body.size());
      out += " 'sha256-" + crypto::toBase64(digest, sizeof digest) + "'";
    }
    // Skips past the 9 characters of "</script>".
    pos = close + 9;
  }
  return out;
}

}  // namespace

// Canonicalizing once here lets resolve compare its canonical results against this prefix.
StaticPages::StaticPages(std::string dir) : dir_(fs::weakly_canonical(dir).string()) {}

std::string StaticPages::contentSecurityPolicy(const std::string& html) {
  return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'" + inlineScriptHashes(html) +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
         "connect-src 'self' http://127.0.0.1:8787 http://localhost:8787; frame-src 'none'; "
         "object-src 'none'";
}

std::optional<std::string> StaticPages::resolve(const std::string& path) const {
  // Only absolute request paths are accepted, and an embedded NUL is refused.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  // No segment may climb out of the directory.
  for (const auto& part : fs::path(path))
    if (part == "..") return std::nullopt;
  // relative_path drops the leading '/'; joining an absolute path would otherwise replace dir_
  // altogether.
  fs::path file = fs::path(dir_) / fs::path(path).relative_path();
  std::error_code ec;
  auto real = fs::weakly_canonical(file, ec);
  // weakly_canonical resolves symlinks, so a link pointing outside fails this test. The trailing
  // '/' stops a sibling such as "/srv/www2" from matching "/srv/www", and it also excludes the
  // directory itself.
  if (ec || !startsWith(real.string(), dir_ + "/")) return std::nullopt;
  // Directories and other non-regular entries are refused.
  if (!fs::is_regular_file(real, ec)) return std::nullopt;
  return real.string();
}

void StaticPages::sendFile(const std::string& file, int status, httplib::Response& res) const {
  std::string body;
  if (!readFile(file, body)) {
    res.status = 404;
    res.set_content("Not found", "text/plain; charset=utf-8");
    return;
  }
  std::string type = contentType(file);
  // HTML is revalidated on every load. Assets under /_next/static/ are cached for 31536000 seconds
  // (365 days).
  if (startsWith(type, "text/html")) {
    res.set_header("Content-Security-Policy", contentSecurityPolicy(body));
    res.set_header("Cache-Control", "no-cache");
  } else if (file.find("/_next/static/") != std::string::npos) {
    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
  }
  res.status = status;
  res.set_content(std::move(body), type);
}

bool StaticPages::serve(const std::string& path, httplib::Response& res) const {
  // The API lives under /v1, so the caller can pass these paths on to its own routes.
  if (path == "/v1" || startsWith(path, "/v1/")) return false;
  std::string page;
  if (path == "/" || path == "/index.html") {
    page = "/index.html";
  } else if (path == "/send" || path == "/send/") {
    page = "/send.html";
  } else if (startsWith(path, "/s/")) {
    page = "/s.html";
  } else if (path == "/signup" || startsWith(path, "/signup/")) {
    page = "/index.html";
  }
  // When a mapped page is missing, the raw path is not tried; the request falls through to the
  // not-found pages.
  if (!page.empty()) {
    if (auto f = resolve(page)) {
      sendFile(*f, 200, res);
      return true;
    }
  } else if (auto f = resolve(path)) {
    sendFile(*f, 200, res);
    return true;
  }
  // Tries each page in order and sends the first one that exists with status 404.
  for (const char* notFoundPage : {"/404.html", "/_not-found.html"}) {
    if (auto f = resolve(notFoundPage)) {
      sendFile(*f, 404, res);
      return true;
    }
  }
  res.status = 404;
  res.set_content("Not found", "text/plain; charset=utf-8");
  return true;
}

}  // namespace brevane::server
