#pragma once
// The failures of the server API: every unsuccessful answer becomes one of these, carrying
// the HTTP status, the server's machine code and the parsed body.
#include <optional>
#include <string>

#include "common/error.h"
#include "common/js_format.h"

namespace brevane::api {

class ApiError : public Error {
 public:
  ApiError(const std::string& message, int status, std::optional<std::string> code,
           std::optional<Json> body)
      : Error(message), status_(status), code_(std::move(code)), body_(std::move(body)) {}
  const char* name() const noexcept override { return "ApiError"; }
  // What JavaScript code reads on the error: `status`, `code` and `body` (absent ones
  // are left out, as undefined).
  Json details() const override {
    Json fields = Json::object();
    fields["status"] = status_;
    if (code_) fields["code"] = *code_;
    if (body_) fields["body"] = *body_;
    return fields;
  }

  int status() const { return status_; }
  // The body's `code` when it was text.
  const std::optional<std::string>& code() const { return code_; }
  // The parsed body: JSON, the raw text when it was not JSON, or nothing when empty.
  const std::optional<Json>& body() const { return body_; }

 private:
  int status_;
  std::optional<std::string> code_;
  std::optional<Json> body_;
};

class UnauthorizedError : public ApiError {
 public:
  explicit UnauthorizedError(std::optional<std::string> message = std::nullopt,
                             std::optional<Json> body = std::nullopt)
      : ApiError(message.value_or("Unauthorized"), 401, "unauthorized", std::move(body)) {}
  const char* name() const noexcept override { return "UnauthorizedError"; }
};

class ConflictError : public ApiError {
 public:
  // `serverItem` is the server's copy of the item (an item record), when it sent one.
  ConflictError(std::optional<Json> serverItem, std::optional<Json> body)
      : ApiError("Version conflict", 409, "version_conflict", std::move(body)),
        serverItem_(std::move(serverItem)) {
    if (serverItem_ && serverItem_->is_object() && serverItem_->contains("version"))
      currentVersion_ = (*serverItem_)["version"];
  }
  const char* name() const noexcept override { return "ConflictError"; }
  Json details() const override {
    Json fields = ApiError::details();
    if (serverItem_) fields["serverItem"] = *serverItem_;
    if (currentVersion_) fields["currentVersion"] = *currentVersion_;
    return fields;
  }

  const std::optional<Json>& serverItem() const { return serverItem_; }
  // The server copy's `version`, when there is one.
  const std::optional<Json>& currentVersion() const { return currentVersion_; }

 private:
  std::optional<Json> serverItem_;
  std::optional<Json> currentVersion_;
};

class MfaRequiredError : public ApiError {
 public:
  explicit MfaRequiredError(std::string mfaToken)
      : ApiError("MFA required", 200, "mfa_required", std::nullopt),
        mfaToken_(std::move(mfaToken)) {}
  const char* name() const noexcept override { return "MfaRequiredError"; }
  Json details() const override {
    Json fields = ApiError::details();
    fields["mfaToken"] = mfaToken_;
    return fields;
  }

  const std::string& mfaToken() const { return mfaToken_; }

 private:
  std::string mfaToken_;
};

}  // namespace brevane::api
