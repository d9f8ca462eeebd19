// The client's entry point: reads the address and the player name, builds the Game and runs
// the window's loop until the window closes or the player quits.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/draw/fx_layer.h"
#include "client/shell/game.h"
#include "client/shell/log.h"
#include "client/shell/replay.h"
#include "client/shell/startup.h"
#include "engine/gamepad.h"
#include "engine/window.h"

using namespace vantrel;

int main(int argc, char** argv) {
  client::Logf("vantrel client starting, pid={}", static_cast<int>(getpid()));

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const client::StartupResult start = client::ParseStartup(args, client::ProcessStartupEnv(VANTREL_DEFAULT_ADDR));
  if (start.help) {
    std::fputs(start.usage.c_str(), stderr);
    return 0;
  }
  if (!start.error.empty()) {
    std::fprintf(stderr, "%s\n%s", start.error.c_str(), start.usage.c_str());
    return 2;
  }
  // The spell layers' pixel effect is checked once, before anything is drawn.
  if (const Status fx = client::CheckPixelEffect(client::kFXLayerParams)) {
    client::Logf("{}", fx->message);
    return 1;
  }
  engine::Window window;
  client::GameDeps deps;
  deps.window = &window;
  deps.debugPort = client::kDebugPort;
  // A virtual controller for scripts, plugged in and driven through the control server.
  std::shared_ptr<engine::VirtualPadScript> virtualPad;
  if (const char* v = std::getenv("VANTREL_VIRTUAL_PAD"); v && std::string_view(v) == "1") {
    virtualPad = std::make_shared<engine::VirtualPadScript>();
    deps.virtualPad = virtualPad;
    client::Log("a virtual controller waits for the control server's /pad");
  }
  // A replay plays a recording on its own clock and connects to nothing; a session keeps the
  // last minute of what it receives, and records all of it when asked.
  std::optional<client::ReplayOpen> replay;
  if (!start.opts.replay.empty()) {
    auto opened = client::OpenReplay(start.opts.replay);
    if (!opened) {
      client::Logf("{}", opened.error().message);
      return 1;
    }
    replay = std::move(opened).value();
    deps.clock = client::MakeReplayClock(replay->clock);
    client::Logf("replaying {}", start.opts.replay);
  } else {
    deps.recordSessions = true;
    deps.recordPath = start.opts.record;
    client::Logf("dialing {} as {}", start.opts.addr, start.opts.name);
  }
  auto game = client::NewGame(start.opts.addr, start.opts.name, std::move(deps));
  if (!game) {
    client::Logf("{}", game.error().message);
    return 1;
  }
  if (replay) {
    (*game)->replay = std::make_unique<client::Replay>(replay->recording, replay->clock);
    (*game)->replay->Start(**game);
    (*game)->replay->RunInBackground(**game);  // checkpoints and seeks off the game loop
  }
  client::Log("game created ok");

  engine::WindowConfig cfg;
  cfg.title = replay ? "Vantrel - replay " + start.opts.replay : "Vantrel - " + start.opts.name;
  cfg.width = client::kCanvasW;
  cfg.height = client::kCanvasH;
  cfg.resizable = true;
  cfg.runWhileUnfocused = true;
  cfg.virtualPad = virtualPad;
  window.Configure(cfg);

  client::Log("starting game loop");
  const Status result = window.Run(**game);
  client::Logf("game loop ended: {}", result ? result->message : "none");
  if (result) {
    client::Logf("fatal: {}", result->message);
    return 1;
  }
  return 0;
}
