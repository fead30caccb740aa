/*
 * Tests applySyncResponse, which merges a server sync answer into a VaultSnapshot, using the user
 * key to unwrap vault keys and open items. The fixture creates vault keys wrapped under one user
 * keyset and builds records through the test helpers. initial() gives the snapshot of a full sync,
 * and each case merges one answer into a fresh copy of it. Vaults and items are compared as
 * "id:text" strings, so order and content are checked together.
 */
#include <gtest/gtest.h>

#include "crypto/vault_key.h"
#include "vault/sync_merge.h"
#include "vault/tests/test_keys.h"

namespace brevane::vault {
namespace {

using testing::itemRecord;
using testing::vaultRecord;

// Three vaults with their keys, and the records of their first state on the server.
class VaultMergeSync : public ::testing::Test {
 protected:
  // Four keys make vaults v0 to v3 available; keys[i] and wrapped[i] belong to vault "v<i>", and
  // initial() uses only v1 and v3.
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      keys.push_back(crypto::generateVaultKey());
      wrapped.push_back(crypto::serializeEnvelope(crypto::wrapVaultKey(keys[i], keyset.userKey)));
    }
  }
  VaultRecord vault(int i, const std::string& name, double position, std::int64_t revision) {
    return vaultRecord("v" + std::to_string(i), name, keys[i], wrapped[i], position, revision);
  }
  ItemRecord item(const std::string& id, int vaultIndex, const std::string& title,
                  std::int64_t revision) {
    return itemRecord(id, "v" + std::to_string(vaultIndex), keys[vaultIndex], title, revision);
  }
  // The merge works on its own copy of the snapshot and returns the result.
  VaultSnapshot merge(VaultSnapshot snapshot, SyncResponse response) {
    return applySyncResponse(std::move(snapshot), response, keyset.userKey);
  }
  static std::vector<std::string> vaultNames(const VaultSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& v : s.vaults) out.push_back(v.id + ":" + v.name);
    return out;
  }
  static std::vector<std::string> itemTitles(const VaultSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& i : s.items) out.push_back(i.id + ":" + i.plain.overview.title);
    return out;
  }
  // Full sync of v1 (position 1) and v3 (position 3) with two items.
  VaultSnapshot initial() {
    // Vault revisions are 5 and 6, item revisions 7 and 8, and the answer's revision is 8.
    return merge({}, {{vault(1, "One", 1, 5), vault(3, "Three", 3, 6)},
                      {item("a", 1, "A", 7), item("b", 3, "B", 8)},
                      8});
  }

  crypto::UserKeyset keyset = crypto::generateUserKeyset();
  std::vector<SecretBytes> keys;
  std::vector<std::string> wrapped;
};

using Names = std::vector<std::string>;

TEST_F(VaultMergeSync, FullSyncFromEmpty) {
  const VaultSnapshot s = initial();
  EXPECT_EQ(vaultNames(s), (Names{"v1:One", "v3:Three"}));
  EXPECT_EQ(itemTitles(s), (Names{"a:A", "b:B"}));
  EXPECT_EQ(s.revision, 8);
}

TEST_F(VaultMergeSync, CaseTable) {
  struct Case {
    std::string name;
    std::function<SyncResponse()> answer;
    Names vaults;
    Names items;
  };
  // Every case starts from a fresh initial() and answers revision 20, which the merged snapshot
  // must adopt whatever revisions its records carry.
  const std::vector<Case> cases = {
      {"empty answer keeps everything and takes its revision",
       [&] {
         return SyncResponse{{}, {}, 20};
       },
       {"v1:One", "v3:Three"},
       {"a:A", "b:B"}},
      {"deleted vault removed with its listed item; unlisted items stay",
       [&] {
         VaultRecord gone = vault(3, "Three", 3, 9);
         gone.deletedAt = "2026-03-01T00:00:00.000Z";
         // Items b and c belong to the deleted vault, so even the listed new version of b and the
         // new c are dropped.
         return SyncResponse{{gone}, {item("b", 3, "B2", 9), item("c", 3, "C", 9)}, 20};
       },
       {"v1:One"},
       {"a:A"}},
      {"deleted vault: an item not in the answer is left as it is",
       [&] {
         VaultRecord gone = vault(3, "Three", 3, 9);
         gone.deletedAt = "2026-03-01T00:00:00.000Z";
         return SyncResponse{{gone}, {}, 20};
       },
       {"v1:One"},
       {"a:A", "b:B"}},
      {"same keyWrapped and equal revision keeps the held vault and its name",
       [&] {
         // The held vault is kept when the answer has the same keyWrapped and a revision that is
         // not above the held 5, so the name stays One.
         return SyncResponse{{vault(1, "Renamed", 1, 5)}, {}, 20};
       },
       {"v1:One", "v3:Three"},
       {"a:A", "b:B"}},
      {"same keyWrapped and lower revision keeps the held vault",
       [&] {
         return SyncResponse{{vault(1, "Renamed", 1, 4)}, {}, 20};
       },
       {"v1:One", "v3:Three"},
       {"a:A", "b:B"}},
      {"higher revision re-opens the vault",
       [&] {
         return SyncResponse{{vault(1, "Renamed", 1, 6)}, {}, 20};
       },
       {"v1:Renamed", "v3:Three"},
       {"a:A", "b:B"}},
      {"other keyWrapped re-opens even at a lower revision",
       [&] {
         VaultRecord r = vault(1, "Rewrapped", 1, 1);
         // A fresh envelope of the same key. The case relies on it serialising differently from
         // wrapped[1], which makes the vault reopen despite revision 1.
         r.keyWrapped = crypto::serializeEnvelope(crypto::wrapVaultKey(keys[1], keyset.userKey));
         return SyncResponse{{r}, {}, 20};
       },
       {"v1:Rewrapped", "v3:Three"},
       {"a:A", "b:B"}},
      {"new vault at position 2 lands between 1 and 3",
       [&] {
         return SyncResponse{{vault(2, "Two", 2, 9)}, {}, 20};
       },
       {"v1:One", "v2:Two", "v3:Three"},
       {"a:A", "b:B"}},
      {"equal positions keep map order",
       [&] {
         // Both new vaults share position 1 with v1. The held v1 comes first, then v2 and v0 in
         // the order the answer lists them.
         return SyncResponse{{vault(2, "Two", 1, 9), vault(0, "Zero", 1, 9)}, {}, 20};
       },
       {"v1:One", "v2:Two", "v0:Zero", "v3:Three"},
       {"a:A", "b:B"}},
      {"item of an unknown vault is removed",
       [&] {
         // Item a now names v2, which neither the snapshot nor the answer holds, so a is removed
         // rather than kept at its old version.
         return SyncResponse{{}, {item("a", 2, "A2", 9)}, 20};
       },
       {"v1:One", "v3:Three"},
       {"b:B"}},
      {"item whose content does not open is removed; the merge succeeds",
       [&] {
         // The extra "new" argument makes b's content fail to open. b is dropped rather than kept
         // at its old title, and c is still added.
         return SyncResponse{
             {}, {itemRecord("b", "v3", keys[3], "B2", 9, "new"), item("c", 1, "C", 9)}, 20};
       },
       {"v1:One", "v3:Three"},
       {"a:A", "c:C"}},
      {"replaced item keeps its place, new item goes to the end",
       [&] {
         // c is listed first yet goes after b, while a is replaced in its place.
         return SyncResponse{{}, {item("c", 1, "C", 9), item("a", 1, "A2", 9)}, 20};
       },
       {"v1:One", "v3:Three"},
       {"a:A2", "b:B", "c:C"}},
      {"item of a vault new in the same answer opens",
       [&] {
         // Position 7 puts v2 after v3, which has position 3.
         return SyncResponse{{vault(2, "Two", 7, 9)}, {item("d", 2, "D", 9)}, 20};
       },
       {"v1:One", "v3:Three", "v2:Two"},
       {"a:A", "b:B", "d:D"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VaultSnapshot s = merge(initial(), c.answer());
    EXPECT_EQ(vaultNames(s), c.vaults);
    EXPECT_EQ(itemTitles(s), c.items);
    EXPECT_EQ(s.revision, 20);
  }
}

TEST_F(VaultMergeSync, TrashedItemStaysWithContent) {
  ItemRecord trashed = item("a", 1, "A", 9);
  trashed.deletedAt = "2026-03-01T00:00:00.000Z";
  // A deletedAt on an item only marks it, so the item stays first with its content opened.
  const VaultSnapshot s = merge(initial(), {{}, {trashed}, 9});
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0].deletedAt, trashed.deletedAt);
  EXPECT_EQ(s.items[0].plain.overview.title, "A");
}

TEST_F(VaultMergeSync, VaultKeyThatDoesNotUnwrapFailsTheMerge) {
  VaultRecord bad = vault(2, "Two", 2, 9);
  // Wrapped under another user's key, so the merge cannot unwrap it. Unlike an item that fails to
  // open, this throws for the whole merge.
  bad.keyWrapped = crypto::serializeEnvelope(
      crypto::wrapVaultKey(keys[2], crypto::generateUserKeyset().userKey));
  EXPECT_ANY_THROW(merge(initial(), {{bad}, {}, 20}));
}

}  // namespace
}  // namespace brevane::vault
