// The command line and environment of the client: server address and player name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "engine/pixel_effect.h"

namespace vantrel::client {

struct StartupOptions {
  std::string addr;
  std::string name;
  std::string record;  // -record FILE, else VANTREL_RECORD: the sessions are written there
  std::string replay;  // -replay FILE: plays a recording instead of connecting
};

// What the process sees at start-up; injectable for tests.
struct StartupEnv {
  std::function<std::string(const char*)> getenv;  // empty text when unset
  std::string userName;                            // login name of the OS user, may be empty
  std::string defaultAddr;                         // the build's default server address
};

struct StartupResult {
  StartupOptions opts;
  bool help = false;     // -h or -help: usage was requested (exit 0)
  std::string error;     // a bad command line (exit 2); usage follows it
  std::string usage;     // the usage text, for help and errors
};

// Parses flags in the usual single-dash form: -addr host:port, -addr=host:port, --name x.
// Parsing stops at the first non-flag argument or at "--". Address: the flag, else
// VANTREL_ADDR, else the built-in default. Name: VANTREL_NAME, else the flag, else the user
// name, else "player". Record: the flag, else VANTREL_RECORD. Empty environment values count
// as unset.
StartupResult ParseStartup(const std::vector<std::string>& args, const StartupEnv& env);

// The start-up check of the pixelating effect the spell layers are drawn through: `prepare` is
// called once with `params`; its failure comes back as "pixelfx: compile shader: <its text>",
// which the program logs before exiting with a failure status.
using PixelEffectCheck = std::function<Status(const engine::PixelEffectParams&)>;
Status CheckPixelEffect(const engine::PixelEffectParams& params,
                        const PixelEffectCheck& prepare = engine::PreparePixelEffect);

// The real process environment and user name.
StartupEnv ProcessStartupEnv(std::string defaultAddr);

}  // namespace vantrel::client
