// Where screenshots and recordings go, how files are named and written, and the disk thread.
#include "client/shell/screenshot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/png.h"

namespace vantrel::client {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A fresh folder per test and an environment of the test's own.
class ScreenshotFiles : public ::testing::Test {
 protected:
  // The folder is emptied first, because a file left by an earlier run would shift the numbers
  // that new files get. The umask is fixed at 022 so that the permission checks do not depend on
  // who runs the tests. It belongs to the whole process, so TearDown puts the old one back.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(VT_TEST_TMP) / "screenshot" / info->name();
    fs::remove_all(root_);
    fs::create_directories(root_);
    oldMask_ = ::umask(022);
  }
  void TearDown() override { ::umask(oldMask_); }

  // The lookup holds its own copy of the variables: later changes to vars_ do not reach it, and a
  // job on another thread can use it without sharing the fixture. An unset variable reads as an
  // empty string, the same as one set to nothing.
  EnvLookup env() const {
    return [vars = vars_](const char* name) {
      auto it = vars.find(name);
      return it == vars.end() ? std::string() : it->second;
    };
  }
  std::string root() const { return root_.string(); }
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the code under test reads it.
  static void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Sorted because a directory is listed in no particular order. A hyphen sorts before a dot, so
  // shot-2.png comes ahead of shot.png.
  static std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  std::map<std::string, std::string> vars_;
  mode_t oldMask_ = 0;
};

TEST_F(ScreenshotFiles, PicturesFolderFollowsUserDirs) {
  const std::string home = root() + "/home";
  const std::string otherCfg = root() + "/cfg";
  struct Case {
    const char* name;
    std::optional<std::string> userDirs;  // $HOME/.config/user-dirs.dirs, or none
    bool homeSet = true;
    bool configHomeSet = false;           // XDG_CONFIG_HOME = root/cfg, holding its own file
    std::string want;                     // "" when an error is expected
  };
  // Entries marked as ignored fall back to Pictures under the home folder. $HOME must be matched
  // as a whole name: $HOMEDIR/p is not the home folder followed by DIR/p. A later unusable line
  // does not undo an earlier good one, so First stays.
  const Case cases[] = {
      {"home form", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", true, false, home + "/Bilder"},
      {"absolute", "XDG_PICTURES_DIR=\"/srv/pics/\"\n", true, false, "/srv/pics"},
      {"unquoted", "XDG_PICTURES_DIR=$HOME/Fotos\n", true, false, home + "/Fotos"},
      {"comments and other keys",
       "# XDG_PICTURES_DIR=\"/commented\"\n\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_PICTURESQUE=\"/nope\"\n  XDG_PICTURES_DIR=\"$HOME/Images\"\n",
       true, false, home + "/Images"},
      {"escaped quote", "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n", true, false, home + "/My \"Pics\""},
      {"relative ignored", "XDG_PICTURES_DIR=\"Pictures2\"\n", true, false, home + "/Pictures"},
      {"empty ignored", "XDG_PICTURES_DIR=\"\"\n", true, false, home + "/Pictures"},
      {"home itself ignored", "XDG_PICTURES_DIR=\"$HOME/\"\n", true, false, home + "/Pictures"},
      {"no shell", "XDG_PICTURES_DIR=\"$(touch x)/p\"\n", true, false, home + "/Pictures"},
      {"other variable not expanded", "XDG_PICTURES_DIR=\"$HOMEDIR/p\"\n", true, false, home + "/Pictures"},
      {"unusable line keeps the earlier one",
       "XDG_PICTURES_DIR=\"$HOME/First\"\nXDG_PICTURES_DIR=\"relative\"\n", true, false, home + "/First"},
      {"missing file", std::nullopt, true, false, home + "/Pictures"},
      {"config home set", "XDG_PICTURES_DIR=\"$HOME/FromHomeConfig\"\n", true, true, "/from/xdg/config"},
      {"no home, configured", std::nullopt, false, true, "/from/xdg/config"},
      {"no home, nothing configured", std::nullopt, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from nothing, or a file written for the case before could answer for this
    // one. The folders expected below are mostly never created: the path is worked out without
    // needing to exist.
    fs::remove_all(root_);
    vars_.clear();
    if (c.userDirs) writeText(fs::path(home) / ".config/user-dirs.dirs", *c.userDirs);
    if (c.homeSet) vars_["HOME"] = home;
    // When both files exist, the one under XDG_CONFIG_HOME wins. It gives an absolute path, so it
    // also works with HOME unset.
    if (c.configHomeSet) {
      vars_["XDG_CONFIG_HOME"] = otherCfg;
      writeText(fs::path(otherCfg) / "user-dirs.dirs", "XDG_PICTURES_DIR=\"/from/xdg/config\"\n");
    }
    const auto got = PicturesDir(env());
    if (c.want.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_THAT(got.error().message, HasSubstr("HOME"));
      EXPECT_FALSE(ScreenshotDir(env()).ok());
    } else {
      ASSERT_TRUE(got.ok()) << got.error().message;
      EXPECT_EQ(got.value(), c.want);
      EXPECT_EQ(ScreenshotDir(env()).value(), c.want + "/vantrel");
    }
  }
  // The "no shell" case contains $(touch x). Had a shell expanded it, the file would have appeared
  // in the current folder, which the loop does not clear.
  EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

TEST_F(ScreenshotFiles, RecordingsFolder) {
  struct Case {
    const char* dataHome;
    const char* home;
    const char* want;  // null for an error
  };
  // A trailing slash is dropped, and a relative XDG_DATA_HOME counts as unset. HOME is needed only
  // for the fallback, so the second case succeeds with it empty.
  const Case cases[] = {
      {"/data", "/home/u", "/data/vantrel/recordings"},
      {"/data/", "", "/data/vantrel/recordings"},
      {"", "/home/u", "/home/u/.local/share/vantrel/recordings"},
      {"relative/data", "/home/u", "/home/u/.local/share/vantrel/recordings"},
      {"", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dataHome) + " | " + c.home);
    vars_ = {{"XDG_DATA_HOME", c.dataHome}, {"HOME", c.home}};
    const auto got = RecordingsDir(env());
    if (!c.want) {
      EXPECT_FALSE(got.ok());
    } else {
      ASSERT_TRUE(got.ok()) << got.error().message;
      EXPECT_EQ(got.value(), c.want);
    }
  }
}

TEST(ScreenshotNames, TimestampInLocalTime) {
  std::tm tm{};
  // Years count from 1900 and months from 0, so 11 is December. With tm_isdst at -1, mktime works
  // out summer time itself, and the expected name holds in whatever time zone the test runs. The
  // added 999 ms must be cut off, not rounded up to second 34.
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 16;
  tm.tm_hour = 8;
  tm.tm_min = 12;
  tm.tm_sec = 33;
  tm.tm_isdst = -1;
  const TimePoint t = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(999);
  EXPECT_EQ(TimestampedName("vantrel", t, "png"), "vantrel-2026-12-16_08-12-33.png");
  // The extension may come with or without its dot, and an empty one leaves no dot at the end.
  EXPECT_EQ(TimestampedName("vantrel", t, ".png"), "vantrel-2026-12-16_08-12-33.png");
  EXPECT_EQ(TimestampedName("run", t, ""), "run-2026-12-16_08-12-33");
}

TEST_F(ScreenshotFiles, NewFilesNeverReplaceOldOnes) {
  const fs::path dir = root_ / "a/b/shots";  // parents created too
  auto first = WriteNewFile(dir.string(), "shot", "png", "one");
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first.value(), (dir / "shot.png").string());
  // Takes a number ahead of time. The next file gets -2, and the one after must step over -3 and
  // land on -4.
  writeText(dir / "shot-3.png", "somebody else's");

  std::vector<std::string> paths;
  for (const char* bytes : {"two", "three"}) {
    // The trailing slash and the dotted extension must lead to the same names as the plain forms
    // used for the first file.
    auto p = WriteNewFile(dir.string() + "/", "shot", ".png", bytes);
    ASSERT_TRUE(p.ok()) << p.error().message;
    paths.push_back(p.value());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{(dir / "shot-2.png").string(), (dir / "shot-4.png").string()}));
  EXPECT_EQ(readText(dir / "shot.png"), "one");
  EXPECT_EQ(readText(dir / "shot-2.png"), "two");
  EXPECT_EQ(readText(dir / "shot-3.png"), "somebody else's");
  EXPECT_EQ(readText(dir / "shot-4.png"), "three");
  // No temporary file is left next to them.
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"shot-2.png", "shot-3.png", "shot-4.png", "shot.png"}));

  // With the umask at 022, a folder asked for as 0777 becomes 0755 and a file asked for as 0666
  // becomes 0644. A file left with the 0600 that mkstemp gives would fail here.
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((dir / "shot-4.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A name that would climb out of the folder is refused. The second check looks in the parent,
  // where the file would have landed.
  EXPECT_FALSE(WriteNewFile(dir.string(), "../escape", "png", "x").ok());
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.png"));
}

TEST_F(ScreenshotFiles, FolderThatCannotBeCreatedSaysWhy) {
  writeText(root_ / "plain-file", "not a folder");
  const std::string dir = root() + "/plain-file/shots";
  const auto got = WriteNewFile(dir, "shot", "png", "x");
  ASSERT_FALSE(got.ok());
  // The message names the part of the path that is in the way, not the full folder that was asked
  // for.
  EXPECT_EQ(got.error().message, "cannot create folder " + root() + "/plain-file: Not a directory");

  // Through the screenshot path: the pictures folder lies under the plain file.
  vars_["HOME"] = root() + "/plain-file";
  std::promise<std::string> message;
  {
    // Leaving this scope ends the disk thread after it has run what was posted, so the message is
    // set by the time it is read.
    DiskJobs jobs;
    SaveScreenshot(jobs, engine::Image(4, 4), env(), std::chrono::system_clock::now(),
                   [&](std::string m) { message.set_value(std::move(m)); });
  }
  EXPECT_EQ(message.get_future().get(),
            "screenshot not saved: cannot create folder " + root() + "/plain-file: Not a directory");
}

// Holds the disk thread inside a job until released.
struct Gate {
  // The job sets started once it is running, and the test sets release to let it go on. The shared
  // future must be declared after release, because it is made from it.
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  // Returns only once the job is running. By then it has left the queue, so it takes none of the
  // waiting places that a test goes on to fill. A promise hands out its future once, so a gate can
  // block only once.
  void block(DiskJobs& jobs) {
    ASSERT_TRUE(jobs.Post([this, released = released] {
      started.set_value();
      released.wait();
    }));
    started.get_future().wait();
  }
};

TEST_F(ScreenshotFiles, SavedScreenshotDecodesToTheCanvas) {
  vars_["HOME"] = root() + "/home";
  engine::Image canvas(64, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      // The factors keep the values within a byte, at most 252 and 235, and no two pixels are
      // alike, so a flipped, shifted or swapped picture cannot pass.
      canvas.Set(x, y, {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x ^ y), 255});
    }
  }
  // Taken before the canvas is painted over, since this is what the file must hold.
  const std::vector<uint8_t> want = canvas.ReadPixels();

  std::promise<std::string> message;
  {
    Gate gate;  // outlives the disk thread, which waits on it
    DiskJobs jobs;
    gate.block(jobs);
    SaveScreenshot(jobs, canvas, env(), std::chrono::system_clock::now(),
                   [&](std::string m) { message.set_value(std::move(m)); });
    canvas.Fill({255, 0, 0, 255});  // the game draws the next frame before the job runs
    // Must come before the scope ends: the disk thread is still waiting inside the gate's job, and
    // closing the queue would wait for it for ever.
    gate.release.set_value();
  }
  const std::string m = message.get_future().get();
  const std::string prefix = "screenshot saved: " + root() + "/home/Pictures/vantrel/vantrel-";
  ASSERT_THAT(m, StartsWith(prefix));
  const std::string path = m.substr(std::string("screenshot saved: ").size());
  EXPECT_TRUE(path.ends_with(".png")) << path;
  auto decoded = engine::ReadPNGFile(path);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value().Width(), 64);
  EXPECT_EQ(decoded.value().Height(), 48);
  EXPECT_EQ(decoded.value().ReadPixels(), want);
}

TEST_F(ScreenshotFiles, FullQueueSaysSoAndPostedJobsStillRun) {
  vars_["HOME"] = root() + "/home";
  // Filled by the disk thread and read only after the scope below has ended that thread, so it
  // needs no lock.
  std::vector<int> ran;
  std::optional<std::string> refused;
  {
    Gate gate;  // outlives the disk thread, which waits on it
    DiskJobs jobs;
    gate.block(jobs);
    // Fills each waiting place while the thread is held. The list checked at the end, 0 to 3,
    // relies on the limit being four and on jobs running in the order they were posted.
    for (int i = 0; i < static_cast<int>(DiskJobs::kMaxWaiting); ++i) {
      EXPECT_TRUE(jobs.Post([&ran, i] { ran.push_back(i); }));
    }
    // A refused job must be dropped, not kept for later: if it ran, -1 would show up in the list.
    EXPECT_FALSE(jobs.Post([&ran] { ran.push_back(-1); }));
    SaveScreenshot(jobs, engine::Image(4, 4), env(), std::chrono::system_clock::now(),
                   [&](std::string m) { refused = std::move(m); });
    ASSERT_TRUE(refused.has_value());  // told at once, not after the queue drains
    EXPECT_THAT(*refused, StartsWith("screenshot not saved: too many"));
    gate.release.set_value();
  }  // the end runs what was posted
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
  // The refused screenshot must leave nothing behind, not even its folder.
  EXPECT_FALSE(fs::exists(root_ / "home/Pictures"));
}

}  // namespace
}  // namespace vantrel::client
