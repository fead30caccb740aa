#pragma once
// Runs a brevane-server binary on a free loopback port for tests and benchmarks: the port is
// read from the first line it prints; the rest of its output is drained so it never blocks.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace brevane::testing {

// A fresh temporary directory, removed when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "brevane-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class ServerProcess {
 public:
  // `args` come after --listen 127.0.0.1:0 and --data-dir DIR.
  ServerProcess(const std::string& binary, const std::string& dataDir,
                std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> all{binary, "--listen", "127.0.0.1:0", "--data-dir", dataDir};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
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
    const auto at = line.rfind(':');
    if (line.find("listening on") == std::string::npos || at == std::string::npos) {
      close(out[0]);
      stop();
      throw std::runtime_error("server did not start: " + line);
    }
    port_ = std::stoi(line.substr(at + 1));
    std::thread([fd = out[0]] {
      char buf[4096];
      while (read(fd, buf, sizeof buf) > 0) {
      }
      close(fd);
    }).detach();
  }
  ~ServerProcess() {
    if (pid_ > 0) stop();
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }
  // SIGKILL, no chance to clean up.
  void killHard() { end(SIGKILL); }
  // SIGTERM and wait; answers the exit status.
  int stop() { return end(SIGTERM); }

 private:
  int end(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace brevane::testing
