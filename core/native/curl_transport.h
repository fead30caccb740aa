#pragma once
// The native HTTP transport: libcurl's multi interface, driven by the event loop, so that
// many exchanges are in flight at once on the one thread.
#include <memory>
#include <set>

#include "async/event_loop.h"
#include "platform/http_transport.h"

namespace brevane::native {

class CurlTransport : public platform::HttpTransport, public async::IoSource {
 public:
  // Registers itself with `loop`, which must outlive it.
  explicit CurlTransport(async::EventLoop& loop);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  async::Task<platform::HttpResponse> send(platform::HttpRequest request) override;

  bool busy() const override;
  void wait(int timeoutMs) override;

  struct Exchange;

 private:
  void finish(Exchange& exchange);

  async::EventLoop& loop_;
  void* multi_;  // CURLM*
  std::set<Exchange*> inFlight_;
};

}  // namespace brevane::native
