#include "server/accounts.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <cstdint>
#include <cstdlib>

namespace vantrel::relay {

namespace {

constexpr unsigned kHashIterations = 100000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr size_t kTokenBytes = 32;

std::string randomBytes(size_t n, gnutls_rnd_level_t level) {
  std::string out(n, '\0');
  if (gnutls_rnd(level, out.data(), out.size()) != 0) std::abort();  // no randomness: nothing safe to do
  return out;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string passwordHash(std::string_view password, std::string_view salt) {
  std::string out(kHashBytes, '\0');
  const gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(password.data())),
                           static_cast<unsigned>(password.size())};
  const gnutls_datum_t s{reinterpret_cast<unsigned char*>(const_cast<char*>(salt.data())),
                         static_cast<unsigned>(salt.size())};
  if (gnutls_pbkdf2(GNUTLS_MAC_SHA256, &key, &s, kHashIterations, out.data(), out.size()) != 0) std::abort();
  return out;
}

std::string digest(std::string_view text) {
  std::string out(kHashBytes, '\0');
  if (gnutls_hash_fast(GNUTLS_DIG_SHA256, text.data(), text.size(), out.data()) != 0) std::abort();
  return out;
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

Login Accounts::issueToken(const std::string& user, int number) {
  Login l{user, hex(randomBytes(kTokenBytes, GNUTLS_RND_KEY)), number};
  tokens_[digest(l.token)] = user;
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
  {
    MutexLock lock(mu_);
    if (byName_.count(user)) return Error{"name taken"};
  }
  // Hashing is slow on purpose: done outside the lock.
  Account acc;
  acc.salt = randomBytes(kSaltBytes, GNUTLS_RND_NONCE);
  acc.hash = passwordHash(password, acc.salt);
  MutexLock lock(mu_);
  if (byName_.count(user)) return Error{"name taken"};
  acc.number = static_cast<int>(byName_.size()) + 1;
  const int number = acc.number;
  byName_.emplace(user, std::move(acc));
  return issueToken(user, number);
}

Expected<Login> Accounts::LogIn(std::string_view rawUser, std::string_view password) {
  const std::string user(trim(rawUser));
  Account acc;
  {
    MutexLock lock(mu_);
    auto it = byName_.find(user);
    if (it == byName_.end()) return Error{"unknown user"};
    acc = it->second;
  }
  const std::string hash = passwordHash(password, acc.salt);
  if (gnutls_memcmp(hash.data(), acc.hash.data(), kHashBytes) != 0) return Error{"wrong password"};
  MutexLock lock(mu_);
  return issueToken(user, acc.number);
}

Expected<Login> Accounts::Resume(std::string_view token) {
  const std::string d = digest(token);
  MutexLock lock(mu_);
  auto it = tokens_.find(d);
  if (token.empty() || it == tokens_.end()) return Error{"bad token"};
  return Login{it->second, std::string(token), byName_.at(it->second).number};
}

}  // namespace vantrel::relay
