/*
 * Checks where the client keeps its options and credentials, how those files are read and
 * replaced, and how option changes reach the disk without holding up the caller. Every load and
 * save takes an environment lookup, and the SettingsFiles fixture supplies one that leads into a
 * folder of the test's own. The tests of SettingsWriter mostly replace the disk with
 * RecordingWrites, which can hold the first write to make the timing predictable. The last two
 * tests join both halves: one reads the real file while the writer keeps replacing it, the other
 * closes a whole Game and looks at what was stored.
 */
#include "client/shell/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "client/shell/game.h"
#include "client/shell/settings_writer.h"
#include "headless_game.h"

namespace vantrel::client {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A fresh configuration home per test, and an environment that points at it.
class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Named after the test, so tests running side by side don't share files. Leftovers of an
    // earlier run are removed first.
    home_ = fs::path(VT_TEST_TMP) / "settings" / info->name();
    fs::remove_all(home_);
    fs::create_directories(home_);
    // The cfg folder is named but not created, so the first save has to make it along with the
    // folder inside it.
    vars_["XDG_CONFIG_HOME"] = (home_ / "cfg").string();
    // Fixes the modes the tests compare: under 022 a file asked for with 0666 becomes 0644 and a
    // folder asked for with 0777 becomes 0755, whatever the user's own mask is.
    oldMask_ = ::umask(022);
  }
  // The mask belongs to the whole process, so it must be put back for the tests that follow.
  void TearDown() override { ::umask(oldMask_); }

  // An unset variable gives an empty string. The lookup refers to the fixture's map and must not
  // be used after the test ends.
  EnvLookup env() const {
    return [this](const char* name) {
      auto it = vars_.find(name);
      return it == vars_.end() ? std::string() : it->second;
    };
  }
  fs::path dir() const { return home_ / "cfg" / "vantrel"; }
  // Prepares a file without the code under test. The stream is a temporary and closes at the end
  // of its statement, so the text is on file before the mode is set, and setting it explicitly
  // makes the umask irrelevant.
  void writeFile(const std::string& name, const std::string& text, fs::perms mode) {
    fs::create_directories(dir());
    std::ofstream(dir() / name, std::ios::binary) << text;
    fs::permissions(dir() / name, mode);
  }
  std::string readFile(const std::string& name) const {
    std::ifstream in(dir() / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Drops the file type and keeps the permission bits along with setuid, setgid and sticky.
    return st.st_mode & 07777;
  }
  std::vector<std::string> filesInDir() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename());
    // A directory iterator promises no order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path home_;
  std::map<std::string, std::string> vars_;
  mode_t oldMask_ = 0;
};

TEST(ConfigDir, FollowsXdgThenHome) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string dir;  // empty: no directory
  };
  // An empty variable counts as unset, and a trailing slash must not be doubled in the result.
  const Case cases[] = {
      {{{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}}, "/x/cfg/vantrel"},
      {{{"XDG_CONFIG_HOME", "/x/cfg/"}}, "/x/cfg/vantrel"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/vantrel"},
      {{{"HOME", "/home/u"}}, "/home/u/.config/vantrel"},
      {{{"HOME", ""}}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    auto lookup = [&](const char* name) {
      auto it = c.vars.find(name);
      return it == c.vars.end() ? std::string() : it->second;
    };
    auto dir = configDir(lookup);
    // Without a base folder both file paths have to fail as well, instead of falling back to a
    // relative path.
    if (c.dir.empty()) {
      EXPECT_FALSE(dir.ok());
      EXPECT_FALSE(settingsPath(lookup).ok());
      EXPECT_FALSE(authStorePath(lookup).ok());
    } else {
      ASSERT_TRUE(dir.ok()) << c.dir;
      EXPECT_EQ(dir.value(), c.dir);
      EXPECT_EQ(settingsPath(lookup).value(), c.dir + "/settings.json");
      EXPECT_EQ(authStorePath(lookup).value(), c.dir + "/auth.json");
    }
  }
}

TEST_F(SettingsFiles, MissingFileGivesDefaultsSilently) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(loadSettings(env()), clientSettings{});
  EXPECT_EQ(loadAuth(env()), authStore{});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const clientSettings d;
  // The members stand in the order muted, volume, fullscreen, vsync, frame counter. Spelling the
  // defaults out makes a changed default fail here.
  EXPECT_EQ(d, (clientSettings{false, 0.6, false, true, true}));
}

TEST_F(SettingsFiles, PartialFileKeepsDefaultsForMissingMembers) {
  writeFile("settings.json", "{\"volume\":0.3}", fs::perms(0644));
  EXPECT_EQ(loadSettings(env()), (clientSettings{false, 0.3, false, true, true}));
  // Unknown members are skipped, whatever their type, and members that are absent keep their
  // default, here the volume of 0.6.
  writeFile("settings.json", "{\"vsync\":false,\"extra\":[1,{}],\"muted\":true}", fs::perms(0644));
  EXPECT_EQ(loadSettings(env()), (clientSettings{true, 0.6, false, false, true}));
}

TEST_F(SettingsFiles, CorruptFileIsLoggedOnceAndGivesExactDefaults) {
  // Several texts carry a valid "muted":true ahead of the damage. It must not survive: a file is
  // taken whole or not at all. An empty file counts as corrupt, unlike a missing one.
  for (const char* text : {"not json", "", "{\"muted\":true,\"volume\":", "{\"muted\":true,\"volume\":\"loud\"}",
                           "[true]", "{\"muted\":true,\"vsync\":1}"}) {
    writeFile("settings.json", text, fs::perms(0644));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(loadSettings(env()), clientSettings{}) << text;
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("settings: corrupt " + (dir() / "settings.json").string() +
                               ", using defaults: "))
        << text;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

TEST_F(SettingsFiles, SaveWritesEveryMemberInOrderWithItsModes) {
  // The volume is the last argument here but the second member in the file and in clientSettings.
  // The network panel is not an argument and is written as false.
  saveSettings(true, true, false, false, 0.25, env());
  EXPECT_EQ(readFile("settings.json"),
            "{\"muted\":true,\"volume\":0.25,\"fullscreen\":true,\"vsync\":false,\"showFps\":false,\"netPanel\":false}");
  EXPECT_EQ(loadSettings(env()), (clientSettings{true, 0.25, true, false, false}));
  EXPECT_EQ(modeOf(dir() / "settings.json"), 0644u);
  EXPECT_EQ(modeOf(dir()), 0755u);
  EXPECT_EQ(modeOf(dir().parent_path()), 0755u);  // missing parents are created too

  saveSettings(false, false, true, true, 0.6, env());
  EXPECT_EQ(readFile("settings.json"),
            "{\"muted\":false,\"volume\":0.6,\"fullscreen\":false,\"vsync\":true,\"showFps\":true,\"netPanel\":false}");
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"settings.json"});  // no temporary left
}

TEST_F(SettingsFiles, CredentialsAreReadableByTheUserAlone) {
  // Starts with a file others can read, so the save has to tighten its mode and not just replace
  // its text. The quote in the new token checks the escaping.
  writeFile("auth.json", "{\"token\":\"old\",\"username\":\"x\"}", fs::perms(0644));
  saveAuth("tok\"en", "alice", env());
  EXPECT_EQ(readFile("auth.json"), "{\"token\":\"tok\\\"en\",\"username\":\"alice\"}");
  EXPECT_EQ(modeOf(dir() / "auth.json"), 0600u);
  EXPECT_EQ(loadAuth(env()), (authStore{"tok\"en", "alice"}));

  // The same again with no file to begin with: the mask of 022 alone would leave a new file
  // readable by others.
  fs::remove(dir() / "auth.json");
  saveAuth("t2", "bob", env());
  EXPECT_EQ(modeOf(dir() / "auth.json"), 0600u);
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"auth.json"});
}

// Unlike damaged settings, damaged credentials are dropped without a log line. A file that merely
// lacks the token is still valid and keeps its user name.
TEST_F(SettingsFiles, UnusableCredentialsAreEmpty) {
  for (const char* text : {"{", "not json", "{\"token\":5,\"username\":\"u\"}", "[]"}) {
    writeFile("auth.json", text, fs::perms(0600));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(loadAuth(env()), authStore{}) << text;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  writeFile("auth.json", "{\"username\":\"u\"}", fs::perms(0600));
  EXPECT_EQ(loadAuth(env()), (authStore{"", "u"}));
}

TEST_F(SettingsFiles, ClearAuthDeletesTheFileAndIgnoresAMissingOne) {
  saveAuth("t", "u", env());
  clearAuth(env());
  EXPECT_FALSE(fs::exists(dir() / "auth.json"));
  ::testing::internal::CaptureStderr();
  clearAuth(env());
  // With no configuration directory there is nothing to delete, which is not an error either.
  clearAuth([](const char*) { return std::string(); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(SettingsFiles, FailedSaveIsLoggedAndLeavesTheOldFileAsItWas) {
  // A folder where settings.json belongs: the rename fails after the new content was written.
  fs::create_directories(dir() / "settings.json" / "keep");
  ::testing::internal::CaptureStderr();
  saveSettings(true, false, true, true, 1, env());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("settings: rename "));
  EXPECT_TRUE(fs::exists(dir() / "settings.json" / "keep"));
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"settings.json"});  // temporary removed

  // A file where the folder belongs.
  fs::remove_all(home_ / "cfg");
  fs::create_directories(home_ / "cfg");
  // A regular file with the folder's name makes creating the folder fail, an earlier step than the
  // rename above.
  std::ofstream(home_ / "cfg" / "vantrel") << "x";
  ::testing::internal::CaptureStderr();
  saveAuth("t", "u", env());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("auth: mkdir "));
  EXPECT_EQ(loadAuth(env()), authStore{});
}

TEST_F(SettingsFiles, WithoutAConfigDirectoryNothingIsUsed) {
  auto none = [](const char*) { return std::string(); };
  ::testing::internal::CaptureStderr();
  saveSettings(true, true, true, true, 1, none);
  saveAuth("t", "u", none);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("settings: neither $XDG_CONFIG_HOME nor $HOME are defined"));
  EXPECT_THAT(log, HasSubstr("auth: neither $XDG_CONFIG_HOME nor $HOME are defined"));
  EXPECT_EQ(loadSettings(none), clientSettings{});
  EXPECT_EQ(loadAuth(none), authStore{});
}


// ---- the settings writer ----

// A write function that records every value it is given. The first write can be held until
// the test lets it go, so that later saves meet a write in progress.
struct RecordingWrites {
  Mutex mu;
  std::vector<clientSettings> written GUARDED_BY(mu);
  std::promise<void> firstEntered;
  std::shared_future<void> release;  // invalid: the first write is not held
  std::function<Status(const clientSettings&)> fail;  // optional: an error for a value

  // The returned function uses this object, so a RecordingWrites has to be declared before the
  // writer it is given to and outlive it.
  SettingsWriter::WriteFn fn() {
    return [this](const clientSettings& s) -> Status {
      bool first = false;
      {
        MutexLock lock(mu);
        // Decided under the lock, together with the append, so exactly one call sees itself as the
        // first. A promise can be fulfilled only once.
        first = written.empty();
        written.push_back(s);
      }
      if (first) {
        firstEntered.set_value();
        // Waits after the mutex is released, so values() can still be called while the write is
        // held.
        if (release.valid()) release.wait();
      }
      return fail ? fail(s) : std::nullopt;
    };
  }
  std::vector<clientSettings> values() {
    MutexLock lock(mu);
    return written;
  }
};

clientSettings withVolume(double v) {
  clientSettings s;
  s.Volume = v;
  return s;
}

TEST(SettingsWriter, QuickRepeatsCoalesceAndTheLatestWins) {
  RecordingWrites rec;
  std::promise<void> gate;
  rec.release = gate.get_future().share();
  SettingsWriter writer(rec.fn());
  writer.Save(withVolume(0.1));
  // Makes sure the writer has already taken 0.1. Otherwise the saves below could replace it before
  // it was written, and the count of writes would vary.
  rec.firstEntered.get_future().wait();
  // The disk is busy with the first value: these return at once and only the last survives.
  for (int i = 2; i <= 50; ++i) writer.Save(withVolume(i / 100.0));
  // Has to come before Flush, which waits for the pending value while the held write waits for
  // this gate.
  gate.set_value();
  writer.Flush();
  // Of the 49 saves in the loop only the last is written, 50 / 100.0 = 0.5, which makes two writes
  // in all.
  EXPECT_EQ(rec.values(), (std::vector<clientSettings>{withVolume(0.1), withVolume(0.5)}));

  writer.Save(withVolume(0.7));
  writer.Flush();
  EXPECT_EQ(rec.values().back(), withVolume(0.7)) << "a save after a flush is written too";
}

TEST(SettingsWriter, ItsEndWritesTheLastValue) {
  // Whether 0.2 is written before 0.3 replaces it depends on how the threads run. The rounds
  // repeat the race, and only the last value is checked.
  for (int round = 0; round < 20; ++round) {
    RecordingWrites rec;
    {
      SettingsWriter writer(rec.fn());
      writer.Save(withVolume(0.2));
      writer.Save(withVolume(0.3));
    }
    const auto values = rec.values();
    ASSERT_FALSE(values.empty()) << "round " << round;
    EXPECT_EQ(values.back(), withVolume(0.3)) << "round " << round;
  }
  RecordingWrites idle;
  { SettingsWriter writer(idle.fn()); }
  EXPECT_TRUE(idle.values().empty()) << "nothing saved, nothing written";
}

TEST(SettingsWriter, AFailedWriteIsLoggedAndTheWriterGoesOn) {
  RecordingWrites rec;
  rec.fail = [](const clientSettings& s) -> Status {
    if (s.Muted) return Error{"write settings.json: No space left on device"};
    return std::nullopt;
  };
  SettingsWriter writer(rec.fn());
  ::testing::internal::CaptureStderr();
  clientSettings muted;
  muted.Muted = true;
  writer.Save(muted);
  // Without this flush the next save could replace the muted value before it was written, and the
  // failure would never occur.
  writer.Flush();
  writer.Save(withVolume(0.9));
  writer.Flush();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("settings: write settings.json: No space left on device\n"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(rec.values(), (std::vector<clientSettings>{muted, withVolume(0.9)}));
}

TEST_F(SettingsFiles, WriterNeverLeavesAHalfWrittenFile) {
  // Counted on the writer's side and read by the loop below, hence atomic.
  std::atomic<int> writes{0};
  // Every volume handed to the writer so far. The comparison is exact, so a value must also
  // survive being written as text and read back unchanged.
  std::set<double> saved;
  double last = 0;
  ::testing::internal::CaptureStderr();
  {
    SettingsWriter writer([&](const clientSettings& s) {
      Status st = writeSettings(s, env());
      ++writes;
      return st;
    });
    // Save and read back until the writer has replaced the file many times: a read that
    // meets a write in progress sees the old value or the new one, never a part of one.
    for (int i = 1; writes.load() < 100 && i < 1000000; ++i) {
      last = i / 1000000.0;
      writer.Save(withVolume(last));
      saved.insert(last);
      // The first saves may come back here before the writer has created the file, and a missing
      // file would read as the default 0.6, which wasn't saved.
      if (fs::exists(dir() / "settings.json")) {
        const double v = loadSettings(env()).Volume;
        if (!saved.count(v)) {
          ADD_FAILURE() << "read " << v << " while saving";
          break;
        }
      }
    }
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "") << "no read saw a damaged file, no write failed";
  // The writer's scope has ended, so its last pending value must be on disk by now.
  EXPECT_EQ(loadSettings(env()), withVolume(last));
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"settings.json"}) << "no temporary left";
}

TEST_F(SettingsFiles, TheGameSavesOptionsOffItsLoopAndWritesTheLastOnesAtItsEnd) {
  HeadlessGame headless;
  ASSERT_EQ(headless.make("relay:7777", "tester", [this](GameDeps& d) { d.env = env(); }), "");
  std::unique_ptr<Game>& game = headless.game;
  const auto rows = game->optionEntries();
  // Rows are addressed by position: 1 is the volume, 2 fullscreen and 4 the frame counter.
  // Reordering the options means changing these numbers.
  rows[1].dec();  // volume 0.5
  rows[2].inc();  // fullscreen
  rows[4].inc();  // no frame counter
  // Three toggles from the unmuted default end muted, so the last change has to win over the ones
  // before it.
  game->toggleMute();
  game->toggleMute();
  game->toggleMute();
  game.reset();  // a regular close: no flush asked for
  EXPECT_EQ(loadSettings(env()), (clientSettings{true, 0.5, true, true, false}));
}
}  // namespace
}  // namespace vantrel::client
