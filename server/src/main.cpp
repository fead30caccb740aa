// brevane-server: the vault API, the one-time secret service and the interface's pages.
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app.h"
#include "clock.h"
#include "config.h"
#include "http_server.h"
#include "sqlite_storage.h"

using namespace brevane::server;

namespace {

constexpr const char* kVersion = "0.1.0";
constexpr Millis kForgetSendsAfter = 30LL * 86400 * 1000;

int serve(const Config& config) {
  // Signals are taken by one thread with sigwait, never in an async handler.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto secret = ServerSecret::loadOrCreate(config.dataDir);
  if (config.database != ":memory:")
    std::filesystem::create_directories(std::filesystem::path(config.database).parent_path());
  auto storage = std::make_unique<SqliteStorage>(config.database);
  App app(config, std::move(secret), std::move(storage));

  std::shared_ptr<StaticPages> pages;
  if (!config.webDir.empty()) {
    if (!std::filesystem::is_directory(config.webDir))
      throw std::runtime_error("web directory not found: " + config.webDir);
    pages = std::make_shared<StaticPages>(config.webDir);
  }

  httplib::Server server;
  configureServer(server, app, pages);
  // SO_REUSEADDR only: the library's default adds SO_REUSEPORT, which would let a second
  // server start on the same port and silently share its connections.
  int listenSocket = -1;
  server.set_socket_options([&listenSocket](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listenSocket = sock;
  });
  int port = config.port;
  if (port == 0) {
    port = server.bind_to_any_port(config.host);
  } else if (!server.bind_to_port(config.host, port)) {
    port = -1;
  }
  if (port < 0) throw std::runtime_error("cannot listen on " + config.ownOrigin());
  // The library listens with a backlog of 5, which drops connections in a burst (25 parallel
  // uploads of an import); listening again on Linux only raises the backlog.
  if (listenSocket >= 0) ::listen(listenSocket, SOMAXCONN);
  // The own origin (allowed by CORS) names the port actually bound.
  app.config.port = port;
  app.storage->purgeSends(nowMillis(), kForgetSendsAfter);
  app.storage->purgeExpiredTokens(nowMillis());

  std::atomic<bool> stopping{false};
  std::mutex m;
  std::condition_variable cv;
  std::thread janitor([&] {
    std::unique_lock lock(m);
    while (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return stopping.load(); })) {
      Millis now = nowMillis();
      try {
        app.storage->purgeSends(now, kForgetSendsAfter);
        app.storage->purgeExpiredTokens(now);
      } catch (const std::exception& e) {
        std::cerr << "brevane-server: purge failed: " << e.what() << std::endl;
      }
    }
  });
  std::atomic<bool> listenDone{false};
  std::thread signals([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    // A signal that arrives before the server listens would be lost: retry until it stops.
    while (!listenDone) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  std::cout << "brevane-server listening on " << app.config.ownOrigin() << std::endl;
  server.listen_after_bind();
  listenDone = true;
  pthread_kill(signals.native_handle(), SIGTERM);  // wakes sigwait if no signal came
  signals.join();
  {
    std::lock_guard lock(m);
    stopping = true;
  }
  cv.notify_all();
  janitor.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Command cmd;
  try {
    cmd = parseCommandLine(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "brevane-server: " << e.what() << std::endl;
    return 2;
  }
  try {
    switch (cmd.kind) {
      case Command::Help: std::cout << helpText(); return 0;
      case Command::Version: std::cout << "brevane-server " << kVersion << std::endl; return 0;
      case Command::Backup:
        SqliteStorage::backup(cmd.config.database, cmd.backupTarget);
        std::cout << "backup written to " << cmd.backupTarget << std::endl;
        return 0;
      case Command::Serve: return serve(cmd.config);
    }
  } catch (const std::exception& e) {
    std::cerr << "brevane-server: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
