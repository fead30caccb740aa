/*
 * Folds an incremental sync answer into the held snapshot. Vaults are merged first, because each
 * item is opened with the key of its vault as held after that pass. Both lists go through
 * OrderedById, so existing entries keep their place, new ones are appended and removed ones drop
 * out. Vaults are then stable-sorted by position, items keep merge order, and the result takes the
 * answer's revision. mergeSync fetches the answer for the snapshot's revision and applies it.
 */
#include "vault/sync_merge.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "vault/sealing.h"

namespace brevane::vault {

namespace {

// A map by id that keeps insertion order: a new id goes to the end, a replaced id keeps
// its place, a removed id leaves a hole that is skipped at the end.
template <typename View>
class OrderedById {
 public:
  // When the input repeats an id, the later view replaces the earlier one in the earlier one's
  // slot.
  explicit OrderedById(std::vector<View> views) {
    entries_.reserve(views.size());
    for (auto& v : views) put(std::move(v));
  }
  View* find(const std::string& id) {
    auto it = index_.find(id);
    // The pointer refers into entries_, so a later put that appends may invalidate it when the
    // vector reallocates.
    return it == index_.end() ? nullptr : &*entries_[it->second];
  }
  void put(View view) {
    auto it = index_.find(view.id);
    if (it != index_.end()) {
      entries_[it->second] = std::move(view);
      return;
    }
    index_.emplace(view.id, entries_.size());
    entries_.emplace_back(std::move(view));
  }
  void remove(const std::string& id) {
    auto it = index_.find(id);
    if (it == index_.end()) return;
    // The slot is reset rather than erased so the positions stored in index_ for later entries
    // stay valid.
    entries_[it->second].reset();
    index_.erase(it);
  }
  std::vector<View> take() {
    std::vector<View> out;
    out.reserve(index_.size());
    for (auto& e : entries_) {
      if (e) out.push_back(std::move(*e));
    }
    return out;
  }

 private:
  std::vector<std::optional<View>> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

VaultSnapshot applySyncResponse(VaultSnapshot snapshot, const SyncResponse& response,
                                const SecretBytes& userKey) {
  OrderedById<VaultView> vaults(std::move(snapshot.vaults));
  for (const VaultRecord& record : response.vaults) {
    // Any of this vault's items that appear in this answer then find no vault in the item pass and
    // are removed.
    if (record.deletedAt) {
      vaults.remove(record.id);
      continue;
    }
    const VaultView* held = vaults.find(record.id);
    // The vault is skipped only when the wrapped key is unchanged and the held revision is at
    // least the record's. For example, held revision 5 against record revision 5 is skipped, while
    // against 6 it is decrypted again.
    if (held != nullptr && held->keyWrapped == record.keyWrapped &&
        held->revision >= record.revision) {
      continue;  // unchanged: no unwrapping, no name opening
    }
    // decryptVault throws when the key does not unwrap, and nothing here catches that, so the
    // whole merge fails.
    vaults.put(decryptVault(record, userKey));
  }

  OrderedById<ItemView> items(std::move(snapshot.items));
  for (const ItemRecord& record : response.items) {
    // The lookup sees the vaults after this answer's changes, so an item in a vault added by this
    // answer can open.
    const VaultView* vault = vaults.find(record.vaultId);
    if (vault == nullptr) {
      items.remove(record.id);
      continue;
    }
    // An item record carrying deletedAt is still put, with deletedAt copied into its view. Only a
    // missing vault or a failed opening removes an item.
    try {
      items.put(decryptItemRecord(record, vault->key));
    } catch (const std::exception&) {
      items.remove(record.id);
    }
  }

  VaultSnapshot result;
  result.vaults = vaults.take();
  // A stable sort keeps merge order among vaults with equal position.
  std::stable_sort(result.vaults.begin(), result.vaults.end(),
                   [](const VaultView& a, const VaultView& b) { return a.position < b.position; });
  result.items = items.take();
  result.revision = response.revision;
  return result;
}

async::Task<VaultSnapshot> mergeSync(api::VaultApiClient& api, VaultSnapshot snapshot,
                                     SecretBytes userKey) {
  const api::VaultApiClient::Answer answer =
      co_await api.sync(static_cast<double>(snapshot.revision));
  // An absent answer is read as a default Json value.
  co_return applySyncResponse(std::move(snapshot), syncResponseFromJson(answer.value_or(Json())),
                              userKey);
}

}  // namespace brevane::vault
