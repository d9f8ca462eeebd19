#include "server/authority.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantrel::relay {

namespace {

Expected<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot read " + path};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes next to `path` first and renames, so a reader never sees half a file.
Status writeFile(const std::string& path, const std::string& text, mode_t mode) {
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Error{"cannot write " + tmp + ": " + std::strerror(errno)};
  ::fchmod(fd, mode);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  const int err = errno;
  if (::close(fd) != 0 || !ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(ok ? errno : err);
    ::unlink(tmp.c_str());
    return Error{"cannot write " + path + ": " + why};
  }
  return std::nullopt;
}

bool everyInterface(std::string_view host) { return host.empty() || host == "0.0.0.0" || host == "::"; }

bool loopback(std::string_view host) {
  return host == "localhost" || host == "::1" || host.substr(0, 4) == "127.";
}

}  // namespace

Expected<net::CertificateSet> KeptCertificates(const std::string& dir, std::vector<std::string> names,
                                               const std::string& caOut) {
  const std::string certPath = dir + "/ca.pem", keyPath = dir + "/ca-key.pem";
  std::error_code ec;
  const bool haveCert = std::filesystem::exists(certPath, ec), haveKey = std::filesystem::exists(keyPath, ec);
  net::CertificateOptions o;
  o.names = std::move(names);
  o.caOutPath = caOut;
  if (haveCert != haveKey) {
    return Error{"the authority in " + dir + " is incomplete (" + (haveCert ? keyPath : certPath) +
                 " is missing); left untouched: restore it, or remove " + (haveCert ? certPath : keyPath) +
                 " to make a new authority that friends must trust again"};
  }
  if (haveCert) {
    Expected<std::string> cert = readFile(certPath);
    if (!cert) return cert.error();
    Expected<std::string> key = readFile(keyPath);
    if (!key) return key.error();
    o.authorityCertPem = std::move(cert).value();
    o.authorityKeyPem = std::move(key).value();
    Expected<net::CertificateSet> set = net::MakeThrowawayCertificates(o);
    if (!set) return Error{"the authority in " + dir + " cannot be used (" + set.error().message + "); left untouched"};
    return set;
  }
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return Error{"cannot make the folder " + dir + ": " + ec.message()};
    ::chmod(dir.c_str(), 0700);  // the relay's data is its owner's
  }
  o.authorityDays = kAuthorityDays;
  Expected<net::CertificateSet> set = net::MakeThrowawayCertificates(o);
  if (!set) return set.error();
  // The key first: a certificate is never there without it.
  if (Status e = writeFile(keyPath, set->caKeyPem, 0600)) return *e;
  if (Status e = writeFile(certPath, set->caCertPem, 0644)) return *e;
  return set;
}

std::vector<std::string> CertificateNames(std::string_view host) {
  std::vector<std::string> names{"localhost", "127.0.0.1", "::1"};
  auto add = [&](std::string n) {
    if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  };
  if (loopback(host)) return names;
  char hostname[256] = {};
  if (::gethostname(hostname, sizeof hostname - 1) == 0 && hostname[0]) {
    add(hostname);
    if (!std::strchr(hostname, '.')) add(std::string(hostname) + ".local");
  }
  if (!everyInterface(host)) {
    add(std::string(host));
    return names;
  }
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return names;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const in6_addr& a = reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr;
      if (IN6_IS_ADDR_LINKLOCAL(&a)) continue;  // needs an interface name to be dialled
      ::inet_ntop(AF_INET6, &a, text, sizeof text);
    }
    add(text);
  }
  ::freeifaddrs(list);
  return names;
}

}  // namespace vantrel::relay
