/*
 * Gives the browser fetch transport in WebAssembly builds when a global fetch exists; otherwise
 * nullptr, as in every native build.
 */
#include "platform/http_transport.h"

#ifdef __EMSCRIPTEN__
#include "platform/browser_fetch.h"
#endif

namespace brevane::platform {

std::shared_ptr<HttpTransport> defaultHttpTransport() {
#ifdef __EMSCRIPTEN__
  if (!BrowserFetchTransport::available()) return nullptr;
  return std::make_shared<BrowserFetchTransport>();
#else
  return nullptr;
#endif
}

}  // namespace brevane::platform
