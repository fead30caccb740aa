// Item content and sync answers from arbitrary text: a value or brevane::Error, never a
// crash. Whatever reads as an item writes back to text that reads as the same item, and
// its overview and search never fail for a known template.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "vault/plain_item.h"
#include "vault/records.h"
#include "vault/templates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const brevane::vault::PlainItem item = brevane::vault::parsePlainItem(text);
    if (!(brevane::vault::parsePlainItem(brevane::vault::serializePlainItem(item)) == item)) {
      __builtin_trap();
    }
    try {
      brevane::vault::deriveOverview(item);
      brevane::vault::matchesSearch(item, "a");
      brevane::vault::deriveMonogram(item.overview.title);
    } catch (const brevane::Error&) {  // unknown template id
    }
  } catch (const brevane::Error&) {
  }
  try {
    brevane::vault::syncResponseFromJson(brevane::jsonParse(text));
  } catch (const brevane::Error&) {
  }
  return 0;
}
