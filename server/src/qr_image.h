#pragma once
#include <string>

namespace brevane::server {

// An image data URI (SVG) of the QR code of `text`.
std::string qrDataUri(const std::string& text);

}  // namespace brevane::server
