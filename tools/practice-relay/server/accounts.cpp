#include "server/accounts.h"

#include <sodium.h>

#include <cstdlib>
#include <ctime>

namespace vantrel::relay {

namespace {

constexpr size_t kTokenBytes = 32;

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string hex(const unsigned char* bytes, size_t n) {
  std::string out(2 * n + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

// What the store keeps of a token: its BLAKE2b-256 digest. A token is 256 random bits, so a
// fast digest is as good as a slow one.
std::string digest(std::string_view token) {
  std::string out(crypto_generichash_BYTES, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                     reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  return out;
}

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

unsigned long long opsLimit(PasswordCost c) {
  return c == PasswordCost::Fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
}
size_t memLimit(PasswordCost c) {
  return c == PasswordCost::Fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

// The store's failures reach the player as one plain sentence; the detail goes to the log.
Error storeFailed(const Error& e) { return Error{"the relay cannot reach its database (" + e.message + ")"}; }

}  // namespace

Accounts::Accounts(Store& store, PasswordCost cost) : store_(store), cost_(cost) {
  if (sodium_init() < 0) std::abort();  // no randomness: nothing safe to do
}

Expected<std::string> Accounts::hash(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  hashing_.acquire();
  const int rc = crypto_pwhash_str(out, password.data(), password.size(), opsLimit(cost_), memLimit(cost_));
  hashing_.release();
  if (rc != 0) return Error{"out of memory for the password hash"};
  return std::string(out);
}

Expected<Login> Accounts::issueToken(const StoredAccount& a) {
  unsigned char raw[kTokenBytes];
  randombytes_buf(raw, sizeof raw);
  Login l{a.name, hex(raw, sizeof raw), a.id};
  sodium_memzero(raw, sizeof raw);
  if (Status e = store_.AddToken(a.id, digest(l.token), now())) return storeFailed(*e);
  return l;
}

Expected<Login> Accounts::Register(std::string_view rawUser, std::string_view password) {
  const std::string user(trim(rawUser));
  if (user.empty()) return Error{"enter a user name"};
  if (user.size() > kMaxUserBytes) return Error{"user name too long (at most 32 bytes)"};
  for (unsigned char c : user) {
    if (c < 0x20 || c == 0x7F) return Error{"user name contains control characters"};
  }
  if (password.empty()) return Error{"enter a password"};
  Expected<std::optional<StoredAccount>> known = store_.FindAccount(user);
  if (!known) return storeFailed(known.error());
  if (*known) return Error{"name taken"};
  Expected<std::string> h = hash(password);
  if (!h) return h.error();
  // Two registrations of one name at once: the store's unique name decides.
  Expected<StoredAccount> a = store_.CreateAccount(user, *h, now());
  if (!a) return a.error().message == "name taken" ? a.error() : storeFailed(a.error());
  return issueToken(*a);
}

Expected<Login> Accounts::LogIn(std::string_view rawUser, std::string_view password) {
  const std::string user(trim(rawUser));
  Expected<std::optional<StoredAccount>> known = store_.FindAccount(user);
  if (!known) return storeFailed(known.error());
  if (!*known) return Error{"unknown user"};
  const StoredAccount& a = **known;
  hashing_.acquire();
  const bool ok = crypto_pwhash_str_verify(a.passwordHash.c_str(), password.data(), password.size()) == 0;
  const bool stale = ok && crypto_pwhash_str_needs_rehash(a.passwordHash.c_str(), opsLimit(cost_), memLimit(cost_)) != 0;
  hashing_.release();
  if (!ok) return Error{"wrong password"};
  if (stale) {
    // A hash of other settings (an older relay's, or a test's) is brought up to today's.
    if (Expected<std::string> h = hash(password)) (void)store_.SetPasswordHash(a.id, *h);
  }
  return issueToken(a);
}

Expected<Login> Accounts::Resume(std::string_view token) {
  if (token.empty()) return Error{"bad token"};
  Expected<std::optional<StoredAccount>> a = store_.UseToken(digest(token), now());
  if (!a) return storeFailed(a.error());
  if (!*a) return Error{"bad token"};
  return Login{(*a)->name, std::string(token), (*a)->id};
}

}  // namespace vantrel::relay
