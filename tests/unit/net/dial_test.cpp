// Dialling: trust, names, protocol and unreachable servers, each with a clear text.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "net/udp.h"
#include "net_fixture.h"

namespace vantrel::net::testing {
namespace {

// Trust comes only from what each test names.
class NetDial : public ::testing::Test {
 protected:
  // Either variable could be set in the shell that runs the tests and add trusted certificates,
  // which might turn the untrusted-authority case into a successful connection.
  void SetUp() override {
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
  }
  // The test for the two variables ends with SSL_CERT_DIR still set, so the same clearing is
  // needed afterwards to keep it from reaching later tests.
  void TearDown() override { SetUp(); }
};

// A bound UDP socket that never answers, and its port.
struct SilentPort {
  // Holding the descriptor as a member keeps the port bound for the life of the object. Once it is
  // destroyed, the port counts as closed.
  Fd sock;
  uint16_t port = 0;
  SilentPort() {
    sock = std::move(MakeUdpSocket(AF_INET).value());
    // The zeroed sin_port asks the kernel for any free port. getsockname then overwrites the
    // address with the chosen one, still in network byte order, hence the ntohs.
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    socklen_t len = sizeof sin;
    ::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&sin), &len);
    port = ntohs(sin.sin_port);
  }
};

// Reduces a dial to its error text. A connection that succeeds against expectation gives
// "(connected)", which contains none of the wanted texts, so the case fails with a readable
// message. The connection itself is released on return.
std::string DialError(const std::string& address, const DialOptions& opts) {
  Expected<std::unique_ptr<Connection>> c = Dial(address, opts);
  return c ? std::string("(connected)") : c.error().message;
}

// Returns null after recording the failure. ASSERT macros cannot be used in a function that
// returns a value, so each caller asserts on the pointer before using it.
std::unique_ptr<Listener> Listen(const ListenOptions& o) {
  Expected<std::unique_ptr<Listener>> l = Listener::Create("127.0.0.1:0", o);
  EXPECT_TRUE(l) << (l ? "" : l.error().message);
  return l ? std::move(l).value() : nullptr;
}

TEST_F(NetDial, TrustedServerByNameAndByAddress) {
  std::unique_ptr<Listener> l = Listen(DefaultListen());
  ASSERT_TRUE(l);
  // One certificate has to match both a DNS name and an IP address, which TLS checks against
  // different kinds of certificate entries.
  for (std::string host : {"localhost", "127.0.0.1"}) {
    Expected<std::unique_ptr<Connection>> c = Dial(host + ":" + std::to_string(l->Port()), DefaultDial());
    EXPECT_TRUE(c) << host << ": " << c.error().message;
  }
}

TEST_F(NetDial, FailuresReadAsClearTexts) {
  std::unique_ptr<Listener> good = Listen(DefaultListen());
  ASSERT_TRUE(good);
  const std::string goodAddr = "localhost:" + std::to_string(good->Port());

  // A server whose certificate names someone else (its own authority is trusted).
  CertificateOptions otherName;
  otherName.names = {"other.example"};
  // The process id in the file name keeps test programs that run at the same time from overwriting
  // each other's authority.
  otherName.caOutPath = std::string(VT_TEST_TMP) + "/net-other-ca-" + std::to_string(getpid()) + ".pem";
  Expected<CertificateSet> other = MakeThrowawayCertificates(otherName);
  ASSERT_TRUE(other) << other.error().message;
  ListenOptions otherListen;
  otherListen.certPem = other->serverCertPem;
  otherListen.keyPem = other->serverKeyPem;
  std::unique_ptr<Listener> misnamed = Listen(otherListen);
  ASSERT_TRUE(misnamed);
  DialOptions trustOther = DefaultDial();
  // With this authority trusted, the chain verifies and the name check is what is left to fail.
  // With the default authority the case would stop at the trust error instead.
  trustOther.caFile = otherName.caOutPath;

  ListenOptions wrongProtocol = DefaultListen();
  // The client offers "vantrel-quic" while this server knows just "h3", so the handshake finds no
  // common protocol.
  wrongProtocol.alpn = "h3";
  std::unique_ptr<Listener> h3 = Listen(wrongProtocol);
  ASSERT_TRUE(h3);

  SilentPort silent;
  uint16_t closedPort;
  {
    // Binds a free port, notes its number and releases it at the end of the block. A datagram sent
    // there over loopback is answered with port unreachable, which the client sees as a refused
    // connection; the silent port above accepts the datagram and gives no sign.
    SilentPort gone;
    closedPort = gone.port;
  }
  DialOptions shortDeadline = DefaultDial();
  // The default of 5 s would exceed the 2 s allowed for each case below.
  shortDeadline.connectTimeout = 400ms;
  DialOptions noExtraTrust = DefaultDial();
  noExtraTrust.caFile.clear();

  struct Case {
    const char* what;
    std::string address;
    DialOptions opts;
    // A fragment that must occur in the error text, not the whole text.
    std::string want;
  };
  const Case cases[] = {
      {"untrusted authority", goodAddr, noExtraTrust, "server certificate not trusted"},
      {"wrong host name", "localhost:" + std::to_string(misnamed->Port()), trustOther,
       "server certificate does not match host name \"localhost\""},
      {"protocol refused", "localhost:" + std::to_string(h3->Port()), DefaultDial(),
       "does not accept the application protocol \"vantrel-quic\""},
      {"nothing listening", "127.0.0.1:" + std::to_string(closedPort), DefaultDial(),
       "connection refused by 127.0.0.1:" + std::to_string(closedPort)},
      {"no answer", "127.0.0.1:" + std::to_string(silent.port), shortDeadline,
       "timed out connecting to 127.0.0.1:" + std::to_string(silent.port) + " after 400 ms"},
      {"not an address", "localhost", DefaultDial(), "invalid server address \"localhost\""},
      {"port out of range", "localhost:70000", DefaultDial(), "invalid server address"},
      {"unreadable CA file", goodAddr, [] {
         DialOptions o = DefaultDial();
         o.caFile = "/nonexistent/ca.pem";
         return o;
       }(),
       "cannot load trusted certificates from /nonexistent/ca.pem"},
  };
  for (const Case& c : cases) {
    const auto start = Clock::now();
    std::string err = DialError(c.address, c.opts);
    EXPECT_NE(err.find(c.want), std::string::npos) << c.what << ": got \"" << err << "\"";
    // The bound lies well under the default 5 s connect timeout, so a failure that was merely
    // waited out does not pass as a prompt one.
    EXPECT_LT(Clock::now() - start, 2s) << c.what;
  }
  // The refusing servers saw no completed connection.
  EXPECT_FALSE(h3->Accept(In(10ms)));
  EXPECT_FALSE(misnamed->Accept(In(10ms)));
}

TEST_F(NetDial, SslCertFileAndSslCertDirAddTrust) {
  std::unique_ptr<Listener> l = Listen(DefaultListen());
  ASSERT_TRUE(l);
  const std::string addr = "localhost:" + std::to_string(l->Port());
  DialOptions plain = DefaultDial();
  // With no CA file in the options, the trust must come from the environment variables.
  plain.caFile.clear();

  setenv("SSL_CERT_FILE", TestPki::Get().caFile.c_str(), 1);
  Expected<std::unique_ptr<Connection>> viaFile = Dial(addr, plain);
  EXPECT_TRUE(viaFile) << viaFile.error().message;
  // Removed before the second half, so that the later dial can succeed through SSL_CERT_DIR alone.
  unsetenv("SSL_CERT_FILE");

  const std::string dir = std::string(VT_TEST_TMP) + "/net-certdir-" + std::to_string(getpid());
  ::mkdir(dir.c_str(), 0755);
  {
    std::ofstream(dir + "/ca.pem") << TestPki::Get().certs.caCertPem;
  }
  // A colon-separated list; a folder that does not exist adds nothing, as elsewhere.
  setenv("SSL_CERT_DIR", ("/nonexistent-first:" + dir).c_str(), 1);
  Expected<std::unique_ptr<Connection>> viaDir = Dial(addr, plain);
  EXPECT_TRUE(viaDir) << viaDir.error().message;
}

TEST_F(NetDial, CertificateAuthorityFileIsWrittenOnRequest) {
  const std::string path = std::string(VT_TEST_TMP) + "/net-ca-out-" + std::to_string(getpid()) + ".pem";
  CertificateOptions o;
  o.caOutPath = path;
  Expected<CertificateSet> made = MakeThrowawayCertificates(o);
  ASSERT_TRUE(made) << made.error().message;
  std::stringstream written;
  // Streams the whole file into memory, so the comparison below covers every byte, line ends
  // included.
  written << std::ifstream(path).rdbuf();
  EXPECT_EQ(written.str(), made->caCertPem);
  EXPECT_NE(made->serverKeyPem.find("BEGIN PRIVATE KEY"), std::string::npos);
  EXPECT_NE(made->caCertPem, made->serverCertPem);

  // The folder does not exist, so writing must fail, and the error has to name the path.
  o.caOutPath = "/nonexistent/dir/ca.pem";
  Expected<CertificateSet> failed = MakeThrowawayCertificates(o);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("/nonexistent/dir/ca.pem"), std::string::npos);
}

TEST(NetAddress, SplitsHostAndPort) {
  struct Case {
    const char* in;
    const char* host;
    const char* port;
  };
  // Brackets set an IPv6 host apart from its port and are not part of the result: "[::1]:65535"
  // gives "::1" and "65535". Without them "::1:7777" is refused below, since its colons are
  // ambiguous.
  for (const Case& c : {Case{"localhost:7777", "localhost", "7777"}, Case{"127.0.0.1:1", "127.0.0.1", "1"},
                        Case{"[::1]:65535", "::1", "65535"}}) {
    Expected<HostPort> hp = SplitHostPort(c.in);
    ASSERT_TRUE(hp) << c.in;
    EXPECT_EQ(hp->host, c.host);
    EXPECT_EQ(hp->port, c.port);
  }
  for (const char* bad : {"", "localhost", ":7777", "host:", "host:0", "host:65536", "host:77a", "::1:7777", "[::1]7777"}) {
    EXPECT_FALSE(SplitHostPort(bad)) << bad;
  }
  // Port 0 is refused by default, as "host:0" shows above, and passes when the second argument is
  // true. Listening needs it to ask for any free port.
  EXPECT_TRUE(SplitHostPort("127.0.0.1:0", true));
}

}  // namespace
}  // namespace vantrel::net::testing
