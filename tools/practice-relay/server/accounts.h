// The practice relay's accounts, kept in its store (store/store.h). A password is kept only as
// an Argon2id hash string (salted, its settings inside) and checked by libsodium; a session
// token is 32 random bytes given to the client in hex and kept only as its BLAKE2b digest.
// Neither is ever logged.
#pragma once

#include <cstdint>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "store/store.h"

namespace vantrel::relay {

// How costly a password hash is. Normal is libsodium's setting for interactive logins (two
// passes over 64 MiB, a tenth of a second); Fast is its minimum, for tests only.
enum class PasswordCost { Normal, Fast };

// An accepted authentication: the account and a session token for "resume".
struct Login {
  std::string user;
  std::string token;
  int64_t number = 0;  // the account's number, from 1 in order of registration
};

class Accounts {
 public:
  // Starts libsodium (the process ends when it cannot: there is no safe way on).
  Accounts(Store& store, PasswordCost cost);

  // Creates an account and logs it in. Refused: an empty or over-long user name, one with
  // control characters, an empty password, a name already taken.
  Expected<Login> Register(std::string_view user, std::string_view password);
  // Refused: "unknown user", "wrong password".
  Expected<Login> LogIn(std::string_view user, std::string_view password);
  // Logs in with a token an earlier authentication issued, which stays the session's token.
  // Refused: "bad token" (never issued, or unused for too long).
  Expected<Login> Resume(std::string_view token);

 private:
  Expected<Login> issueToken(const StoredAccount& a);
  Expected<std::string> hash(std::string_view password);

  Store& store_;
  const PasswordCost cost_;
  // Hashing takes 64 MiB for a tenth of a second: at most this many at once, so a crowd of
  // logins waits instead of exhausting the machine's memory.
  std::counting_semaphore<2> hashing_{2};
};

// User names are trimmed of surrounding white space; at most this many bytes.
inline constexpr size_t kMaxUserBytes = 32;

}  // namespace vantrel::relay
