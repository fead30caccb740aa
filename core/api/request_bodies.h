#pragma once
// What the client sends to the vault API. Each body is written with its keys in the order
// the server contract fixes.
#include <string>

#include "common/js_format.h"
#include "crypto/kdf.h"

namespace brevane::api {

struct RegisterBody {
  std::string email;
  crypto::WireKdfParams kdfParams;
  std::string authKey;          // base64url, 43 characters
  std::string encryptedKeyset;  // serialised envelope
  std::string deviceName;
};

struct LoginBody {
  std::string email;
  std::string authKey;
  std::string deviceName;
};

struct MfaVerifyBody {
  std::string mfaToken;
  std::string code;
};

struct CreateVaultBody {
  std::string nameCt;
  std::string keyWrapped;
  double position = 0;  // how many vaults exist before this one
};

struct UpdateVaultBody {
  std::string nameCt;
};

struct CreateItemBody {
  std::string vaultId;
  std::string category;
  std::string contentCt;
};

struct UpdateItemBody {
  std::string contentCt;
  std::string category;
};

// The email as every body carries it: trimmed and lower-cased like JavaScript does.
std::string normalizeEmail(std::string_view email);

Json wireKdfToJson(const crypto::WireKdfParams& params);
// Reads the fields that are numbers or texts; others stay absent.
crypto::WireKdfParams wireKdfFromJson(const Json& json);

Json preloginJson(std::string_view email);
// {key: value}, built outside coroutines (g++ 12 miscompiles brace-initialised JSON there).
Json singleField(const std::string& key, Json value);
Json toJson(const RegisterBody& body);
Json toJson(const LoginBody& body);
Json toJson(const MfaVerifyBody& body);
Json toJson(const CreateVaultBody& body);
Json toJson(const UpdateVaultBody& body);
Json toJson(const CreateItemBody& body);
Json toJson(const UpdateItemBody& body);

}  // namespace brevane::api
