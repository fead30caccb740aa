/*
 * Renders text as a QR code, draws it as SVG and returns it as a base64 data URI. libqrencode
 * builds the module grid at error-correction level M. Each dark module becomes a one-unit square
 * in a single path, offset by a four-module border left white by the background rect.
 */
#include "qr_image.h"

#include <qrencode.h>

#include <memory>
#include <stdexcept>

#include "crypto/base64url.h"

namespace brevane::server {

std::string qrDataUri(const std::string& text) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code) throw std::runtime_error("QR encoding failed");
  const int n = code->width;
  constexpr int quiet = 4;
  const int size = n + 2 * quiet;
  std::string path;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Bit 0 of each module byte marks dark; the other bits hold libqrencode's own flags and are
      // ignored.
      if (code->data[y * n + x] & 1)
        path += "M" + std::to_string(x + quiet) + " " + std::to_string(y + quiet) + "h1v1h-1z";
    }
  }
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(size) + " " + std::to_string(size) +
                    "\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" "
                    "fill=\"#fff\"/><path fill=\"#000\" d=\"" +
                    path + "\"/></svg>";
  auto bytes = reinterpret_cast<const std::uint8_t*>(svg.data());
  return "data:image/svg+xml;base64," + crypto::toBase64(bytes, svg.size());
}

}  // namespace brevane::server
