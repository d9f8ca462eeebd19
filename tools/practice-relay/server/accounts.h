// The practice relay's accounts, kept in memory for the life of the process. A password is
// stored only as a salted PBKDF2-SHA256 hash and compared in constant time; a session token
// only as its SHA-256 digest. Neither is ever logged.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/thread_annotations.h"

namespace vantrel::relay {

// An accepted authentication: the account and a fresh session token for "resume".
struct Login {
  std::string user;
  std::string token;
  int number = 0;  // the account's number, from 1 in order of registration
};

class Accounts {
 public:
  // Creates an account and logs it in. Refused: an empty or over-long user name, one with
  // control characters, an empty password, a name already taken.
  Expected<Login> Register(std::string_view user, std::string_view password) EXCLUDES(mu_);
  // Refused: "unknown user", "wrong password".
  Expected<Login> LogIn(std::string_view user, std::string_view password) EXCLUDES(mu_);
  // Logs in with a token an earlier authentication issued, which stays the session's token.
  // Refused: "bad token".
  Expected<Login> Resume(std::string_view token) EXCLUDES(mu_);

 private:
  struct Account {
    int number = 0;
    std::string salt;
    std::string hash;
  };
  Login issueToken(const std::string& user, int number) REQUIRES(mu_);

  Mutex mu_;
  std::map<std::string, Account, std::less<>> byName_ GUARDED_BY(mu_);
  std::map<std::string, std::string, std::less<>> tokens_ GUARDED_BY(mu_);  // token digest -> user
};

// User names are trimmed of surrounding white space; at most this many bytes.
inline constexpr size_t kMaxUserBytes = 32;

}  // namespace vantrel::relay
