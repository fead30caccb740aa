#pragma once
// The reference server (brevane-server) started on a free loopback port for end-to-end
// tests, with its database in memory; stopped when the object goes away.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/server_process.h"

namespace brevane::testing {

// brevane-server next to this test binary's build tree, or BREVANE_SERVER_BIN.
inline std::string referenceServerBinary() {
  if (const char* env = std::getenv("BREVANE_SERVER_BIN")) return env;
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "server" / "brevane-server").string();
}

class ReferenceServer {
 public:
  explicit ReferenceServer(const std::string& tag)
      : dataDir_("brevane-" + tag),
        process_(referenceServerBinary(), dataDir_.path(),
                 {"--database", ":memory:", "--no-access-log", "--rate-limit", "100000"}) {}

  std::string origin() const { return process_.origin(); }

 private:
  TempDir dataDir_;
  ServerProcess process_;
};

}  // namespace brevane::testing
