/*
 * Works out the client's address, name and file options from the command line, the environment and
 * the operating system. ProcessStartupEnv gathers the outside values into a StartupEnv, and
 * ParseStartup reads only that and the arguments, which lets tests supply both. Help, errors and
 * options all come back in one result for the caller to act on. CheckPixelEffect stands apart and
 * only rewords a failed shader preparation.
 */
#include "client/shell/startup.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

namespace vantrel::client {

namespace {

constexpr const char* kAddrHelp = "server address (dev override; default is the live jam host)";
constexpr const char* kNameHelp = "player name";
constexpr const char* kRecordHelp = "write everything the session receives to this file (also VANTREL_RECORD)";
constexpr const char* kReplayHelp = "play a recording instead of connecting";

std::string Usage(const std::string& addrDefault, const std::string& nameDefault) {
  return fmt::format(
      "Usage of vantrel:\n"
      "  -addr string\n    \t{} (default \"{}\")\n"
      "  -name string\n    \t{} (default \"{}\")\n"
      "  -record file\n    \t{}\n"
      "  -replay file\n    \t{}\n",
      kAddrHelp, addrDefault, kNameHelp, nameDefault, kRecordHelp, kReplayHelp);
}

}  // namespace

Status CheckPixelEffect(const engine::PixelEffectParams& params, const PixelEffectCheck& prepare) {
  // A filled Status means failure. An empty prepare falls back to the engine's own function, since
  // calling an empty std::function throws.
  const Status st = prepare ? prepare(params) : engine::PreparePixelEffect(params);
  if (!st) return std::nullopt;
  return Error{"pixelfx: compile shader: " + st->message};
}

StartupResult ParseStartup(const std::vector<std::string>& args, const StartupEnv& env) {
  StartupResult r;
  const std::string envAddr = env.getenv ? env.getenv("VANTREL_ADDR") : "";
  const std::string envName = env.getenv ? env.getenv("VANTREL_NAME") : "";
  r.opts.record = env.getenv ? env.getenv("VANTREL_RECORD") : "";
  r.opts.addr = envAddr.empty() ? env.defaultAddr : envAddr;
  r.opts.name = env.userName.empty() ? "player" : env.userName;
  // Built before the flags are read, so the defaults shown reflect VANTREL_ADDR but no flag, and
  // each early return below already carries the text.
  r.usage = Usage(r.opts.addr, r.opts.name);

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') break;  // first non-flag argument ends the flags
    std::string body = a.substr(a[1] == '-' ? 2 : 1);
    // Must come before the syntax check, because "--" leaves an empty body that would be reported
    // as an error.
    if (a == "--") break;
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      r.error = "bad flag syntax: " + a;
      return r;
    }
    std::string value;
    bool hasValue = false;
    if (const auto eq = body.find('='); eq != std::string::npos) {
      value = body.substr(eq + 1);
      body.resize(eq);
      hasValue = true;
    }
    if (body == "h" || body == "help") {
      r.help = true;
      return r;
    }
    if (body != "addr" && body != "name" && body != "record" && body != "replay") {
      r.error = "flag provided but not defined: -" + body;
      return r;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        r.error = "flag needs an argument: -" + body;
        return r;
      }
      // The next argument is taken whatever it looks like: "-name -x" sets the name to "-x".
      value = args[++i];
    }
    if (body == "addr") {
      r.opts.addr = value;
    } else if (body == "name") {
      r.opts.name = value;
    } else if (body == "record") {
      r.opts.record = value;
    } else {
      r.opts.replay = value;
    }
  }
  if (!envName.empty()) r.opts.name = envName;
  return r;
}

StartupEnv ProcessStartupEnv(std::string defaultAddr) {
  StartupEnv env;
  env.getenv = [](const char* k) {
    const char* v = std::getenv(k);
    return std::string(v ? v : "");
  };
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, leaving found null. The strings of pw
  // lie in buf, so the name is copied out here.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name) {
    env.userName = found->pw_name;
  }
  env.defaultAddr = std::move(defaultAddr);
  return env;
}

}  // namespace vantrel::client
