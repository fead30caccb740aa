#pragma once
// The EFF short word list 1 (© 2016 Electronic Frontier Foundation, CC BY 3.0), compiled in
// from data/eff_short_wordlist_1.txt.
#include <span>
#include <string_view>

namespace brevane::crypto {

inline constexpr std::size_t kEffShortWordlistSize = 1296;

// The words in list order.
std::span<const std::string_view> effShortWordlist();
// The data file's exact text, so its checksum can be verified.
std::string_view effShortWordlistText();

}  // namespace brevane::crypto
