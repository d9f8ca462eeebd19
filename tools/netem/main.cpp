// netem: an emulated network link between a client and a server, for tests and for trying the
// game over a bad network on one machine. See --help.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "link_emulator.h"

namespace {

constexpr std::string_view kHelp = R"(usage: netem --upstream HOST:PORT [options]

A UDP proxy that stands for a network between a client and a server. Clients send to the
listen address; each client address gets its own socket towards the server, so the server sees
the proxy's port as the client's. Datagrams are delayed, jittered (datagrams may overtake one
another), lost, blacked out or sent from a new source port (a NAT rebinding) as told.

Options:
  --listen HOST:PORT   where clients send (default 127.0.0.1:0, a free port)
  --upstream HOST:PORT the server (required)
  --delay MS           one-way delay, each direction (default 0)
  --jitter MS          each datagram's delay varies by up to this much either way (default 0)
  --loss PCT           chance of losing each datagram, each direction (default 0)
  --loss-up PCT        the same for client to server only
  --loss-down PCT      the same for server to client only
  --seed N             seed of the loss and jitter draws (default 1): the same seed and the
                       same arrivals give the same losses
  --help               this text

Once ready it prints "listening on HOST:PORT" on standard output. Then it reads commands from
standard input, one per line, and answers each with one line ("ok", the figures, or "error: ..."):
  delay [up|down] MS [JITTER_MS]   set the delay (and jitter) of both or one direction
  loss [up|down] PCT               set the loss of both or one direction
  blackout MS                      drop everything both ways for MS milliseconds from now
  blackout on | blackout off       drop everything until told otherwise / stop dropping
  rebind                           reach the server from a new source port from now on
  stats                            datagrams forwarded and dropped each way
  quit                             stop
The end of standard input does not stop it; SIGTERM and SIGINT do.
)";

volatile sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

bool parseArg(const char* text, double& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  using vantrel::netem::LinkEmulator;
  std::string listen = "127.0.0.1:0", upstream;
  vantrel::netem::LinkSettings settings;
  uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      return 0;
    }
    if (i + 1 >= argc) {
      std::cerr << "netem: " << a << " needs a value (see --help)\n";
      return 2;
    }
    const char* v = argv[++i];
    double num = 0;
    const bool isNum = parseArg(v, num);
    if (a == "--listen") {
      listen = v;
    } else if (a == "--upstream") {
      upstream = v;
    } else if (a == "--delay" && isNum) {
      settings.up.delayMs = settings.down.delayMs = num;
    } else if (a == "--jitter" && isNum) {
      settings.up.jitterMs = settings.down.jitterMs = num;
    } else if (a == "--loss" && isNum && num <= 100) {
      settings.up.lossPercent = settings.down.lossPercent = num;
    } else if (a == "--loss-up" && isNum && num <= 100) {
      settings.up.lossPercent = num;
    } else if (a == "--loss-down" && isNum && num <= 100) {
      settings.down.lossPercent = num;
    } else if (a == "--seed" && isNum) {
      seed = static_cast<uint64_t>(num);
    } else {
      std::cerr << "netem: bad option " << a << " " << v << " (see --help)\n";
      return 2;
    }
  }
  if (upstream.empty()) {
    std::cerr << "netem: --upstream HOST:PORT is required (see --help)\n";
    return 2;
  }

  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto link = LinkEmulator::Create(listen, upstream, seed);
  if (!link) {
    std::cerr << "netem: " << link.error().message << "\n";
    return 1;
  }
  (*link)->Set(settings);
  std::printf("listening on %s\n", (*link)->Address().c_str());
  std::fflush(stdout);

  std::string pending;
  bool stdinOpen = true;
  while (!gStop) {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    const int rv = ::poll(&pfd, stdinOpen ? 1 : 0, 200);
    if (rv <= 0) continue;  // a signal, or time to look at gStop again
    char buf[512];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      stdinOpen = false;
      continue;
    }
    pending.append(buf, static_cast<size_t>(n));
    if (pending.size() > 4096 && pending.find('\n') == std::string::npos) pending.clear();  // no command is that long
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      if (line == "quit") {
        gStop = 1;
        break;
      }
      auto answer = vantrel::netem::ApplyCommand(**link, line);
      std::printf("%s\n", answer ? answer->c_str() : ("error: " + answer.error().message).c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
