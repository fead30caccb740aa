#pragma once
// Uploads a parsed import: finds duplicates of held items, creates or picks a vault per
// source vault, and seals and creates every item, 25 at a time.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/vault_api_client.h"
#include "async/task.h"
#include "common/bytes.h"
#include "import/import_types.h"
#include "vault/records.h"
#include "vault/views.h"

namespace brevane::vault {
class VaultSession;
}

namespace brevane::import {

inline constexpr std::size_t IMPORT_BATCH_SIZE = 25;

struct ExistingItemRef {
  std::string id;
  std::string title;
  std::string username;
  std::string origin;
};

struct DuplicateMatch {
  std::string dedupeKey;
  std::string title;
  std::string existingId;
  bool operator==(const DuplicateMatch&) const = default;
};

// {kind "new", name} or {kind "existing", vaultId}.
struct ImportTarget {
  std::string kind;
  std::string name;
  std::string vaultId;
  static ImportTarget newVault(std::string name) { return {"new", std::move(name), ""}; }
  static ImportTarget existing(std::string vaultId) { return {"existing", "", std::move(vaultId)}; }
};

struct ImportProgress {
  std::size_t done = 0;
  std::size_t total = 0;
  std::string currentVault;
};

struct ImportItemResult {
  std::string title;
  std::string category;
  std::string status;  // "imported", "skipped" or "failed"
  std::optional<std::string> reason;
};

struct ImportResult {
  std::size_t imported = 0;
  std::size_t skipped = 0;
  std::size_t failed = 0;
  std::vector<ImportItemResult> results;
  std::vector<std::string> createdVaultIds;
  std::size_t skippedAttachments = 0;
};

// What the session hands to a run.
struct ImportContext {
  std::shared_ptr<api::VaultApiClient> api;
  SecretBytes userKey;
  std::function<SecretBytes(const std::string&)> getVaultKey;
  std::function<std::size_t()> vaultCount;
  std::function<void(vault::VaultView)> onVaultCreated;
  std::function<vault::VaultView(const vault::VaultRecord&, const SecretBytes&)> decryptVault;
};

using ImportTargets = std::map<std::string, ImportTarget>;
using ProgressCallback = std::function<void(const ImportProgress&)>;

ExistingItemRef refFromPlain(const std::string& itemId, const vault::PlainItem& plain);
// References of every held item that is not trashed (archived ones count).
std::vector<ExistingItemRef> refsFromHeldItems(const std::vector<vault::ItemView>& items);
std::vector<DuplicateMatch> detectDuplicates(const std::vector<ImportItem>& parsed,
                                             const std::vector<ExistingItemRef>& refs);
// Every parsed item of every vault, in order.
std::vector<ImportItem> allItems(const ImportParse& parse);

// Seals the item for the id "new", creates it, then seals it again for its real id and
// updates it under the version of the answer.
async::Task<void> importOneItem(const ImportItem& item, std::string vaultId,
                                std::shared_ptr<const SecretBytes> vaultKey,
                                std::shared_ptr<api::VaultApiClient> api);

struct ResolvedTarget {
  std::string vaultId;
  std::shared_ptr<const SecretBytes> vaultKey;
};
async::Task<ResolvedTarget> resolveImportTarget(ImportTarget target, const ImportVault& source,
                                                ImportContext& context, ImportResult& result);

async::Task<ImportResult> runImport(ImportParse parse, ImportTargets targets,
                                    std::set<std::string> skipKeys, ImportContext context,
                                    ProgressCallback onProgress = {});

// The session operation: "Locked" without a keyset; after the run, one refresh.
async::Task<ImportResult> importItems(std::shared_ptr<vault::VaultSession> session,
                                      ImportParse parse, ImportTargets targets,
                                      std::set<std::string> skipKeys,
                                      ProgressCallback onProgress = {});

}  // namespace brevane::import
