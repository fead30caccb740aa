#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevane::server {

struct Config {
  std::string host = "127.0.0.1";
  int port = 8787;
  std::string dataDir;                      // holds the database and the server secret
  std::string database;                     // a file path or ":memory:"; default dataDir/brevane.db
  std::string webDir;                       // static pages; empty serves none
  std::vector<std::string> allowedOrigins;  // empty: own origin and the desktop shell's
  std::int64_t accessIdleSeconds = 3600;
  std::int64_t accessMaxSeconds = 86400;
  std::int64_t refreshSeconds = 30LL * 86400;
  std::int64_t mfaTokenSeconds = 300;
  std::size_t maxBodyBytes = 1024 * 1024;
  int rateLimitPerMinute = 20;
  // Each worker serves one connection while it stays open; clients without a per-host limit
  // (Node's fetch) open about 50 for 25 requests in flight, and a request on a connection
  // without a worker waits for one to free.
  int threads = 128;
  bool accessLog = true;

  std::string ownOrigin() const;
  std::vector<std::string> effectiveOrigins() const;
};

// What the command line asks for.
struct Command {
  enum Kind { Serve, Backup, Help, Version } kind = Serve;
  Config config;
  std::string backupTarget;
};

// Raises std::invalid_argument with a message for the user on a bad command line.
Command parseCommandLine(int argc, char** argv);
std::string helpText();
std::string defaultDataDir();

}  // namespace brevane::server
