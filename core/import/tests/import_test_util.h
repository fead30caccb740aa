#pragma once
// Small readers of plain items for the import tests.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "common/bytes.h"
#include "vault/plain_item.h"

namespace brevane::import::testing {

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(BREVANE_SOURCE_DIR) + "/core/import/tests/data/" + name,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value of a template field; nothing when the template has no such key.
inline std::optional<std::string> sectionValue(const vault::PlainItem& item,
                                               const std::string& key) {
  for (const auto& section : item.sections) {
    for (const auto& field : section.fields) {
      if (field.key == key) return field.value;
    }
  }
  return std::nullopt;
}

inline const vault::CustomField* customField(const vault::PlainItem& item,
                                             const std::string& label) {
  for (const auto& field : item.customFields) {
    if (field.label == label) return &field;
  }
  return nullptr;
}

}  // namespace brevane::import::testing
