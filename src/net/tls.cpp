/*
 * Builds the GnuTLS side of a connection in two stages: credentials that hold trusted roots or a
 * server's key pair, then a session that uses them. Both session makers run newSession, the ngtcp2
 * configuration and setCommon in that order, then add their own part: server name and certificate
 * check for a client, a handshake hook for a server. Raw handles move into owning pointers right
 * after allocation, so a later error return releases them. After a handshake, SelectedAlpn and
 * DescribeVerifyFailure read its outcome from the session.
 */
#include "net/tls.h"

#include <arpa/inet.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <cstdlib>
#include <cstring>

namespace vantrel::net {
namespace {

// QUIC forbids TLS 1.3's middlebox compatibility mode and anything below TLS 1.3.
constexpr char kPriority[] =
    "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:"
    "+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM:"
    "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1";

Error tlsError(std::string_view what, int rv) {
  return Error{std::string(what) + ": " + gnutls_strerror(rv)};
}

// A server hands a client without our protocol no_application_protocol: ALPN
// "mandatory" alone still lets a client that offers no ALPN at all through.
int requireAlpn(gnutls_session_t session, unsigned, unsigned, unsigned, const gnutls_datum_t*) {
  // The hook runs once the client hello has been processed, so the selection is already made here.
  // A nonzero return aborts the handshake.
  gnutls_datum_t p{};
  if (gnutls_alpn_get_selected_protocol(session, &p) != 0 || p.size == 0) {
    return GNUTLS_E_NO_APPLICATION_PROTOCOL;
  }
  return 0;
}

// The flags choose the client or server role. QUIC does not use TLS's EndOfEarlyData message, so
// GnuTLS is told to leave it out.
Expected<TlsSession> newSession(unsigned flags) {
  gnutls_session_t raw = nullptr;
  if (int rv = gnutls_init(&raw, flags | GNUTLS_NO_END_OF_EARLY_DATA); rv != 0) {
    return tlsError("TLS session", rv);
  }
  TlsSession session(raw);
  if (int rv = gnutls_priority_set_direct(raw, kPriority, nullptr); rv != 0) {
    return tlsError("TLS priorities", rv);
  }
  return session;
}

}  // namespace

// The buffer fits an IPv6 address, the larger of the two forms, and its content is discarded. A
// bracketed form such as [::1] does not count as a literal, so the host must come without
// brackets.
bool IsIpLiteral(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// The sources add up in one credentials object; none replaces an earlier one. A failure of the
// system store is ignored, while a failure in a later source ends the call and frees what was
// loaded so far.
Expected<Credentials> MakeClientCredentials(const std::string& extraCaFile) {
  gnutls_certificate_credentials_t raw = nullptr;
  if (int rv = gnutls_certificate_allocate_credentials(&raw); rv != 0) {
    return tlsError("TLS credentials", rv);
  }
  Credentials cred(raw);
  // A system without a trust store still verifies against the roots named below.
  (void)gnutls_certificate_set_x509_system_trust(raw);

  // GnuTLS does not read these variables itself; they add roots, as on any Linux program.
  auto addFile = [&](const std::string& path, std::string_view origin) -> Status {
    // An extra file that was not given and a variable set to nothing both end here without an
    // error.
    if (path.empty()) return std::nullopt;
    int rv = gnutls_certificate_set_x509_trust_file(raw, path.c_str(), GNUTLS_X509_FMT_PEM);
    // On success the result is the number of certificates loaded, so only a negative value is a
    // failure.
    if (rv < 0) {
      return Error{"cannot load trusted certificates from " + path + " (" + std::string(origin) +
                   "): " + gnutls_strerror(rv)};
    }
    return std::nullopt;
  };
  if (const char* f = std::getenv("SSL_CERT_FILE")) {
    if (Status s = addFile(f, "SSL_CERT_FILE")) return *s;
  }
  if (const char* d = std::getenv("SSL_CERT_DIR")) {
    std::string dirs = d;
    size_t start = 0;
    // With "a:b" (size 3) the rounds take [0,1) and [2,3), then start is 4 and the loop ends.
    // Empty pieces, as from a trailing colon, are skipped below.
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      if (!dir.empty()) {
        int rv = gnutls_certificate_set_x509_trust_dir(raw, dir.c_str(), GNUTLS_X509_FMT_PEM);
        if (rv < 0) {
          return Error{"cannot load trusted certificates from " + dir +
                       " (SSL_CERT_DIR): " + gnutls_strerror(rv)};
        }
      }
      start = end + 1;
    }
  }
  if (Status s = addFile(extraCaFile, "CA file")) return *s;
  return cred;
}

Expected<Credentials> MakeServerCredentials(std::string_view certPem, std::string_view keyPem) {
  gnutls_certificate_credentials_t raw = nullptr;
  if (int rv = gnutls_certificate_allocate_credentials(&raw); rv != 0) {
    return tlsError("TLS credentials", rv);
  }
  Credentials cred(raw);
  gnutls_datum_t cert{reinterpret_cast<unsigned char*>(const_cast<char*>(certPem.data())),
                      static_cast<unsigned>(certPem.size())};
  gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(keyPem.data())),
                     static_cast<unsigned>(keyPem.size())};
  // GnuTLS also checks that the key belongs to the certificate, so a mismatched pair fails here
  // and not in the first handshake.
  if (int rv = gnutls_certificate_set_x509_key_mem(raw, &cert, &key, GNUTLS_X509_FMT_PEM); rv < 0) {
    return tlsError("server certificate", rv);
  }
  return cred;
}

// What client and server sessions share: the connection pointer the crypto helper reads in
// every TLS callback, the certificate credentials and the single application protocol.
static Status setCommon(gnutls_session_t s, gnutls_certificate_credentials_t cred, std::string_view alpn,
                 unsigned alpnFlags, ngtcp2_crypto_conn_ref* ref) {
  gnutls_session_set_ptr(s, ref);
  // GnuTLS keeps a pointer to the credentials, not a copy, so they must stay allocated until the
  // session is deinitialised.
  if (int rv = gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, cred); rv != 0) {
    return tlsError("TLS credentials", rv);
  }
  gnutls_datum_t proto{reinterpret_cast<unsigned char*>(const_cast<char*>(alpn.data())),
                       static_cast<unsigned>(alpn.size())};
  if (int rv = gnutls_alpn_set_protocols(s, &proto, 1, alpnFlags); rv != 0) {
    return tlsError("TLS ALPN", rv);
  }
  return std::nullopt;
}

// Besides ref and cred, the characters of host must stay valid and in place while the session can
// handshake: the certificate check set up at the end keeps the pointer it is given.
Expected<TlsSession> MakeClientSession(gnutls_certificate_credentials_t cred, const std::string& host,
                                       std::string_view alpn, ngtcp2_crypto_conn_ref* ref) {
  Expected<TlsSession> made = newSession(GNUTLS_CLIENT);
  if (!made) return made.error();
  TlsSession session = std::move(made).value();
  gnutls_session_t s = session.get();
  if (ngtcp2_crypto_gnutls_configure_client_session(s) != 0) {
    return Error{"TLS session: cannot configure QUIC"};
  }
  if (Status st = setCommon(s, cred, alpn, GNUTLS_ALPN_MANDATORY, ref)) return *st;
  // The server name extension carries DNS names only, so an address literal is left out of the
  // hello. It is still compared with the certificate.
  if (!IsIpLiteral(host)) {
    if (int rv = gnutls_server_name_set(s, GNUTLS_NAME_DNS, host.data(), host.size()); rv != 0) {
      return tlsError("TLS server name", rv);
    }
  }
  // Chain to a trusted root and the host name (DNS name, or IP address for a literal),
  // checked inside the handshake.
  gnutls_session_set_verify_cert(s, host.c_str(), 0);
  return session;
}

Expected<TlsSession> MakeServerSession(gnutls_certificate_credentials_t cred, std::string_view alpn,
                                       ngtcp2_crypto_conn_ref* ref) {
  Expected<TlsSession> made = newSession(GNUTLS_SERVER);
  if (!made) return made.error();
  TlsSession session = std::move(made).value();
  gnutls_session_t s = session.get();
  if (ngtcp2_crypto_gnutls_configure_server_session(s) != 0) {
    return Error{"TLS session: cannot configure QUIC"};
  }
  if (Status st = setCommon(s, cred, alpn, GNUTLS_ALPN_MANDATORY | GNUTLS_ALPN_SERVER_PRECEDENCE, ref)) {
    return *st;
  }
  gnutls_handshake_set_hook_function(s, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_POST, requireAlpn);
  return session;
}

std::string SelectedAlpn(gnutls_session_t session) {
  gnutls_datum_t p{};
  if (gnutls_alpn_get_selected_protocol(session, &p) != 0) return {};
  // The name comes with a length and no terminating zero, hence the copy by size.
  return std::string(reinterpret_cast<const char*>(p.data), p.size);
}

std::string DescribeVerifyFailure(gnutls_session_t session, std::string_view host) {
  const unsigned status = gnutls_session_get_verify_cert_status(session);
  // Zero means the check passed, and all bits set means that none has run.
  if (status == 0 || status == static_cast<unsigned>(-1)) return {};
  // A name mismatch alone means the chain itself was fine.
  if ((status & ~static_cast<unsigned>(GNUTLS_CERT_INVALID)) == GNUTLS_CERT_UNEXPECTED_OWNER) {
    return "server certificate does not match host name \"" + std::string(host) + "\"";
  }
  std::string why;
  gnutls_datum_t out{};
  // Reached when the chain has a problem, perhaps along with a wrong name. The name bit is dropped
  // so the text explains the chain: an expired certificate for another host is reported as
  // expired.
  const unsigned chainStatus = status & ~static_cast<unsigned>(GNUTLS_CERT_UNEXPECTED_OWNER);
  if (gnutls_certificate_verification_status_print(chainStatus, GNUTLS_CRT_X509, &out, 0) == 0) {
    why.assign(reinterpret_cast<const char*>(out.data), out.size);
    // GnuTLS allocated the text, so it is freed here, after the copy into why.
    gnutls_free(out.data);
  }
  std::string text = "server certificate not trusted";
  if (!why.empty()) text += ": " + why;
  return text;
}

}  // namespace vantrel::net
