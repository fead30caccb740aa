// HttpClient::handle on arbitrary answers: the first two bytes pick the status, the rest is
// the body. A success gives the parsed body; anything else is an ApiError of the status
// (its kind fixed by 401/409); nothing else escapes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/api_error.h"
#include "api/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  brevane::platform::HttpResponse response;
  response.status = 100 + (data[0] << 8 | data[1]) % 500;
  response.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  if (data[0] & 0x80) response.statusText = "Status";
  try {
    auto answer = brevane::api::HttpClient::handle(response);
    bool ok = response.status == 204 || (response.status >= 200 && response.status <= 299);
    if (!ok) __builtin_trap();
    if (response.body.empty() && answer) __builtin_trap();
  } catch (const brevane::api::ConflictError&) {
    if (response.status != 409) __builtin_trap();
  } catch (const brevane::api::UnauthorizedError&) {
    if (response.status != 401) __builtin_trap();
  } catch (const brevane::api::ApiError& e) {
    if (e.status() != response.status || response.status == 401 || response.status == 409)
      __builtin_trap();
  }
  return 0;
}
