/*
 * Feeds ParseStartup lists of arguments together with a made-up environment, then compares the
 * options, error or usage text it returns. The environment comes from envWith, so no case depends
 * on the variables or login name of the machine running the tests. Cases that should parse first
 * assert an empty error, since the options mean little after a failed parse. The argument lists
 * start at the first flag, with no program name in front.
 */
#include "client/shell/startup.h"

#include <gtest/gtest.h>

#include <map>

namespace vantrel::client {
namespace {

StartupEnv envWith(std::map<std::string, std::string> vars, std::string user = "alice") {
  StartupEnv env;
  // The map is captured by copy because the lambda outlives this function's parameter.
  env.getenv = [vars](const char* k) {
    auto it = vars.find(k);
    // An unset variable reads as an empty string, so the parser sees no difference between a
    // missing variable and one set to "".
    return it == vars.end() ? std::string() : it->second;
  };
  env.userName = std::move(user);
  env.defaultAddr = "localhost:7777";
  return env;
}

TEST(Startup, AddressAndNamePrecedence) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> vars;
    std::string user, addr, name;
  };
  // The two settings rank their sources differently: VANTREL_NAME beats -name (carol over bob),
  // while -addr beats VANTREL_ADDR (flag:1 over relay:9000). An empty VANTREL_NAME counts as
  // unset, so bob stands. With no flag, variable or user name, the name falls back to "player".
  const Case cases[] = {
      {{}, {}, "alice", "localhost:7777", "alice"},
      {{}, {}, "", "localhost:7777", "player"},
      {{"-name", "bob"}, {}, "alice", "localhost:7777", "bob"},
      {{"-name=bob"}, {{"VANTREL_NAME", "carol"}}, "alice", "localhost:7777", "carol"},
      {{"-name=bob"}, {{"VANTREL_NAME", ""}}, "alice", "localhost:7777", "bob"},
      {{}, {{"VANTREL_ADDR", "relay:9000"}}, "alice", "relay:9000", "alice"},
      {{"--addr", "flag:1"}, {{"VANTREL_ADDR", "relay:9000"}}, "alice", "flag:1", "alice"},
      {{"-addr=", "x"}, {}, "alice", "", "alice"},  // an explicit empty flag is kept; "x" ends the flags
      {{"-addr", "a:1", "--", "-name", "z"}, {}, "alice", "a:1", "alice"},
  };
  for (const Case& c : cases) {
    const StartupResult r = ParseStartup(c.args, envWith(c.vars, c.user));
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.opts.addr, c.addr);
    EXPECT_EQ(r.opts.name, c.name);
  }
}

TEST(Startup, RecordAndReplayFiles) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> vars;
    std::string record, replay;
  };
  const Case cases[] = {
      {{}, {}, "", ""},
      {{}, {{"VANTREL_RECORD", "/tmp/a.zst"}}, "/tmp/a.zst", ""},
      {{"-record", "b.zst"}, {{"VANTREL_RECORD", "/tmp/a.zst"}}, "b.zst", ""},
      {{"-record=c.zst", "-name", "x"}, {}, "c.zst", ""},
      {{"-replay", "r.zst"}, {}, "", "r.zst"},
  };
  for (const Case& c : cases) {
    const StartupResult r = ParseStartup(c.args, envWith(c.vars));
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.opts.record, c.record);
    EXPECT_EQ(r.opts.replay, c.replay);
  }
  EXPECT_EQ(ParseStartup({"-replay"}, envWith({})).error, "flag needs an argument: -replay");
}

TEST(Startup, BadCommandLinesAndHelp) {
  EXPECT_EQ(ParseStartup({"-bogus"}, envWith({})).error, "flag provided but not defined: -bogus");
  EXPECT_EQ(ParseStartup({"-name"}, envWith({})).error, "flag needs an argument: -name");
  EXPECT_FALSE(ParseStartup({"---name", "x"}, envWith({})).error.empty());
  // The usage text shows the default after the environment is applied, hence relay:9000 rather
  // than localhost:7777.
  const StartupResult help = ParseStartup({"-h"}, envWith({{"VANTREL_ADDR", "relay:9000"}}));
  EXPECT_TRUE(help.help);
  EXPECT_NE(help.usage.find("server address (dev override; default is the live jam host) (default \"relay:9000\")"),
            std::string::npos);
  EXPECT_NE(help.usage.find("player name (default \"alice\")"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::client
