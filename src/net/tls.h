// GnuTLS set-up for QUIC: credentials, client and server sessions wired to ngtcp2's
// crypto helper, and the texts for a failed certificate check.
#pragma once

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace vantrel::net {

struct CredentialsDeleter {
  void operator()(gnutls_certificate_credentials_t c) const { gnutls_certificate_free_credentials(c); }
};
using Credentials = std::unique_ptr<gnutls_certificate_credentials_st, CredentialsDeleter>;

struct SessionDeleter {
  void operator()(gnutls_session_t s) const { gnutls_deinit(s); }
};
using TlsSession = std::unique_ptr<gnutls_session_int, SessionDeleter>;

// Trust for a client: the system's roots, plus the PEM file named by SSL_CERT_FILE, the
// PEM files of each folder in SSL_CERT_DIR (colon-separated) and `extraCaFile` when not
// empty. A named file that cannot be read is an error; a missing folder adds nothing.
Expected<Credentials> MakeClientCredentials(const std::string& extraCaFile);

// A server's certificate chain and key, both PEM.
Expected<Credentials> MakeServerCredentials(std::string_view certPem, std::string_view keyPem);

// A client session that offers exactly `alpn` and verifies the server's chain and its
// name against `host` during the handshake. `ref` must outlive the session.
Expected<TlsSession> MakeClientSession(gnutls_certificate_credentials_t cred, const std::string& host,
                                       std::string_view alpn, ngtcp2_crypto_conn_ref* ref);

// A server session that accepts only a client offering `alpn`. `ref` must outlive the
// session.
Expected<TlsSession> MakeServerSession(gnutls_certificate_credentials_t cred, std::string_view alpn,
                                       ngtcp2_crypto_conn_ref* ref);

// The protocol the handshake selected, empty when none.
std::string SelectedAlpn(gnutls_session_t session);

// Why the server certificate was refused, or empty when it was not checked or passed.
std::string DescribeVerifyFailure(gnutls_session_t session, std::string_view host);

// True when `host` is an IPv4 or IPv6 literal.
bool IsIpLiteral(const std::string& host);

}  // namespace vantrel::net
