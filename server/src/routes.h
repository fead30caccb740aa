#pragma once
#include <httplib.h>

#include "app.h"

namespace brevane::server {

// Each area registers its endpoints under /v1.
void addAuthRoutes(httplib::Server& server, App& app);     // prelogin, register, login, ...
void addMfaRoutes(httplib::Server& server, App& app);      // two-factor setup and changes
void addAccountRoutes(httplib::Server& server, App& app);  // account, devices, audit, health
void addVaultRoutes(httplib::Server& server, App& app);    // vaults, items, sync
void addSendRoutes(httplib::Server& server, App& app);     // one-time secrets

}  // namespace brevane::server
