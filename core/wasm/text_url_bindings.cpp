// JavaScript surface of the URL rules, so Node tests can hold them against `new URL`.
#include "binding_util.h"
#include "text/url.h"

namespace brevane::wasm {

// Each binding answers plain values shaped like the members of a URL object, so tests can compare
// them field by field.
EMSCRIPTEN_BINDINGS(brevane_text_url) {
  using emscripten::function;
  function(
      "parseUrl", +[](std::string text) {
        auto url = text::parseUrl(text);
        // Text that cannot be parsed answers null instead of an object.
        if (!url) return val::null();
        val o = val::object();
        o.set("href", url->href);
        o.set("protocol", url->protocol);
        o.set("username", url->username);
        o.set("password", url->password);
        o.set("host", url->host);
        o.set("hostname", url->hostname);
        o.set("port", url->port);
        o.set("pathname", url->pathname);
        o.set("search", url->search);
        o.set("hash", url->hash);
        return o;
      });
  function(
      "encodeURIComponent", +[](std::string text) { return text::encodeURIComponent(text); });
  function(
      "decodeURIComponent", +[](std::string text) {
        auto decoded = text::decodeURIComponent(text);
        // A decode failure answers null instead of text.
        return decoded ? val(*decoded) : val::null();
      });
  function(
      "parseSearchParams", +[](std::string query) {
        val out = val::array();
        for (const auto& [name, value] : text::parseSearchParams(query)) {
          val pair = val::array();
          // Every pair the parser returns is pushed in its order as a two-element [name, value]
          // array.
          pair.call<void>("push", name, value);
          out.call<void>("push", pair);
        }
        return out;
      });
  function(
      "formEncode", +[](std::string value) { return text::formEncode(value); });
}

}  // namespace brevane::wasm
