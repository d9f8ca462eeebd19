#include "net/certs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace vantrel::net {
namespace {

// A GnuTLS handle is itself a pointer to the `_int` struct, so a `unique_ptr` to that struct holds
// the handle directly and frees it through this deleter.
struct CrtDeleter {
  void operator()(gnutls_x509_crt_t c) const { gnutls_x509_crt_deinit(c); }
};
struct KeyDeleter {
  void operator()(gnutls_x509_privkey_t k) const { gnutls_x509_privkey_deinit(k); }
};
using Crt = std::unique_ptr<gnutls_x509_crt_int, CrtDeleter>;
using Key = std::unique_ptr<gnutls_x509_privkey_int, KeyDeleter>;

constexpr time_t kValidBefore = 3600;             // clocks a little behind still accept it
// 2,592,000 seconds counted from now, so the whole validity span is 30 days and one hour.
constexpr time_t kValidFor = 30 * 24 * 3600;

// Runs GnuTLS calls in order and keeps the first failure.
class Steps {
 public:
  // The GnuTLS call is an argument, so it runs even after an earlier step failed; only its error
  // is then ignored. Chained calls are evaluated left to right, which lets a later step use what
  // an earlier one filled in. Callers must check `error()` before using the results.
  Steps& operator()(int rv, const char* what) {
    if (rv < 0 && !error_) error_ = Error{std::string("certificate: ") + what + ": " + gnutls_strerror(rv)};
    return *this;
  }
  const Status& error() const { return error_; }

 private:
  // Empty as long as no step has failed.
  Status error_;
};

Expected<Key> newKey() {
  gnutls_x509_privkey_t raw = nullptr;
  if (int rv = gnutls_x509_privkey_init(&raw); rv < 0) {
    return Error{std::string("certificate: key: ") + gnutls_strerror(rv)};
  }
  // Takes ownership before the key is generated, so a failed generation still frees the handle.
  Key key(raw);
  // The macro packs the curve into the bits argument, which selects P-256 by name instead of by
  // key size.
  int rv = gnutls_x509_privkey_generate(raw, GNUTLS_PK_ECDSA,
                                        GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
  if (rv < 0) return Error{std::string("certificate: key generation: ") + gnutls_strerror(rv)};
  return key;
}

// Version, serial, validity, subject and public key: what both certificates share.
Expected<Crt> newCrt(gnutls_x509_privkey_t key, const std::string& dn, time_t validFor = kValidFor) {
  gnutls_x509_crt_t raw = nullptr;
  if (int rv = gnutls_x509_crt_init(&raw); rv < 0) {
    return Error{std::string("certificate: ") + gnutls_strerror(rv)};
  }
  Crt crt(raw);
  unsigned char serial[16];
  Steps steps;
  steps(gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial), "serial");
  serial[0] &= 0x7f;  // a positive number
  serial[0] |= 0x01;  // without a leading zero byte
  const time_t now = time(nullptr);
  steps(gnutls_x509_crt_set_version(raw, 3), "version")(
      gnutls_x509_crt_set_serial(raw, serial, sizeof serial), "serial")(
      gnutls_x509_crt_set_activation_time(raw, now - kValidBefore), "activation")(
      gnutls_x509_crt_set_expiration_time(raw, now + validFor), "expiration")(
      gnutls_x509_crt_set_dn(raw, dn.c_str(), nullptr), "subject")(gnutls_x509_crt_set_key(raw, key),
                                                                    "public key");
  unsigned char keyId[64];
  size_t keyIdSize = sizeof keyId;
  steps(gnutls_x509_crt_get_key_id(raw, 0, keyId, &keyIdSize), "key id")(
      gnutls_x509_crt_set_subject_key_id(raw, keyId, keyIdSize), "subject key id");
  if (steps.error()) return *steps.error();
  return crt;
}

Expected<Key> importKey(const std::string& pem) {
  gnutls_x509_privkey_t raw = nullptr;
  if (int rv = gnutls_x509_privkey_init(&raw); rv < 0) return Error{std::string("certificate: key: ") + gnutls_strerror(rv)};
  Key key(raw);
  const gnutls_datum_t d{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())), static_cast<unsigned>(pem.size())};
  if (int rv = gnutls_x509_privkey_import2(raw, &d, GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN); rv < 0) {
    return Error{std::string("certificate: the authority's key: ") + gnutls_strerror(rv)};
  }
  return key;
}

Expected<Crt> importCrt(const std::string& pem) {
  gnutls_x509_crt_t raw = nullptr;
  if (int rv = gnutls_x509_crt_init(&raw); rv < 0) return Error{std::string("certificate: ") + gnutls_strerror(rv)};
  Crt crt(raw);
  const gnutls_datum_t d{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())), static_cast<unsigned>(pem.size())};
  if (int rv = gnutls_x509_crt_import(raw, &d, GNUTLS_X509_FMT_PEM); rv < 0) {
    return Error{std::string("certificate: the authority's certificate: ") + gnutls_strerror(rv)};
  }
  return crt;
}

// The export call sits in the caller's argument list, so it has filled `out` before this body
// runs. GnuTLS allocates that buffer; it is copied and freed here, which lets the caller reuse
// `out` for the next export.
Expected<std::string> exportPem(int rv, gnutls_datum_t& out, const char* what) {
  if (rv < 0) return Error{std::string("certificate: export ") + what + ": " + gnutls_strerror(rv)};
  std::string pem(reinterpret_cast<const char*>(out.data), out.size);
  gnutls_free(out.data);
  return pem;
}

// Writes next to `path` first and renames, so a reader never sees half a file.
Status writeFile(const std::string& path, const std::string& text) {
  // The same directory means the same file system, which `rename` needs to replace the target in
  // one step.
  const std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error{"cannot write " + tmp + ": " + std::strerror(errno)};
  size_t done = 0;
  while (done < text.size()) {
    // `write` may take only part of the text, so the loop goes on from `done`; an interrupted call
    // is simply repeated.
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because `close` and `unlink` may overwrite `errno`.
      int err = errno;
      close(fd);
      unlink(tmp.c_str());
      return Error{"cannot write " + tmp + ": " + std::strerror(err)};
    }
    done += static_cast<size_t>(n);
  }
  // `close` can report a delayed write error. In that case `rename` is not attempted and an
  // existing file at `path` keeps its old content.
  if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    return Error{"cannot write " + path + ": " + std::strerror(err)};
  }
  return std::nullopt;
}

}  // namespace

Expected<CertificateSet> MakeThrowawayCertificates(const CertificateOptions& options) {
  if (options.names.empty()) return Error{"certificate: no name to issue the certificate for"};

  Expected<Key> caKey = Error{""};
  Expected<Crt> ca = Error{""};
  Steps steps;
  if (!options.authorityCertPem.empty() && !options.authorityKeyPem.empty()) {
    Expected<Key> k = importKey(options.authorityKeyPem);
    if (!k) return k.error();
    Expected<Crt> c = importCrt(options.authorityCertPem);
    if (!c) return c.error();
    unsigned char a[64], b[64];
    size_t aSize = sizeof a, bSize = sizeof b;
    if (gnutls_x509_crt_get_key_id(c->get(), 0, a, &aSize) < 0 || gnutls_x509_privkey_get_key_id(k->get(), 0, b, &bSize) < 0 ||
        aSize != bSize || std::memcmp(a, b, aSize) != 0) {
      return Error{"certificate: the authority's key does not belong to its certificate"};
    }
    caKey = std::move(k).value();
    ca = std::move(c).value();
  } else {
    caKey = newKey();
    if (!caKey) return caKey.error();
    ca = newCrt(caKey->get(), "CN=Vantrel practice authority,O=Vantrel",
                static_cast<time_t>(options.authorityDays) * 24 * 3600);
    if (!ca) return ca.error();
    steps(gnutls_x509_crt_set_basic_constraints(ca->get(), 1, 0), "CA constraints")(
        gnutls_x509_crt_set_key_usage(ca->get(), GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN),
        "CA key usage")(gnutls_x509_crt_sign2(ca->get(), ca->get(), caKey->get(), GNUTLS_DIG_SHA256, 0),
                        "CA signature");
    if (steps.error()) return *steps.error();
  }

  Expected<Key> key = newKey();
  if (!key) return key.error();
  Expected<Crt> crt = newCrt(key->get(), "CN=" + options.names.front());
  if (!crt) return crt.error();
  gnutls_x509_crt_t c = crt->get();
  steps(gnutls_x509_crt_set_basic_constraints(c, 0, -1), "constraints")(
      gnutls_x509_crt_set_key_usage(c, GNUTLS_KEY_DIGITAL_SIGNATURE), "key usage")(
      gnutls_x509_crt_set_key_purpose_oid(c, GNUTLS_KP_TLS_WWW_SERVER, 0), "key purpose");
  for (const std::string& name : options.names) {
    unsigned char ip[16];
    if (inet_pton(AF_INET, name.c_str(), ip) == 1) {
      steps(gnutls_x509_crt_set_subject_alt_name(c, GNUTLS_SAN_IPADDRESS, ip, 4, GNUTLS_FSAN_APPEND),
            "IP address");
    } else if (inet_pton(AF_INET6, name.c_str(), ip) == 1) {
      steps(gnutls_x509_crt_set_subject_alt_name(c, GNUTLS_SAN_IPADDRESS, ip, 16, GNUTLS_FSAN_APPEND),
            "IP address");
    } else {
      steps(gnutls_x509_crt_set_subject_alt_name(c, GNUTLS_SAN_DNSNAME, name.data(),
                                                 static_cast<unsigned>(name.size()), GNUTLS_FSAN_APPEND),
            "DNS name");
    }
  }
  unsigned char caKeyId[64];
  size_t caKeyIdSize = sizeof caKeyId;
  steps(gnutls_x509_crt_get_subject_key_id(ca->get(), caKeyId, &caKeyIdSize, nullptr), "CA key id")(
      gnutls_x509_crt_set_authority_key_id(c, caKeyId, caKeyIdSize), "authority key id")(
      gnutls_x509_crt_sign2(c, ca->get(), caKey->get(), GNUTLS_DIG_SHA256, 0), "signature");
  if (steps.error()) return *steps.error();

  CertificateSet set;
  gnutls_datum_t out{};
  Expected<std::string> pem = exportPem(gnutls_x509_crt_export2(ca->get(), GNUTLS_X509_FMT_PEM, &out), out, "CA");
  if (!pem) return pem.error();
  set.caCertPem = std::move(pem).value();
  pem = exportPem(gnutls_x509_privkey_export2_pkcs8(caKey->get(), GNUTLS_X509_FMT_PEM, nullptr,
                                                    GNUTLS_PKCS_PLAIN, &out),
                  out, "CA key");
  if (!pem) return pem.error();
  set.caKeyPem = std::move(pem).value();
  pem = exportPem(gnutls_x509_crt_export2(c, GNUTLS_X509_FMT_PEM, &out), out, "certificate");
  if (!pem) return pem.error();
  set.serverCertPem = std::move(pem).value();
  pem = exportPem(gnutls_x509_privkey_export2_pkcs8(key->get(), GNUTLS_X509_FMT_PEM, nullptr,
                                                    GNUTLS_PKCS_PLAIN, &out),
                  out, "key");
  if (!pem) return pem.error();
  set.serverKeyPem = std::move(pem).value();

  if (!options.caOutPath.empty()) {
    if (Status s = writeFile(options.caOutPath, set.caCertPem)) return *s;
  }
  return set;
}

}  // namespace vantrel::net
