#pragma once
// Two-factor sign-in: the otpauth enrolment, backup codes, and checking a code that may be a
// TOTP code (each usable once) or an unused backup code.
#include <string>
#include <vector>

#include "server_secret.h"
#include "storage.h"

namespace brevane::server {

constexpr int kBackupCodeCount = 10;

std::string otpauthUri(const std::string& secretBase32, const std::string& email);

// Ten fresh codes shaped "xxxxx-xxxxx".
std::vector<std::string> newBackupCodes();
// The stored form of a code: keyed hash of the code without dashes, spaces and case.
Bytes backupCodeHash(const ServerSecret& secret, const std::string& code);

enum class CodeCheck { Totp, Backup, Wrong };

// Checks `code` for an account with two-factor on, spending what it uses.
CodeCheck checkSecondFactor(Storage& storage, const ServerSecret& secret, const Account& account,
                            const std::string& code, Millis now);

}  // namespace brevane::server
