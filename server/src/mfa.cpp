/*
 * Builds the pieces of two-factor sign-in: the otpauth enrolment URI, fresh backup codes and their
 * keyed hashes, and the check of a submitted code. checkSecondFactor tells the two kinds of code
 * apart by shape. Exactly six digits is tried as a TOTP code; anything else is tried as a backup
 * code. Either path spends what it uses through Storage, so a code works only once.
 */
#include "mfa.h"

#include <cctype>

#include "crypto/sodium_ready.h"
#include "totp_check.h"

namespace brevane::server {

namespace {

// 31 characters, leaving out i, l, o, 0 and 1.
const char kBackupAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";

std::string percentEncode(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // Letters, digits and - . _ ~ @ stay as they are. Every other byte becomes %XX in uppercase
    // hex: a space becomes %20 and '+' becomes %2B.
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '@') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string normalizeBackupCode(const std::string& code) {
  std::string out;
  for (unsigned char c : code) {
    // Dashes and spaces are dropped and letters lowercased, so "ABCDE-FGHIJ" and "abcdefghij"
    // normalise alike.
    if (c == '-' || c == ' ') continue;
    out += static_cast<char>(std::tolower(c));
  }
  return out;
}

bool looksLikeTotp(const std::string& code) {
  if (code.size() != 6) return false;
  for (char c : code)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string otpauthUri(const std::string& secretBase32, const std::string& email) {
  return "otpauth://totp/Brevane:" + percentEncode(email) + "?secret=" + secretBase32 +
         "&issuer=Brevane&algorithm=SHA1&digits=6&period=30";
}

std::vector<std::string> newBackupCodes() {
  // libsodium must be initialised before randombytes_uniform is used.
  crypto::ready();
  std::vector<std::string> codes;
  const auto alphabetSize = static_cast<std::uint32_t>(sizeof kBackupAlphabet - 1);
  for (int i = 0; i < kBackupCodeCount; ++i) {
    std::string code;
    // Ten characters with a dash before the sixth give the 11-character form xxxxx-xxxxx.
    // randombytes_uniform draws each character without modulo bias.
    for (int j = 0; j < 10; ++j) {
      if (j == 5) code += '-';
      code += kBackupAlphabet[randombytes_uniform(alphabetSize)];
    }
    codes.push_back(code);
  }
  return codes;
}

Bytes backupCodeHash(const ServerSecret& secret, const std::string& code) {
  return secret.keyedHash("backup-code", normalizeBackupCode(code));
}

CodeCheck checkSecondFactor(Storage& storage, const ServerSecret& secret, const Account& account,
                            const std::string& code, Millis now) {
  // An account without an active second factor accepts no code at all.
  if (!account.mfaEnabled || account.mfaSecret.empty()) return CodeCheck::Wrong;
  if (looksLikeTotp(code)) {
    auto step = matchTotpStep(account.mfaSecret, code, now);
    // A code whose step was already accepted (or an earlier one) is refused: no replay.
    if (step && storage.claimTotpStep(account.id, *step)) return CodeCheck::Totp;
    return CodeCheck::Wrong;
  }
  std::string normalized = normalizeBackupCode(code);
  // Because the code is normalised first, a backup code passes with or without its dash. Any other
  // length is refused before storage is touched. backupCodeHash normalises again, so the raw code
  // is handed to it.
  if (normalized.size() != 10) return CodeCheck::Wrong;
  if (storage.spendBackupCode(account.id, backupCodeHash(secret, code), now))
    return CodeCheck::Backup;
  return CodeCheck::Wrong;
}

}  // namespace brevane::server
