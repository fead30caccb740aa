#pragma once
// The records as the client reads them: camelCase keys, times in ISO 8601 UTC.
#include "common/js_format.h"
#include "storage.h"

namespace brevane::server {

Json deviceJson(const Device& d);
Json vaultJson(const Vault& v);
Json itemJson(const Item& i);
Json auditJson(const AuditEvent& e);

}  // namespace brevane::server
