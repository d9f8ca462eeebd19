// The two files kept in the user's configuration directory: settings.json (sound, display and
// overlay preferences) and auth.json (the session token and user name of the last accepted
// authentication; never a password). Loading never fails: a missing or damaged file gives
// defaults. Saving never fails the caller: problems are logged and the old file stays as it
// was, because a save writes a temporary file in the same folder and renames it over the old
// one.
//
// Every function reads the environment through an EnvLookup, so tests can point the files at
// a folder of their own. All of them may be called from any thread; none takes a lock. The
// game loop itself never writes a file: its settings go through SettingsWriter
// (settings_writer.h), which saves them on a thread of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/expected.h"
#include "proto/fields.h"

namespace vantrel::client {

struct clientSettings {
  bool Muted = false;      // music and stingers muted
  double Volume = 0.6;     // master volume, 0 to 1
  bool Fullscreen = false;
  bool VSync = true;
  bool ShowFPS = true;     // frame-rate overlay shown
  bool NetPanel = false;   // the network panel (F3) shown

  static constexpr auto Fields() {
    using proto::Member;
    return std::tuple{Member("muted", &clientSettings::Muted),
                      Member("volume", &clientSettings::Volume),
                      Member("fullscreen", &clientSettings::Fullscreen),
                      Member("vsync", &clientSettings::VSync),
                      Member("showFps", &clientSettings::ShowFPS),
                      Member("netPanel", &clientSettings::NetPanel)};
  }
  bool operator==(const clientSettings&) const = default;
};

struct authStore {
  std::string Token;     // session token of the last accepted authentication
  std::string Username;  // the account's user name

  static constexpr auto Fields() {
    using proto::Member;
    return std::tuple{Member("token", &authStore::Token), Member("username", &authStore::Username)};
  }
  bool operator==(const authStore&) const = default;
};

// The value of an environment variable, empty when it is not set.
using EnvLookup = std::function<std::string(const char* name)>;

// The process environment.
std::string processEnv(const char* name);

// The "vantrel" folder of the configuration directory: $XDG_CONFIG_HOME when set and not
// empty, otherwise $HOME/.config; an error when neither is set.
Expected<std::string> configDir(const EnvLookup& env = processEnv);

// Full paths of the two files, or an error when the configuration directory is unknown.
Expected<std::string> settingsPath(const EnvLookup& env = processEnv);
Expected<std::string> authStorePath(const EnvLookup& env = processEnv);

// The saved settings on top of the defaults. A file that cannot be read gives the defaults
// silently; one that is not valid JSON for the record is logged as corrupt and gives exactly
// the defaults.
clientSettings loadSettings(const EnvLookup& env = processEnv);

// Writes settings.json (mode 0644) with every member, in order, through a temporary file
// renamed over the old one. The first error, if any; the previous file is then kept.
Status writeSettings(const clientSettings& s, const EnvLookup& env = processEnv);

// Writes settings.json as writeSettings does, on the caller's thread; errors are logged as
// "settings: ...". The game saves through its SettingsWriter instead, off the game loop.
void saveSettings(bool muted, bool fullscreen, bool vsync, bool showFPS, double volume,
                  const EnvLookup& env = processEnv);

// The saved token and user name, both empty when there is nothing usable.
authStore loadAuth(const EnvLookup& env = processEnv);

// Writes auth.json, readable by the user alone (mode 0600, also when an older file had wider
// permissions); errors are logged as "auth: ..." and the previous file is kept.
void saveAuth(std::string_view token, std::string_view username, const EnvLookup& env = processEnv);

// Deletes auth.json; a missing file or unknown directory is not an error.
void clearAuth(const EnvLookup& env = processEnv);

}  // namespace vantrel::client
