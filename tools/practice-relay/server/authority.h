// The relay's certificate authority, kept in its data folder so that a friend's machine trusts
// it once (SSL_CERT_FILE pointing at a copy of ca.pem) and keeps trusting it from one start of
// the relay to the next. The server certificate is made afresh at every start, for the names
// the relay is reached by.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "net/certs.h"

namespace vantrel::relay {

inline constexpr int kAuthorityDays = 3650;  // a kept authority lasts ten years

// Takes the authority of `dir` (ca.pem and its private key ca-key.pem, readable by the owner
// only) or, when neither file is there, makes one and writes both; then a server certificate
// for `names` signed by it. Refused, touching nothing: one file without the other, files that
// do not parse or do not belong together. `caOut`, when not empty, gets a copy of ca.pem.
Expected<net::CertificateSet> KeptCertificates(const std::string& dir, std::vector<std::string> names,
                                               const std::string& caOut);

// The names a relay listening on `host` is reached by: "localhost" and the loopback addresses;
// for every interface (0.0.0.0, ::, or an empty host) or another address, also the machine's
// host name, that name with ".local", and the addresses of its interfaces (or `host` itself).
std::vector<std::string> CertificateNames(std::string_view host);

}  // namespace vantrel::relay
