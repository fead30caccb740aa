/*
 * Turns argv into a Command holding a Config: an optional leading backup subcommand, then flags
 * written as "--flag value" or "--flag=value". Numeric flags are range-checked, --listen is split
 * into host and port, and --allowed-origins into a list. Defaults that depend on other flags are
 * resolved after all arguments are read. Bad input throws std::invalid_argument with a message
 * naming the flag. Config also derives its own origin and the CORS origin list from host and port.
 */
#include "config.h"

#include <cstdlib>
#include <stdexcept>

namespace brevane::server {

namespace {

// Accepts only text that stoll consumes entirely and that lies in [min, max]: "80x" stops after 2
// of 3 characters and is rejected. Non-numeric or overflowing text makes stoll throw; that is
// caught and reported with the same range message.
std::int64_t parseNumber(const std::string& flag, const std::string& text, std::int64_t min,
                         std::int64_t max) {
  std::size_t used = 0;
  long long n = 0;
  try {
    n = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || n < min || n > max)
    throw std::invalid_argument(flag + " needs a number from " + std::to_string(min) + " to " +
                                std::to_string(max));
  return n;
}

void parseListen(Config& c, const std::string& text) {
  // Splitting at the last colon lets IPv6 hosts through: "[::1]:8787" yields host "[::1]",
  // stripped to "::1", and port 8787. A leading colon means an empty host and is refused.
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    throw std::invalid_argument("--listen needs HOST:PORT");
  c.host = text.substr(0, colon);
  if (c.host.size() > 2 && c.host.front() == '[' && c.host.back() == ']')
    c.host = c.host.substr(1, c.host.size() - 2);
  // Port 0 is allowed so the system can pick a free port.
  c.port = static_cast<int>(parseNumber("--listen", text.substr(colon + 1), 0, 65535));
}

std::vector<std::string> splitOrigins(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Using <= processes the text after the last comma; start becomes size+1 after it and ends the
  // loop. Trailing slashes are stripped and empty pieces dropped, so "a/,,b" gives ["a","b"].
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string one = text.substr(start, comma - start);
    while (!one.empty() && one.back() == '/') one.pop_back();
    if (!one.empty()) out.push_back(one);
    start = comma + 1;
  }
  return out;
}

}  // namespace

// Uses XDG_DATA_HOME when it is set and non-empty, otherwise HOME, and the current directory if
// neither is set.
std::string defaultDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/brevane";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/brevane";
}

std::string Config::ownOrigin() const {
  bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::vector<std::string> Config::effectiveOrigins() const {
  if (!allowedOrigins.empty()) return allowedOrigins;
  std::vector<std::string> out{ownOrigin()};
  if (host == "127.0.0.1") out.push_back("http://localhost:" + std::to_string(port));
  out.push_back("app://localhost");
  return out;
}

std::string helpText() {
  return R"(Usage: brevane-server [OPTIONS]
       brevane-server backup FILE [--data-dir DIR | --database PATH]

The Brevane vault API and one-time secret server.

Options:
  --listen HOST:PORT         address to listen on (default 127.0.0.1:8787; port 0 picks one)
  --data-dir DIR             data directory for the database and the server secret
                             (default $XDG_DATA_HOME/brevane or ~/.local/share/brevane)
  --database PATH            SQLite database file, or :memory: (default DATA_DIR/brevane.db)
  --web DIR                  serve the static interface pages from DIR
  --allowed-origins LIST     comma-separated origins allowed by CORS
                             (default: the server's own origin and app://localhost)
  --access-idle SECONDS      access token lifetime without use (default 3600)
  --access-max SECONDS       access token lifetime after issue, at most (default 86400)
  --refresh-lifetime SECONDS refresh token lifetime (default 2592000, 30 days)
  --mfa-token-lifetime SECONDS  lifetime of the sign-in step waiting for a code (default 300)
  --max-body BYTES           largest request body accepted (default 1048576)
  --rate-limit N             attempts per minute per email (three times that per client
                             address) on prelogin, login, MFA verify, register and send view
                             (default 20)
  --threads N                worker threads, one per open connection (default 128)
  --no-access-log            do not write the access log to standard output
  --help                     show this text
  --version                  show the version

Commands:
  backup FILE                write a consistent copy of the database (also while the server
                             runs) to FILE
)";
}

Command parseCommandLine(int argc, char** argv) {
  Command cmd;
  Config& c = cmd.config;
  c.dataDir = defaultDataDir();
  int i = 1;
  // backup is recognised only as the first argument, and the flag loop then starts after its FILE.
  if (argc > 1 && std::string(argv[1]) == "backup") {
    if (argc < 3) throw std::invalid_argument("backup needs a target FILE");
    cmd.kind = Command::Backup;
    cmd.backupTarget = argv[2];
    i = 3;
  }
  // Consumes the next argv entry as the flag's value by advancing the shared index i, and throws
  // if the flag is last.
  auto value = [&](const std::string& flag) -> std::string {
    if (i + 1 >= argc) throw std::invalid_argument(flag + " needs a value");
    return argv[++i];
  };
  for (; i < argc; ++i) {
    std::string a = argv[i];
    std::string inlineValue;
    bool hasInline = false;
    // Only arguments beginning with "--" are split at the first '='.
    if (a.rfind("--", 0) == 0) {
      auto eq = a.find('=');
      if (eq != std::string::npos) {
        inlineValue = a.substr(eq + 1);
        a = a.substr(0, eq);
        hasInline = true;
      }
    }
    // arg() runs only in branches that need a value, so value() advances past the next argument
    // only for flags that take one.
    auto arg = [&]() { return hasInline ? inlineValue : value(a); };
    if (a == "--help" || a == "-h") {
      // Help and Version do not stop parsing, so a later unknown option still throws.
      cmd.kind = Command::Help;
    } else if (a == "--version") {
      cmd.kind = Command::Version;
    } else if (a == "--listen") {
      parseListen(c, arg());
    } else if (a == "--data-dir") {
      c.dataDir = arg();
    } else if (a == "--database") {
      c.database = arg();
    } else if (a == "--web") {
      c.webDir = arg();
    } else if (a == "--allowed-origins") {
      c.allowedOrigins = splitOrigins(arg());
    } else if (a == "--access-idle") {
      c.accessIdleSeconds = parseNumber(a, arg(), 1, 86400 * 365);
    } else if (a == "--access-max") {
      c.accessMaxSeconds = parseNumber(a, arg(), 1, 86400 * 365);
    } else if (a == "--refresh-lifetime") {
      c.refreshSeconds = parseNumber(a, arg(), 1, 86400LL * 3650);
    } else if (a == "--mfa-token-lifetime") {
      c.mfaTokenSeconds = parseNumber(a, arg(), 1, 3600);
    } else if (a == "--max-body") {
      c.maxBodyBytes = static_cast<std::size_t>(parseNumber(a, arg(), 1024, 64LL << 20));
    } else if (a == "--rate-limit") {
      c.rateLimitPerMinute = static_cast<int>(parseNumber(a, arg(), 1, 1000000));
    } else if (a == "--threads") {
      c.threads = static_cast<int>(parseNumber(a, arg(), 1, 256));
    } else if (a == "--no-access-log") {
      c.accessLog = false;
    } else {
      throw std::invalid_argument("unknown option: " + a + " (see --help)");
    }
  }
  // The database default is set after the loop so --data-dir takes effect wherever it appears,
  // while an explicit --database wins.
  if (c.database.empty()) c.database = c.dataDir + "/brevane.db";
  // The idle lifetime is capped by the maximum: --access-max 600 with the default idle 3600 leaves
  // both at 600.
  if (c.accessMaxSeconds < c.accessIdleSeconds) c.accessIdleSeconds = c.accessMaxSeconds;
  return cmd;
}

}  // namespace brevane::server
