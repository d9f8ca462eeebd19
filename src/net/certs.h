// A throwaway certificate authority and a server certificate signed by it, made in
// memory at start-up. The practice relay and the loopback tests use them; a client
// trusts the authority only through SSL_CERT_FILE (or an explicit CA file), so
// certificate verification stays on.
#pragma once

#include <string>
#include <vector>

#include "core/expected.h"

namespace vantrel::net {

struct CertificateSet {
  std::string caCertPem;      // the authority's certificate: what a client trusts
  std::string caKeyPem;       // its private key (PKCS#8), for a caller that keeps the authority
  std::string serverCertPem;  // the server certificate, signed by the authority
  std::string serverKeyPem;   // its private key (PKCS#8); kept in memory only
};

struct CertificateOptions {
  // Names the server certificate is valid for: DNS names and IP address literals.
  std::vector<std::string> names{"localhost", "127.0.0.1"};
  // When not empty, the authority's certificate is also written to this file.
  std::string caOutPath;
  // When both are set, the server certificate is signed by this authority (its PEM
  // certificate and private key) instead of a fresh one.
  std::string authorityCertPem, authorityKeyPem;
  // Days a fresh authority is valid, for a caller that keeps it.
  int authorityDays = 30;
};

// Makes a fresh ECDSA P-256 authority (or takes the given one) and server certificate, valid
// from an hour ago for 30 days.
Expected<CertificateSet> MakeThrowawayCertificates(const CertificateOptions& options = {});

}  // namespace vantrel::net
