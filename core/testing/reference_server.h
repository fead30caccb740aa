#pragma once
// The reference server (brevane-server) started on a free loopback port for end-to-end
// tests, with its database in memory; stopped when the object goes away.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevane::testing {

// brevane-server next to this test binary's build tree, or BREVANE_SERVER_BIN.
inline std::string referenceServerBinary() {
  if (const char* env = std::getenv("BREVANE_SERVER_BIN")) return env;
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "server" / "brevane-server").string();
}

class ReferenceServer {
 public:
  explicit ReferenceServer(const std::string& tag) {
    dataDir_ = std::filesystem::temp_directory_path() /
               ("brevane-" + tag + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(dataDir_);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args{
        referenceServerBinary(), "--listen",   "127.0.0.1:0", "--data-dir",
        dataDir_.string(),       "--database", ":memory:",    "--no-access-log",
        "--rate-limit",          "100000"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const auto colon = line.rfind(':');
    if (line.find("listening on") == std::string::npos || colon == std::string::npos)
      throw std::runtime_error("server did not start: " + line);
    origin_ = "http://127.0.0.1:" + line.substr(colon + 1);
  }
  ~ReferenceServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
  }
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;

  const std::string& origin() const { return origin_; }

 private:
  pid_t pid_ = -1;
  std::filesystem::path dataDir_;
  std::string origin_;
};

}  // namespace brevane::testing
