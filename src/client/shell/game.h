// The central Game object: everything the client knows, and the screen switch that routes
// Update and Draw to the current screen.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "client/hud/inventory.h"
#include "client/hud/narration.h"
#include "client/hud/spell_hud.h"
#include "client/hud/status_hud.h"
#include "client/hud/town.h"
#include "client/shell/clock.h"
#include "client/screens/pad_layout.h"
#include "client/shell/music.h"
#include "client/shell/settings.h"
#include "client/world/predict.h"
#include "client/world/world_view.h"
#include "core/expected.h"
#include "core/one_slot.h"
#include "core/thread_annotations.h"
#include "engine/image.h"
#include "engine/gamepad.h"
#include "engine/input.h"
#include "engine/shape_cache.h"
#include "engine/text.h"
#include "engine/window.h"
#include "proto/control.h"

namespace vantrel::client {

class Net;
class DebugServer;
class SettingsWriter;
class SessionRecorder;
class NetMeter;
struct NetPanelCache;
class DiskJobs;
class Replay;
struct Assets;

enum screenID : int {
  screenTitle = 0,
  screenOptions = 1,
  screenAuth = 2,
  screenConnecting = 3,
  screenGame = 4,
};

inline constexpr int kCanvasW = 1280;
inline constexpr int kCanvasH = 720;
inline constexpr int kDebugPort = 9090;     // the loopback control server's port
inline constexpr double kUpdateDt = 1.0 / 60.0;  // every client timer advances by this per update
// Seconds between two readings of the session's counters for the network panel: the panel
// shows figures at most this much older than its own refresh, and its round-trip graph (210
// columns over ten seconds) gets a sample about every other column.
inline constexpr double kTransportSamplePeriod = 0.1;

// Clocks and highlights of the menu screens.
struct MenuState {
  int menuIdx = 0;           // highlighted title item
  int optIdx = 0;            // highlighted options row
  bool optFromGame = false;  // options opened from the game return to it
  double cursorBlink = 0;    // seconds, text cursor of the login form
  double menuT = 0;          // seconds, menu animation; advances only off the game screen
};

// Shown for a refused authentication whose message carries no text.
inline constexpr std::string_view kAuthRefusedText = "login refused by the server";

// A login asked for by the debug server: what goes into the form's two fields and which button
// submits it. It travels whole to the game loop, which fills the form only when it submits, so
// nothing that happens to the form in between (opening it clears the password) can change it.
struct ScriptedLogin {
  std::string user;
  std::string pass;  // never logged
  bool registerAccount = false;
};

// What the login form, the authentication handlers and the debug server share. Guarded by
// mu of Game.
struct AuthState {
  std::string authUser;  // the user-name field
  std::string authPass;  // the password field; never logged or saved
  std::string authErr;
  std::string authToken;
  bool enterGame = false;  // set when the welcome arrives; the connecting screen moves on
  // The login the debug server asked for last, carried out by the game loop on its next update.
  std::optional<ScriptedLogin> debugSubmit;
};

// The authentication request to send once the session is open.
struct authIntent {
  int kind = 0;  // 0 log in, 1 register, 2 resume
  std::string username;
  std::string password;
  std::string token;
};
inline constexpr int kAuthLogin = 0, kAuthRegister = 1, kAuthResume = 2;

// What a dial task hands back, once.
struct connectResult {
  std::shared_ptr<Net> net;  // absent on failure
  Status err;                // absent on success
};
using ConnectChannel = OneSlot<connectResult>;

// The login form and the connection attempt. Game loop only.
struct LoginState {
  int authField = 0;  // 0 user name, 1 password
  int authBtn = 0;    // 0 "LOGIN", 1 "CREATE ACCOUNT"
  authIntent pendingAuth;
  std::shared_ptr<ConnectChannel> connectCh;  // the current attempt's result; absent when none
};

// A screenshot request: the draw pass puts a copy of the finished canvas in it (an empty image
// when it cannot).
using ScreenshotReply = OneSlot<engine::Image>;
using ScreenshotChannel = OneSlot<std::shared_ptr<ScreenshotReply>>;

// The world geometry and camp catalogue from the welcome message. Guarded by mu of Game.
struct WorldGeometry {
  double worldW = 3584, worldH = 2816;
  double deviceX = 1050, deviceY = 380;
  int64_t dgCols = 0, dgRows = 0;  // walk grid: columns and rows
  double dgCell = 0;               // walk-grid cell size, world units
  std::vector<bool> dgWalk;        // walkable flag per cell, row-major; empty: nothing blocks
  std::vector<proto::StationInfo> stations;
};

// The camp's vendors and what they sell (the purse and upgrade levels are in the world view).
// Guarded by mu of Game.
struct ShopState {
  std::vector<proto::VendorInfo> vendors;
  std::vector<proto::UpgradeInfo> catalog;  // the upgrade catalogue
};

// The end-of-run summary being shown (the toast is in the world view). Guarded by mu of Game.
// A new summary replaces the record whole, so a frame may draw from a reference it copied.
struct Notices {
  std::shared_ptr<const proto::RunSummaryMsg> runSummary;
  TimePoint runSummaryAt;
};

// What became of the session the readers run, for the lost-session notice and the control
// server. Guarded by mu of Game.
struct SessionLink {
  const Net* session = nullptr;  // the session wired last (identity only)
  bool lost = false;             // one of its loops ended by itself
  std::string reason;            // why, in plain words ("the server stopped answering")
  bool dialing = false;          // a connection attempt is under way (the game loop says)
};

// The plain words for the error that ended a session's loop: what a player is told.
std::string lostSessionReason(std::string_view loopError);

// The element queue and the downed cast. Guarded by mu of Game: the debug server seeds the
// downed cast and the HUD reads the queue.
struct CastState {
  game::ElementList elementQueue;  // loaded frequencies, at most two
  bool hasCast = false;            // the local player has cast at least one spell
  int dcKind = 0;                  // 0 idle, 1 holding an element key, 2 holding a cast key
  engine::Key dcKey = engine::Key::Unknown;
  game::Element dcElem = 0;
  uint8_t dcForm = 0;
  double dcT = 0;  // seconds held so far
};

// Movement scripted by the debug server. Guarded by mu of Game.
struct DebugMove {
  int debugMoveDirX = 0, debugMoveDirY = 0;
  TimePoint debugMoveUntil;
};

// What the game screen's update keeps between updates. Game loop only.
struct LocalPlay {
  uint32_t inputSeq = 0;  // last input sequence number sent; wraps
  double locVX = 0, locVY = 0;  // local movement direction: a unit vector or zero
  bool wantAttackThisFrame = false, wantSwordThrow = false, wantParry = false;
  TimePoint spacePressedAt;
  std::array<TimePoint, 9> meditateHoldStart{};  // by element
  TimePoint meditationVisualStart;
  game::Element meditationVisualElem = 0;
  bool meditationPopped = false;
  double surrenderT = 0;  // seconds the surrender key has been held
  bool invOpen = false;
  int invSel = 0;  // the equipment panel's selected row: 0..2 the slots, 3 + i item i
  int invScroll = 0;  // the first carried item the panel shows
  std::string openShop;  // the vendor whose shop is open; empty when none
  int shopSel = 0;  // the upgrade the controller's highlight is on in the open shop
};

struct Camera {
  double camX = 0, camY = 0;
  double camZoom = 1.8;
};

// One-shot requests and a flag set by the debug control server; consumed with exchange(false).
struct DebugRequests {
  std::atomic<bool> debugStart{false};
  std::atomic<bool> debugOpts{false};
  std::atomic<bool> debugDodge{false};
  std::atomic<bool> debugDowned{false};
  // A replay step to go to and pause at (-1: none), and the step the replay went to for the
  // last such request (the game loop sets it once there; -1 until then).
  std::atomic<int64_t> replaySeek{-1};
  std::atomic<int64_t> replayShown{-1};
  // Set once a replay plays instead of a session (the control server's /replay needs one).
  std::atomic<bool> replayRunning{false};
};

// What NewGame needs from the process: the window it will configure and the clock.
struct GameDeps {
  engine::WindowControl* window = nullptr;  // required
  Clock clock;
  EnvLookup env = processEnv;  // where the settings and credentials files are found
  // Creates the music player from the saved mute flag and volume; the built-in player when empty.
  std::function<Expected<std::unique_ptr<Music>>(bool muted, double volume)> newMusic;
  // Opens a session; Net::Dial when empty. Runs on a dial task.
  std::function<Expected<std::shared_ptr<Net>>(const std::string& addr)> dial;
  // TCP port of the loopback control server (the client's is kDebugPort); 0 picks a free
  // one; negative: no server (tests).
  int debugPort = -1;
  // A file that records everything the sessions receive; empty: the last minute is kept in
  // memory only.
  std::string recordPath;
  // Keep what the sessions receive: the last minute in memory (F9) and, with recordPath, a
  // file. Off for tests and tools that make a Game of their own.
  bool recordSessions = false;
  // Monotonic seconds for the recorder, the network panel and the frame times; the steady
  // clock when empty.
  std::function<double()> monotonic;
  // A virtual controller the control server may plug in and drive (tests); none when empty.
  std::shared_ptr<engine::VirtualPadScript> virtualPad;
};

class Game final : public engine::GameLoop {
 public:
  Game(std::string addr, std::string name, GameDeps deps, std::shared_ptr<engine::Font> font);
  // Closes the session, if any, and joins its reader threads: none outlives the Game.
  ~Game() override;

  // engine::GameLoop. Update and Draw run on the game loop only; they take mu themselves.
  Status Update(const engine::Input& in) override EXCLUDES(mu);
  void Draw(engine::Image& screen) override EXCLUDES(mu);
  std::pair<int, int> Layout(int outsideWidth, int outsideHeight) override;

  // ---- recordings, replay, the network panel, screenshots (game loop unless said) ----
  // What the sessions receive: the last minute in memory and, with a record path, a file.
  // Thread-safe on its own; the session's readers feed it. Absent in a replay.
  std::shared_ptr<SessionRecorder> recorder;
  // The network panel's figures; thread-safe on its own (the snapshot reader reports arrivals).
  std::shared_ptr<NetMeter> netMeter;
  std::unique_ptr<NetPanelCache> netPanelCache;  // the panel's picture between refreshes
  // Saved screenshots and minutes are written here, off the game loop.
  std::unique_ptr<DiskJobs> diskJobs;
  // Set when the Game plays a recording instead of a session.
  std::unique_ptr<Replay> replay;
  bool screenshotWanted = false;  // the next finished canvas goes to the pictures folder
  bool controlsCardOpen = false;  // F1: the controls card is drawn over every screen
  // F3 (the network panel), F9 (save the last minute), F11 and Alt+Enter (fullscreen), F12
  // (screenshot), on every screen. True when the update's Enter press was Alt+Enter's: the
  // screen does not see it.
  bool handleShellKeys(const engine::Input& in);
  // Flips fullscreen: the setting the options screen changes, applied to the window and saved.
  void toggleFullscreen();
  // Saves the last minute the recorder holds, on the disk worker; a toast says where.
  void saveLastMinute();
  // Hands the finished canvas to the disk worker when a screenshot was asked for.
  void takeWantedScreenshot(const engine::Image& canvas);
  // A toast raised from any thread (takes mu); also logged.
  void announce(std::string_view text) EXCLUDES(mu);
  // Writes a local event into the recording (a replay repeats it).
  void recordLocal(std::string_view event);
  // What the session's messages and the game updates change: a replay keeps copies of it to
  // seek backwards, and a fresh copy is the state before anything arrived.
  struct ReplayState {
    WorldGeometry world;
    std::string myID;
    bool tutorialActive = false;
    ShopState shop;
    Notices notices;
    WorldView view;
    CastState cast;
    LocalPlay play;
    Camera cam;
    NarrationState narration;
  };
  ReplayState saveReplayState() const EXCLUDES(mu);
  void restoreReplayState(const ReplayState& s) EXCLUDES(mu);

  // ---- the game controller (gamepad.cpp; game loop only) ----
  // The virtual controller the control server's /pad drives; absent unless asked for.
  std::shared_ptr<engine::VirtualPadScript> virtualPad;
  bool padPlaying = false;  // a controller played in the last update
  // Where the controller's buttons act in this update. Takes mu (the run summary).
  PadContext padContext() EXCLUDES(mu);
  // The update's input with the controller's keys pressing the game's (the input itself when
  // no controller is involved). A replay never gets it: it never reads the controller.
  const engine::Input& withPad(const engine::Input& in) EXCLUDES(mu);
  // After a game update: a short rumble for a hit the local player took. Takes mu.
  void padFeedback() EXCLUDES(mu);
  // One game update of a replay: the game screen's update without any key of play and
  // without sending anything.
  void updateReplayStep() EXCLUDES(mu);
  // The end of every game-screen update: effects age, the mute flips muteToggles times, the
  // music follows the floor, everything drawn moves (the local player by play.locVX,
  // play.locVY) and the camera follows.
  void advanceWorld(int muteToggles = 0) EXCLUDES(mu);

  // A framed, zoom-scaled bar (health bars above characters): fraction clamped to [0, 1].
  void drawBarStyled(engine::Image& dst, engine::Color bg, engine::Color fill, bool thick,
                     double cx, double top, double width, double fraction) const;

  std::shared_ptr<const Assets> assets;  // loaded sprite sheets and images; read-only once loaded
  std::unique_ptr<Music> music;  // music and stinger player; thread-safe on its own
  screenID screen = screenTitle;
  std::string addr;
  clientSettings settings;

  MenuState menu;
  LoginState login;
  LocalPlay play;
  DebugRequests debug;
  NarrationState narration;  // story beats; game loop only

  // Guards everything a network task or the debug server writes. Not re-entrant: nothing that
  // takes it is called while it is held; drawing copies under it and draws after releasing it.
  mutable Mutex mu;
  std::string name GUARDED_BY(mu);  // player name; the account's user name once logged in
  AuthState auth GUARDED_BY(mu);
  WorldGeometry world GUARDED_BY(mu);
  std::string myID GUARDED_BY(mu);           // the local player's entity id in snapshots
  bool tutorialActive GUARDED_BY(mu) = false;  // the welcome marked the tutorial
  ShopState shop GUARDED_BY(mu);
  Notices notices GUARDED_BY(mu);
  WorldView view GUARDED_BY(mu);  // the client's copy of the world, merged from the snapshots
  CastState cast GUARDED_BY(mu);
  DebugMove debugMove GUARDED_BY(mu);
  // The live session: absent until a dial succeeds, and again after it is closed. Written by the
  // game loop only; guarded because the debug server's request tasks send through it.
  std::shared_ptr<Net> net GUARDED_BY(mu);
  SessionLink link GUARDED_BY(mu);
  // "none", "connecting", "live" or "lost: " and the reason: the session as the control server
  // reports it. Any thread.
  std::string sessionStatus() const EXCLUDES(mu);
  // True while the session of the game screen is lost: its notice is up.
  bool sessionLost() const EXCLUDES(mu);
  // Enter on the lost-session notice: closes the session, forgets the world it showed and
  // shows the title, whose Play resumes with the saved token. Game loop only.
  void leaveLostSession() EXCLUDES(mu);
  // The lost-session notice over the frame, while the session is lost. Takes mu.
  void drawLostSession(engine::Image& dst) EXCLUDES(mu);

  // Installs the six session handlers on a freshly dialled Net and starts its control and
  // snapshot readers, each on a thread of its own; returns at once. The readers of an earlier session are closed and joined
  // first. Called on the game loop, before anything is written on the session.
  void wireNet(std::shared_ptr<Net> n) EXCLUDES(mu);

  // The control-message handlers. They run on the control reader, take mu for their writes and
  // release it before saving credentials, playing a stinger or logging.
  void handleAuthOK(const proto::AuthOK& m) EXCLUDES(mu);
  void handleAuthErr(const proto::AuthErr& m) EXCLUDES(mu);
  void handleWelcome(const proto::Welcome& m) EXCLUDES(mu);
  void handleShopResult(const proto::ShopResultMsg& m) EXCLUDES(mu);
  void handleRunSummary(const proto::RunSummaryMsg& m) EXCLUDES(mu);
  // The snapshot handler: merges one snapshot into the world view under mu.
  void handleState(const proto::StateMsg& s) EXCLUDES(mu);

  // The game screen's music: the track for the floor and its enemies, advanced by dt.
  void updateMusic(double dt) EXCLUDES(mu);
  // Reads the casting and sword keys; sends casts. Once per game update, after the input.
  void handleSpellInput(const engine::Input& in) EXCLUDES(mu);
  // Casts the loaded elements in form f, if any are loaded.
  void castQueued(uint8_t form) EXCLUDES(mu);
  // The walk grid of the welcome, borrowed.
  WalkGrid walkGrid() const REQUIRES(mu);
  // The local player's view record, or null.
  viewPlayer* localPlayer() REQUIRES(mu);

  Camera cam;
  ScreenshotChannel screenshotCh;  // at most one pending screenshot request

  // The menu actions, also driven by the debug server's requests through the game loop.
  // scriptLogin hands a login to the game loop, which fills the form and submits it on its next
  // update (a later one replaces one not yet carried out); any thread.
  void scriptLogin(ScriptedLogin login) EXCLUDES(mu);
  void beginPlay();
  void openAuthScreen();
  void submitAuth(bool registerAccount);
  void startConnect(int kind, std::string username, std::string password, std::string token);
  void closeOptions();
  Status titleActivate(int i);
  // Flips the music's mute flag, copies it into the settings and saves them.
  void toggleMute();
  // Hands the current settings to the settings writer, which saves them on its own thread;
  // returns at once. Game loop only.
  void saveSettingsLater();
  // Waits until every settings value handed over so far is on disk (or failed and logged).
  void flushSettings();

  // The rows of the options screen from the current settings.
  struct optEntry {
    std::string label;
    std::string value;  // empty: none
    std::function<void()> dec, inc;  // possibly absent
  };
  std::vector<optEntry> optionEntries();

  // Hands the finished canvas to a pending screenshot request, if any. End of every Draw.
  void fulfillScreenshot(const engine::Image& canvas);
  // Starts the loopback control server on its own thread; logs and goes on when it cannot
  // listen. The port it listens on, or -1.
  void startDebugServer(int port);
  int debugServerPort() const;

  // ---- world drawing: camera, frame, floor, shadows, effect layer (game loop only) ----
  // The floor pass: the floor texture on every visible walkable cell, darker along its edges.
  // Takes mu to read the grid.
  void drawTopFloor(engine::Image& dst) EXCLUDES(mu);
  // One wall block of the depth-sorted pass, shaded by where its walkable neighbours are. Takes
  // mu to read the grid.
  void drawTopWall(engine::Image& dst, int64_t col, int64_t row) EXCLUDES(mu);
  // The pulsing green overlay of the rooms the party has cleared. Takes mu to read them.
  void drawClearedRooms(engine::Image& dst) EXCLUDES(mu);
  // True when the dungeon portal `index` is among those the local player's last snapshot lists
  // as done; false without a local player. Takes mu.
  bool portalDone(int index) EXCLUDES(mu);
  // The spell-effect layer: beginFXLayer hands it out cleared, the size of the canvas;
  // compositeFXLayer pixelates and posterises it onto the canvas.
  engine::Image& beginFXLayer(const engine::Image& canvas);
  void compositeFXLayer(engine::Image& canvas);
  // The derelict decor (decor.cpp). Step 3 of the frame: regenerates the decor lists when the
  // grid's signature changed (reads the grid under mu), then the decals flat on the floor. A
  // decor prop of the depth-sorted pass by its index; one outside the list draws nothing.
  void rebuildDerelictDecorIfNeeded() EXCLUDES(mu);
  void drawDerelictDecals(engine::Image& dst, const struct CameraView& cam);
  void drawDerelictProp(engine::Image& dst, const struct CameraView& cam, int64_t di);
  // Lighting and post-processing (lighting.cpp), step 12 of the frame: the lightmap multiplied
  // over the world (gathering the lights under mu), the motes, the vignette; t is wall-clock
  // seconds. None of them draws anything with the no-light switch on.
  void applyLighting(engine::Image& dst, const struct CameraView& cam, double t) EXCLUDES(mu);
  void drawMotes(engine::Image& dst, const struct CameraView& cam, double t);
  void drawVignette(engine::Image& dst);
  bool noLight = false;  // "VANTREL_NOLIGHT" is set; read once when the Game is made
  // The minimap panel in the top-right corner (minimap.cpp), step 16 of the frame. Takes mu to
  // copy what it shows.
  void drawMinimap(engine::Image& dst) EXCLUDES(mu);
  // Images made on first use and kept for the life of the Game (cell images, the light
  // texture, the effect layer) and the frame's reused scratch lists.
  struct worldDrawCache;
  worldDrawCache& drawCaches();
  // The coverage of the HUD's shapes, which sit at the same place frame after frame: the HUD
  // steps of the frame draw inside a scope of it (game loop only).
  engine::ShapeCache hudShapes;
  std::shared_ptr<worldDrawCache> drawCache_;
  // ---- end of world drawing ----

  // ---- characters (game loop only) ----
  // One player at its smoothed position: shadow, status rings, meditation, element rings, sprite,
  // health bar, name and the dead or downed texts. isLocal marks the player whose id is myID: it
  // shows the predicted element queue, the dodge charges and the timed meditation, whose one
  // completion burst per hold is appended to the bursts under mu (taken briefly, never held on
  // entry).
  void drawPlayer(engine::Image& dst, const struct CameraView& cam, const viewPlayer& p,
                  bool isLocal) EXCLUDES(mu);
  // One enemy: shadow, tinted sprite, status particles, ice block, boss label and health bar.
  void drawEnemy(engine::Image& dst, const struct CameraView& cam, const viewEnemy& e) const;
  // ---- end of characters ----

  // The spell HUD layer: element chips, queue, form chips, status chips, sword line, misfire
  // flash and boss fanfare. Takes mu to copy what it reads.
  void drawSpellHUD(engine::Image& dst) EXCLUDES(mu);
  SpellHudKeys hudKeys;  // the HUD's keys as held at the last game update; game loop only

  // The status bar with the floor and phase copied by the frame and the local player's record
  // as copied there (none without one). Takes mu to count the hostiles and read the tutorial
  // flag.
  void drawHUD(engine::Image& dst, int64_t dungeon, int64_t phase,
               const std::optional<StatusPlayer>& me) EXCLUDES(mu);
  // The onboarding hint under the bar, unless a shop panel or a story beat is open. Takes mu.
  void drawOnboardingHint(engine::Image& dst) EXCLUDES(mu);
  // Replaces the toast by text, raised now.
  void setToast(std::string_view text) REQUIRES(mu);
  // The downed overlay while the local player is down (or the debug flag asks for it), and the
  // run summary while one is present. Each takes mu to copy what it reads.
  void drawDownedOverlay(engine::Image& dst) EXCLUDES(mu);
  void drawRunSummary(engine::Image& dst) EXCLUDES(mu);

  // ---- the equipment panel (inventory.cpp) ----
  // The panel's keys: Tab or I opens and closes it, Escape closes it, the arrows move the
  // selection, Enter sends "equip" or "unequip". Every game update unless a run summary is
  // shown. Takes mu to read the lists.
  void updateInventory(const engine::Input& in) EXCLUDES(mu);
  // The panel, while it is open. Takes mu to copy the lists.
  void drawInventory(engine::Image& dst) EXCLUDES(mu);
  // A copy of the local player's carried and worn items (both empty without its record).
  EquipLists myEquip() const EXCLUDES(mu);

  // ---- the camp's vendors, gates, portals and wardrobe (town.cpp) ----
  // The nearest vendor to the local player.
  VendorReach nearestVendor() REQUIRES(mu);
  // The nearest gate or portal, and the wardrobe; not found without a local player. Take mu.
  GateReach nearestGate() EXCLUDES(mu);
  WardrobeReach nearestWardrobe() EXCLUDES(mu);
  // The gate prompt's label of a gate id. Takes mu (through portalDone).
  std::string gateLabel(std::string_view id) EXCLUDES(mu);
  // Sends "gate_ready" for the nearest gate when one is in reach. Also called by the debug
  // server's request tasks.
  void tryStartExpedition() EXCLUDES(mu);
  // The camp's keys, once per game update after the spell keys, in this order. Game loop only.
  void handleShopInput(const engine::Input& in) EXCLUDES(mu);
  void handleGateInput(const engine::Input& in) EXCLUDES(mu);
  void handleWardrobeInput(const engine::Input& in) EXCLUDES(mu);
  // The prompts with their rings, the gold chip and the shop panel; each copies what it reads
  // under mu and draws after releasing it. Game loop only.
  // The floating prompt of what is in reach: at most one, the shop's before a gate's before the
  // wardrobe's. Each of the three returns whether it drew.
  void drawPrompts(engine::Image& dst) EXCLUDES(mu);
  bool drawShopPrompt(engine::Image& dst) EXCLUDES(mu);
  bool drawGatePrompt(engine::Image& dst) EXCLUDES(mu);
  bool drawWardrobePrompt(engine::Image& dst) EXCLUDES(mu);
  void drawShopGold(engine::Image& dst) EXCLUDES(mu);
  void drawShopPanel(engine::Image& dst) EXCLUDES(mu);

  // The shared menu chrome.
  void menuBackground(engine::Image& dst) const;
  void drawMenuText(engine::Image& dst, std::string_view text, engine::Color c, bool centred,
                    double x, double y, double size) const;

  std::shared_ptr<engine::Font> font;
  engine::WindowControl& window;
  Clock clock;
  EnvLookup env;

 private:
  // The current screen's update.
  Status updateScreen(const engine::Input& in);
  // Fills the form with a scripted login and submits it, after a start asked for with it.
  void carryOutScriptedLogin(ScriptedLogin login) EXCLUDES(mu);
  std::function<double()> monotonic_;
  double updateSeconds_ = 0;  // time spent in Update since the last Draw
  // Hands the session's counters to the network panel's meter when a sampling period has
  // passed since the last time, or the session is not the one sampled last. Reading them takes
  // the connection's lock, which its I/O thread holds while it works, so this is not done on
  // every frame. End of every Draw, with the draw's clock reading.
  void sampleTransport(double now) EXCLUDES(mu);
  std::weak_ptr<Net> transportSampledNet_;  // the session sampled last
  double transportSampledAt_ = 0;           // the meter's clock at that sample
  std::string recordPath_;    // the file recording's path; empty: none
  // The screens. Each returns what Update returns.
  Status updateTitle(const engine::Input& in);
  void drawTitle(engine::Image& dst);
  Status updateOptions(const engine::Input& in);
  void drawOptions(engine::Image& dst);
  Status updateAuth(const engine::Input& in);
  void drawAuth(engine::Image& dst);
  Status updateConnecting(const engine::Input& in);
  void drawConnecting(engine::Image& dst);
  Status updateGame(const engine::Input& in);
  void drawGame(engine::Image& dst);
  void handleDownedCast(const engine::Input& in) EXCLUDES(mu);
  void downedMisfire() EXCLUDES(mu);
  void drawAuthField(engine::Image& dst, int k, std::string_view label, std::string_view value,
                     bool masked);

  // The session whose readers run, and the reader threads. Touched by the game loop only
  // (wireNet, the destructor).
  struct SessionTasks {
    std::shared_ptr<Net> net;
    std::thread reader;     // ReadLoop: the control stream
    std::thread snapshots;  // StateLoop: the snapshot streams
  };
  SessionTasks session_;
  // Dial tasks still running or not yet joined; each sets its flag when done.
  struct DialTask {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<DialTask> dialTasks_;
  void reapDialTasks(bool all);
  std::function<Expected<std::shared_ptr<Net>>(const std::string& addr)> dial_;
  std::unique_ptr<DebugServer> debugServer_;
  // Saves the settings off the game loop; its end, in ~Game, writes the last value.
  std::unique_ptr<SettingsWriter> settingsWriter_;
  // Closes the session of the connecting screen, if any, and forgets it.
  void closeNet();
  // Closes the running session and joins its readers. Never called with mu held: a reader may
  // be waiting for mu in a handler.
  void stopSession() EXCLUDES(mu);
  // A loop of session n ended with err: the session is lost, unless it is no longer the one
  // wired or was lost already. On the loop's thread.
  void noteSessionEnded(const Net& n, const Status& err) EXCLUDES(mu);
  void playStinger(std::string_view file);
  PadFold padFold_;           // the controller's keys folded into the game's
  engine::Input padInput_;    // the folded input of the current update
  uint64_t rumbledHits_ = 0;  // the local player's hits the controller rumbled for
};

// The stinger for the end of a run: the triumph only for the outcome "cleared", exactly.
std::string_view runSummaryStinger(std::string_view outcome);

// Builds the Game: loads what it needs (font, and as they exist assets, settings, credentials,
// music) and configures the window from the settings. Connects to nothing.
Expected<std::unique_ptr<Game>> NewGame(std::string addr, std::string name, GameDeps deps);

// Menu rows: the first of n rows (460..820 wide, 46 high, every 56 from y0) under the cursor,
// or -1.
int menuHover(const engine::Input& in, int n, int y0);
// The row the pointer takes in this update: the one it moved onto or clicked, else -1 (a
// pointer resting on a row leaves the selection to the keys).
int menuPointerRow(const engine::Input& in, int n, int y0);
// True on the update a key goes down, then every 3 updates from the 18th it is held.
bool keyRepeat(const engine::Input& in, engine::Key k);
// The login form's buttons: 0, 1, or -1 when (x, y) is on neither.
int authButtonHover(int x, int y);

}  // namespace vantrel::client
