#pragma once
// WebAssembly only: one HTTP exchange through the browser's fetch.
#ifdef __EMSCRIPTEN__
#include "platform/http_transport.h"

namespace brevane::platform {

class BrowserFetchTransport : public HttpTransport {
 public:
  // Whether the global fetch function exists.
  static bool available();
  async::Task<HttpResponse> send(HttpRequest request) override;
};

}  // namespace brevane::platform
#endif
