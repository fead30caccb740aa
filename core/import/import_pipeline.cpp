/*
 * Runs a previewed import against the vault service. importItems builds an ImportContext from a
 * VaultSession and hands it to runImport. runImport walks the source vaults in order: a vault with
 * no target skips all its items; otherwise resolveImportTarget gives a vault id and key, creating
 * a new vault when asked. Items whose dedupe key is in skipKeys are skipped, and the rest are
 * uploaded in batches of IMPORT_BATCH_SIZE, each upload recording its own outcome into the shared
 * result and progress. refFromPlain, refsFromHeldItems and detectDuplicates key the existing items
 * for duplicate matching in the preview.
 */
#include "import/import_pipeline.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "async/when_all.h"
#include "common/error.h"
#include "import/normalize.h"
#include "vault/item_state.h"
#include "vault/sealing.h"
#include "vault/templates.h"
#include "vault/vault_session.h"

namespace brevane::import {
namespace {

// A missing answer becomes a null Json.
Json answerJson(const api::VaultApiClient::Answer& answer) {
  return answer.value_or(Json());
}

void record(ImportResult& result, const ImportItem& item, const char* status,
            std::optional<std::string> reason) {
  result.results.push_back({item.plain.overview.title, item.category, status, std::move(reason)});
}

std::string reasonOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // An exception with an empty message reports "Unknown error".
    return *e.what() ? e.what() : "Unknown error";
  } catch (...) {
    return "Unknown error";
  }
}

// One upload that never fails: its outcome goes into the result when it finishes.
async::Task<void> uploadAndRecord(const ImportItem& item, std::string vaultId,
                                  std::shared_ptr<const SecretBytes> vaultKey,
                                  std::shared_ptr<api::VaultApiClient> api, ImportResult& result,
                                  ImportProgress& progress) {
  std::exception_ptr error;
  try {
    co_await importOneItem(item, std::move(vaultId), std::move(vaultKey), std::move(api));
  } catch (...) {
    error = std::current_exception();
  }
  // result and progress belong to runImport, which awaits the whole batch before reading them.
  if (error) {
    ++result.failed;
    record(result, item, "failed", reasonOf(error));
  } else {
    ++result.imported;
    record(result, item, "imported", std::nullopt);
  }
  ++progress.done;
}

}  // namespace

// The username comes from a non-empty section field keyed username, then emailAddress, then email,
// and otherwise from the first non-empty custom field of kind email. The origin comes from the
// template's first URL field, and otherwise from the overview URL.
ExistingItemRef refFromPlain(const std::string& itemId, const vault::PlainItem& plain) {
  const vault::ItemTemplate& tmpl = vault::getTemplate(plain.templateId);
  std::unordered_map<std::string, std::string> values;
  for (const auto& section : plain.sections) {
    for (const auto& field : section.fields) {
      // Empty values are ignored; a later section with the same key overwrites an earlier one.
      if (!field.value.empty()) values[field.key] = field.value;
    }
  }
  const auto valueOf = [&](const std::string& key) -> std::optional<std::string> {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };

  ExistingItemRef ref;
  ref.id = itemId;
  ref.title = plain.overview.title;
  if (auto v = valueOf("username"))
    ref.username = *v;
  else if (auto e = valueOf("emailAddress"))
    ref.username = *e;
  else if (auto m = valueOf("email"))
    ref.username = *m;
  else {
    for (const auto& field : plain.customFields) {
      if (field.kind == "email" && !field.value.empty()) {
        ref.username = field.value;
        break;
      }
    }
  }
  const vault::FieldTemplate* urlField = tmpl.firstUrlField();
  if (urlField) {
    if (auto v = valueOf(std::string(urlField->key))) ref.origin = *v;
  }
  if (ref.origin.empty() && plain.overview.url) ref.origin = *plain.overview.url;
  return ref;
}

std::vector<ExistingItemRef> refsFromHeldItems(const std::vector<vault::ItemView>& items) {
  std::vector<ExistingItemRef> refs;
  for (const auto& item : items) {
    // Trashed items never count as duplicates.
    if (vault::itemState(item) == vault::ITEM_STATE_TRASHED) continue;
    refs.push_back(refFromPlain(item.id, item.plain));
  }
  return refs;
}

std::vector<DuplicateMatch> detectDuplicates(const std::vector<ImportItem>& parsed,
                                             const std::vector<ExistingItemRef>& refs) {
  std::unordered_map<std::string, std::string> idByKey;
  for (const auto& ref : refs) {
    const std::string key = makeDedupeKey(ref.title, ref.username, originHost(ref.origin));
    // A later existing item with the same key replaces the earlier id, so each parsed item matches
    // at most one existing item.
    if (!isEmptyDedupeKey(key)) idByKey[key] = ref.id;
  }
  std::vector<DuplicateMatch> matches;
  for (const auto& item : parsed) {
    // Items without a usable key are never matched.
    if (isEmptyDedupeKey(item.dedupeKey)) continue;
    if (auto it = idByKey.find(item.dedupeKey); it != idByKey.end())
      matches.push_back({item.dedupeKey, item.plain.overview.title, it->second});
  }
  return matches;
}

std::vector<ImportItem> allItems(const ImportParse& parse) {
  std::vector<ImportItem> items;
  for (const auto& vault : parse.vaults)
    items.insert(items.end(), vault.items.begin(), vault.items.end());
  return items;
}

// sealItemContent takes the item id, which exists only after the create call. So the item is first
// created with content sealed for a placeholder id, then re-sealed with the real id and updated,
// passing the version returned by create.
async::Task<void> importOneItem(const ImportItem& item, std::string vaultId,
                                std::shared_ptr<const SecretBytes> vaultKey,
                                std::shared_ptr<api::VaultApiClient> api) {
  api::CreateItemBody createBody{
      vaultId, item.category,
      vault::sealItemContent(item.plain, *vaultKey, vault::NEW_ID_PLACEHOLDER, vaultId)};
  const vault::ItemRecord created =
      vault::itemRecordFromJson(answerJson(co_await api->createItem(std::move(createBody))));
  api::UpdateItemBody updateBody{vault::sealItemContent(item.plain, *vaultKey, created.id, vaultId),
                                 item.category};
  Json version = created.version;
  co_await api->updateItem(created.id, std::move(updateBody), std::move(version));
}

async::Task<ResolvedTarget> resolveImportTarget(ImportTarget target, const ImportVault& source,
                                                ImportContext& context, ImportResult& result) {
  (void)source;
  // Any kind other than "existing" is handled as a new vault.
  if (target.kind == "existing") {
    co_return ResolvedTarget{
        target.vaultId, std::make_shared<const SecretBytes>(context.getVaultKey(target.vaultId))};
  }
  // Sent with the current number of held vaults as its last value. Like an item, the vault name is
  // sealed again under the real id once the create call has returned it.
  const vault::VaultMaterial material = vault::createVaultMaterial(target.name, context.userKey);
  api::CreateVaultBody createBody{material.nameCt, material.keyWrapped,
                                  static_cast<double>(context.vaultCount())};
  const vault::VaultRecord created = vault::vaultRecordFromJson(
      answerJson(co_await context.api->createVault(std::move(createBody))));
  api::UpdateVaultBody nameBody{vault::sealVaultName(target.name, material.vaultKey, created.id)};
  const vault::VaultRecord named = vault::vaultRecordFromJson(
      answerJson(co_await context.api->updateVault(created.id, std::move(nameBody))));
  // The renamed record is decrypted and handed to the session; its id is listed so the result
  // shows which vaults were created.
  context.onVaultCreated(context.decryptVault(named, context.userKey));
  result.createdVaultIds.push_back(created.id);
  co_return ResolvedTarget{created.id, std::make_shared<const SecretBytes>(material.vaultKey)};
}

async::Task<ImportResult> runImport(ImportParse parse, ImportTargets targets,
                                    std::set<std::string> skipKeys, ImportContext context,
                                    ProgressCallback onProgress) {
  ImportResult result;
  // Copied from the summary, which importParseFromJson recomputes from the items.
  result.skippedAttachments = parse.summary.skippedAttachmentCount;
  ImportProgress progress;
  // The total includes items that will be skipped, since skipped items also advance done.
  for (const auto& vault : parse.vaults) progress.total += vault.items.size();
  const auto report = [&] {
    if (onProgress) onProgress(progress);
  };

  for (const auto& source : parse.vaults) {
    progress.currentVault = source.name;
    const auto target = targets.find(source.sourceId);
    if (target == targets.end()) {
      for (const auto& item : source.items) {
        ++result.skipped;
        record(result, item, "skipped", "No target vault selected");
        ++progress.done;
      }
      report();
      continue;
    }
    // Not caught here, so a failure to resolve a target ends runImport with that error.
    const ResolvedTarget resolved =
        co_await resolveImportTarget(target->second, source, context, result);

    std::vector<const ImportItem*> pending;
    for (const auto& item : source.items) {
      if (skipKeys.contains(item.dedupeKey)) {
        ++result.skipped;
        record(result, item, "skipped", "Duplicate (skipped by you)");
        ++progress.done;
      } else {
        // Pointers into parse's items, which live in this coroutine frame for the whole run.
        pending.push_back(&item);
      }
    }
    report();

    // With a batch size of 10, for example, 25 pending items run as batches of 10, 10 and 5.
    for (std::size_t start = 0; start < pending.size(); start += IMPORT_BATCH_SIZE) {
      const std::size_t end = std::min(pending.size(), start + IMPORT_BATCH_SIZE);
      std::vector<async::Task<void>> batch;
      for (std::size_t i = start; i < end; ++i)
        batch.push_back(uploadAndRecord(*pending[i], resolved.vaultId, resolved.vaultKey,
                                        context.api, result, progress));
      // Uploads never throw, so each batch always completes before the next one starts.
      co_await async::whenAll<void>(std::move(batch));
      report();
    }
  }
  co_return result;
}

async::Task<ImportResult> importItems(std::shared_ptr<vault::VaultSession> session,
                                      ImportParse parse, ImportTargets targets,
                                      std::set<std::string> skipKeys, ProgressCallback onProgress) {
  ImportContext context;
  context.userKey = session->userKey();  // "Locked" without a keyset
  context.api = session->services().api;
  // A raw pointer is enough because the session parameter keeps the session alive in this
  // coroutine frame until the run ends.
  vault::VaultSession* held = session.get();
  context.getVaultKey = [held](const std::string& id) { return held->vaultKeyFor(id); };
  context.vaultCount = [held] { return held->vaults().size(); };
  // A vault created after a lock is not held: locking wins.
  const std::uint64_t epoch = session->lockEpoch();
  context.onVaultCreated = [held, epoch](vault::VaultView view) {
    if (held->lockEpoch() == epoch && std::string_view(held->lockState()) == "unlocked") {
      held->putVault(std::move(view));
    }
  };
  context.decryptVault = [](const vault::VaultRecord& record, const SecretBytes& userKey) {
    return vault::decryptVault(record, userKey);
  };
  ImportResult result =
      co_await runImport(std::move(parse), std::move(targets), std::move(skipKeys),
                         std::move(context), std::move(onProgress));
  // Runs only after every vault has been processed, so the session reloads with all imported
  // items.
  co_await session->refresh();
  co_return result;
}

}  // namespace brevane::import
