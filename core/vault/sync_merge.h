#pragma once
// The incremental sync merge: a sync answer folded into the held snapshot.
#include "api/vault_api_client.h"
#include "async/task.h"
#include "common/bytes.h"
#include "vault/records.h"
#include "vault/views.h"

namespace brevane::vault {

// Applies a sync answer to `snapshot` (taken by value: the result reuses its entries).
// A vault key that does not unwrap fails the whole merge; an item that does not open, or
// whose vault is not held, is dropped.
VaultSnapshot applySyncResponse(VaultSnapshot snapshot, const SyncResponse& response,
                                const SecretBytes& userKey);

// Asks the server for the changes since the snapshot's revision and applies them. The
// arguments are copies: the caller may lock (and wipe its keys) while this waits.
async::Task<VaultSnapshot> mergeSync(api::VaultApiClient& api, VaultSnapshot snapshot,
                                     SecretBytes userKey);

}  // namespace brevane::vault
