/*
 * Stores the access token, refresh token and expiry as three credential-store entries, converting
 * the expiry between a number and stored text. makeTokenStorage picks this storage or the
 * in-memory one depending on whether the shell is present. getTokens, setTokens and clear each
 * start their three store calls together and await them as one.
 */
#include "api/keychain_token_storage.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "async/when_all.h"
#include "common/js_format.h"
#include "text/unicode.h"

namespace brevane::api {

namespace {
constexpr char kAccessToken[] = "accessToken";
constexpr char kRefreshToken[] = "refreshToken";
constexpr char kAccessExpiresAt[] = "accessExpiresAt";
}  // namespace

double parseJsNumber(std::string_view text) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::string trimmed = text::trim(text);
  // Blank or whitespace-only text gives 0.
  if (trimmed.empty()) return 0;
  std::string_view body = trimmed;
  if (body == "Infinity" || body == "+Infinity") return std::numeric_limits<double>::infinity();
  if (body == "-Infinity") return -std::numeric_limits<double>::infinity();
  // strtod also reads "inf", "nan" and hexadecimal floats, which Number() does not.
  for (char c : body) {
    bool allowed =
        (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    // Any other character, such as the x of "0x10" or the letters of "nan", rejects the whole
    // text.
    if (!allowed) return nan;
  }
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(trimmed.c_str(), &end);
  // strtod must consume the whole text: "1e" stops after "1" and "." reads nothing, so both give
  // NaN.
  if (end != trimmed.c_str() + trimmed.size()) return nan;
  return value;
}

std::shared_ptr<TokenStorage> makeTokenStorage(platform::ShellBridge& shell,
                                               std::shared_ptr<platform::SecureStore> store) {
  if (shell.present()) return std::make_shared<KeychainTokenStorage>(std::move(store));
  return std::make_shared<MemoryTokenStorage>();
}

async::Task<std::optional<TokenSet>> KeychainTokenStorage::getTokens() {
  std::vector<async::Task<std::optional<std::string>>> reads;
  reads.push_back(store_->get(kAccessToken));
  reads.push_back(store_->get(kRefreshToken));
  reads.push_back(store_->get(kAccessExpiresAt));
  std::vector<std::optional<std::string>> values =
      co_await async::whenAll<std::optional<std::string>>(std::move(reads));
  // The indexes follow the order in which the reads were pushed.
  const auto& access = values[0];
  const auto& refresh = values[1];
  const auto& expires = values[2];
  if (!access || access->empty() || !refresh || refresh->empty()) co_return std::nullopt;
  TokenSet tokens;
  tokens.accessToken = *access;
  tokens.refreshToken = *refresh;
  // A stored expiry that is not numeric comes back as NaN rather than 0.
  tokens.accessExpiresAt = expires && !expires->empty() ? parseJsNumber(*expires) : 0;
  co_return tokens;
}

async::Task<void> KeychainTokenStorage::setTokens(TokenSet tokens) {
  std::vector<async::Task<void>> writes;
  writes.push_back(store_->set(kAccessToken, tokens.accessToken));
  writes.push_back(store_->set(kRefreshToken, tokens.refreshToken));
  // The expiry is stored as text and read back through parseJsNumber.
  writes.push_back(store_->set(kAccessExpiresAt, jsNumberToString(tokens.accessExpiresAt)));
  co_await async::whenAll<void>(std::move(writes));
}

async::Task<void> KeychainTokenStorage::clear() {
  std::vector<async::Task<void>> deletes;
  deletes.push_back(store_->remove(kAccessToken));
  deletes.push_back(store_->remove(kRefreshToken));
  deletes.push_back(store_->remove(kAccessExpiresAt));
  co_await async::whenAll<void>(std::move(deletes));
}

}  // namespace brevane::api
