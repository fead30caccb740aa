/*
 * Sends one import file to the parser for its source name. 1PUX receives the raw archive bytes;
 * each CSV source receives text, with bytes decoded as UTF-8.
 */
#include "import/parse_import.h"

#include "common/error.h"
#include "import/csv_sources.h"
#include "import/pux.h"
#include "text/utf8.h"

namespace brevane::import {

ImportParse parseImport(std::string_view source, const ImportContent& content) {
  // Decoding happens only when a CSV parser asks, so the 1PUX path never turns its zip bytes into
  // text.
  const auto asText = [&]() -> std::string {
    if (const auto* text = std::get_if<std::string>(&content)) return *text;
    return text::utf8Decode(std::get<Bytes>(content));
  };
  if (source == "1pux") {
    const auto* bytes = std::get_if<Bytes>(&content);
    if (!bytes) throw Error("1PUX import expects raw file bytes, not text.");
    return parse1pux(bytes->data(), bytes->size());
  }
  if (source == "bitwarden-csv") return parseBitwardenCsv(asText());
  if (source == "lastpass-csv") return parseLastPassCsv(asText());
  if (source == "generic-csv") return parseGenericCsv(asText());
  throw Error("Unknown import source: " + std::string(source));
}

}  // namespace brevane::import
