// practice-relay: a local server for playing on one machine or a home network, and for the
// client's tests.
//
//   practice-relay [--listen ADDR:PORT] [--data DIR] [--db PATH|:memory:] [--ca-out PATH]
//                  [--script FILE] [--flood SNAPSHOT.json] [--tutorial on|off] [--world-speed N]
//                  [--message-rate N|off] [--floor-foes N] [--arrival-foes N] [--foe-health PCT]
//                  [--password-cost normal|fast]
//
// It keeps its accounts and characters in an SQLite database (DIR/relay.db, or --db PATH) and
// its certificate authority in DIR (default $XDG_DATA_HOME/vantrel, or ~/.local/share/vantrel);
// with --db :memory: it keeps nothing and makes a throwaway authority. At start-up it makes a
// server certificate for the names it is reached by ("localhost" and the loopback addresses;
// listening on every interface, also the machine's name and addresses), writes the authority's
// certificate to --ca-out (a client trusts it through SSL_CERT_FILE), binds --listen (default
// 127.0.0.1:7777; 0.0.0.0:7777 for a home network; port 0 picks one) and prints
// "listening on ADDR:PORT" once ready. SIGINT or SIGTERM stops it, saving every character.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "net/certs.h"
#include "net/quic_client.h"
#include "net/quic_server.h"
#include "server/authority.h"
#include "server/relay.h"
#include "store/store.h"

namespace {

using namespace vantrel;

constexpr const char* kUsage =
    "usage: practice-relay [--listen ADDR:PORT] [--data DIR] [--db PATH] [--ca-out PATH] [options]\n"
    "  --listen ADDR:PORT   where to listen (default 127.0.0.1:7777; 0.0.0.0:7777 for every\n"
    "                       interface, so friends on your network can join; port 0 picks one)\n"
    "  --data DIR           the relay's data folder: its database and certificate authority\n"
    "                       (default $XDG_DATA_HOME/vantrel, or ~/.local/share/vantrel)\n"
    "  --db PATH|:memory:   the database (default DIR/relay.db); :memory: keeps nothing after\n"
    "                       the relay stops, and makes a throwaway authority (tests)\n"
    "  --ca-out PATH        also write the authority's certificate there\n"
    "  --password-cost normal|fast  fast: the cheapest password hashes, for tests only\n"
    "  --script FILE        scripted mode for tests: play FILE's steps on every connection\n"
    "  --flood FILE         benchmark mode: stream this snapshot as fast as clients take it\n"
    "  --flood-rate N       with --flood: at most N snapshots a second per client\n"
    "  --alpn NAME          accept this application protocol instead (tests)\n"
    "  --control-streams N  control streams a client may open (tests; default 1)\n"
    "  --tutorial on|off    whether new accounts start in the tutorial vault (tests; default on)\n"
    "  --world-speed N      run the world N times faster than real time, 1 to 16 (tests; default 1)\n"
    "  --message-rate N|off control messages a second a client may keep sending before it is\n"
    "                       disconnected (default 240)\n"
    "  --floor-foes N       foes on every floor besides the boss, 0 to 200 (benchmarks)\n"
    "  --arrival-foes N     of them, N wait in the arrival room of the first floor (tests)\n"
    "  --foe-health PCT     the foes' health in percent of the usual, 10 to 1000 (tests)\n";

struct Flags {
  std::string listen = "127.0.0.1:7777";
  std::string data;
  std::string db;
  std::string caOut;
  relay::PasswordCost passwordCost = relay::PasswordCost::Normal;
  std::string script;
  std::string flood;
  double floodRate = 0;
  std::string alpn = std::string(net::kAlpn);
  uint64_t controlStreams = 1;
  bool tutorial = true;
  int worldSpeed = 1;
  double messageRate = relay::kMessageRate;
  int floorFoes = -1;
  int arrivalFoes = 0;
  int foeHealth = 100;
};

int fail(const std::string& why) {
  std::fprintf(stderr, "practice-relay: %s\n", why.c_str());
  return 2;
}

// Parses "--name value" and "--name=value".
bool parseFlags(int argc, char** argv, Flags& f, std::string& err) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string value;
    const size_t eq = arg.find('=');
    std::string_view name = arg.substr(0, eq);
    if (name == "-h" || name == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (eq != std::string_view::npos) {
      value = std::string(arg.substr(eq + 1));
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      err = "missing value for " + std::string(name);
      return false;
    }
    if (name == "--listen") {
      f.listen = value;
    } else if (name == "--ca-out") {
      f.caOut = value;
    } else if (name == "--data") {
      f.data = value;
    } else if (name == "--db") {
      f.db = value;
    } else if (name == "--password-cost") {
      if (value != "normal" && value != "fast") {
        err = "bad --password-cost " + value + " (normal or fast)";
        return false;
      }
      f.passwordCost = value == "fast" ? relay::PasswordCost::Fast : relay::PasswordCost::Normal;
    } else if (name == "--script") {
      f.script = value;
    } else if (name == "--flood") {
      f.flood = value;
    } else if (name == "--flood-rate") {
      try {
        f.floodRate = std::stod(value);
      } catch (...) {
        err = "bad --flood-rate " + value;
        return false;
      }
    } else if (name == "--alpn") {
      f.alpn = value;
    } else if (name == "--control-streams") {
      try {
        f.controlStreams = std::stoull(value);
      } catch (...) {
        err = "bad --control-streams " + value;
        return false;
      }
    } else if (name == "--tutorial") {
      if (value != "on" && value != "off") {
        err = "bad --tutorial " + value + " (on or off)";
        return false;
      }
      f.tutorial = value == "on";
    } else if (name == "--message-rate") {
      if (value == "off") {
        f.messageRate = 0;
      } else {
        double n = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (ec != std::errc{} || end != value.data() + value.size() || !(n >= 1)) {
          err = "bad --message-rate " + value + " (a number of at least 1, or off)";
          return false;
        }
        f.messageRate = n;
      }
    } else if (name == "--floor-foes" || name == "--arrival-foes" || name == "--foe-health") {
      const bool health = name == "--foe-health";
      const int lo = health ? 10 : 0, hi = health ? 1000 : 200;
      int n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc{} || end != value.data() + value.size() || n < lo || n > hi) {
        err = "bad " + std::string(name) + " " + value + " (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
        return false;
      }
      (health ? f.foeHealth : name == "--floor-foes" ? f.floorFoes : f.arrivalFoes) = n;
    } else if (name == "--world-speed") {
      int n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc{} || end != value.data() + value.size() || n < 1 || n > 16) {
        err = "bad --world-speed " + value + " (1 to 16)";
        return false;
      }
      f.worldSpeed = n;
    } else {
      err = "unknown flag " + std::string(name);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Flags flags;
  std::string err;
  if (!parseFlags(argc, argv, flags, err)) return fail(err + "\n" + kUsage);

  relay::RelayConfig config;
  config.passwordCost = flags.passwordCost;
  config.tutorial = flags.tutorial;
  config.worldSpeed = flags.worldSpeed;
  config.messageRate = flags.messageRate;
  config.floors.foes = flags.floorFoes;
  config.floors.arrivalFoes = flags.arrivalFoes;
  config.floors.foeHealth = flags.foeHealth / 100.0;
  if (!flags.script.empty()) {
    std::ifstream in(flags.script, std::ios::binary);
    if (!in) return fail("cannot read " + flags.script);
    std::stringstream ss;
    ss << in.rdbuf();
    Expected<std::vector<relay::ScriptStep>> steps = relay::ParseScript(ss.str());
    if (!steps) return fail(flags.script + ": " + steps.error().message);
    config.scripted = true;
    config.script = std::move(steps).value();
  }
  if (!flags.flood.empty()) {
    Expected<std::string> doc = relay::PrepareFloodDocument(flags.flood);
    if (!doc) return fail(doc.error().message);
    config.floodDocument = std::move(doc).value();
    config.floodRate = flags.floodRate;
  }

  // Signals are taken by sigwait below; every thread started from here on inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // The data folder, the database and the authority; nothing is kept with an in-memory database.
  const bool keep = flags.db != relay::kInMemory;
  const std::string data = flags.data.empty() ? relay::DefaultDataFolder() : flags.data;
  if (keep && data.empty()) return fail("no data folder: set HOME or XDG_DATA_HOME, or give --data");
  Expected<std::unique_ptr<relay::Store>> store = relay::Store::Open(flags.db.empty() ? data + "/relay.db" : flags.db);
  if (!store) return fail(store.error().message);
  Expected<net::HostPort> hp = net::SplitHostPort(flags.listen, true);
  if (!hp) return fail(hp.error().message);
  std::vector<std::string> names = relay::CertificateNames(hp->host);
  Expected<net::CertificateSet> certs = Error{""};
  if (keep) {
    certs = relay::KeptCertificates(data, names, flags.caOut);
  } else {
    net::CertificateOptions co;
    co.names = names;
    co.caOutPath = flags.caOut;
    certs = net::MakeThrowawayCertificates(co);
  }
  if (!certs) return fail(certs.error().message);
  relay::LogLine("database " + (*store)->Path() + (keep ? "; authority " + data + "/ca.pem" : ""));

  net::ListenOptions lo;
  lo.certPem = certs->serverCertPem;
  lo.keyPem = certs->serverKeyPem;
  lo.alpn = flags.alpn;
  lo.maxClientBidiStreams = flags.controlStreams;
  Expected<std::unique_ptr<net::Listener>> listener = net::Listener::Create(flags.listen, lo);
  if (!listener) return fail(listener.error().message);

  relay::Relay server(**listener, **store, std::move(config));
  std::thread runner([&server] { server.Run(); });
  std::printf("listening on %s\n", (*listener)->Address().c_str());
  std::fflush(stdout);
  if (names.size() > 3) {
    std::string also;
    for (size_t i = 3; i < names.size(); ++i) also += (also.empty() ? "" : ", ") + names[i];
    relay::LogLine("friends on the network reach it as " + also + " (port " + std::to_string((*listener)->Port()) +
                   ")" + (keep ? ", trusting a copy of " + data + "/ca.pem" : ""));
  }

  int sig = 0;
  sigwait(&stopSignals, &sig);
  relay::LogLine(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
  server.Stop();
  runner.join();
  return 0;
}
