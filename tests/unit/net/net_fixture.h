// Loopback QUIC fixture: a throwaway authority, a listener on 127.0.0.1 and a client
// that trusts the authority through its CA-file option.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "net/certs.h"
#include "net/quic_client.h"
#include "net/quic_server.h"

namespace vantrel::net::testing {

using namespace std::chrono_literals;

// Turns a duration into an absolute deadline counted from the moment of the call, so each wait
// needs its own In(5s) rather than a stored one.
inline Clock::time_point In(std::chrono::milliseconds d) { return Clock::now() + d; }

// The authority and certificates are made once per test program.
struct TestPki {
  CertificateSet certs;
  std::string caFile;

  static const TestPki& Get() {
    // A function-local static is initialised once, even when several threads arrive together, and
    // later calls return the same object.
    static const TestPki pki = [] {
      TestPki p;
      ::mkdir(VT_TEST_TMP, 0755);
      p.caFile = std::string(VT_TEST_TMP) + "/net-ca-" + std::to_string(::getpid()) + ".pem";
      CertificateOptions opts;
      opts.caOutPath = p.caFile;
      Expected<CertificateSet> made = MakeThrowawayCertificates(opts);
      // The lambda returns a value, so a fatal ASSERT is not possible here. On failure the
      // certificates stay empty.
      if (!made) ADD_FAILURE() << made.error().message;
      else p.certs = std::move(made).value();
      return p;
    }();
    return pki;
  }
};

// Members are destroyed in reverse order, so both connections go before the listener. A stream id
// of -1 means not opened yet.
struct Pair {
  std::unique_ptr<Listener> listener;
  std::unique_ptr<Connection> client;
  std::shared_ptr<Connection> server;
  StreamId clientCtrl = -1;
  StreamId serverCtrl = -1;
};

inline ListenOptions DefaultListen() {
  const TestPki& pki = TestPki::Get();
  ListenOptions o;
  o.certPem = pki.certs.serverCertPem;
  o.keyPem = pki.certs.serverKeyPem;
  return o;
}

inline DialOptions DefaultDial() {
  DialOptions o;
  o.caFile = TestPki::Get().caFile;
  o.connectTimeout = 5s;
  return o;
}

// Dials, opens the control stream and has the server accept it after a first line.
inline void Connect(Pair& p, const DialOptions& dial = DefaultDial(), const ListenOptions& listen = DefaultListen()) {
  Expected<std::unique_ptr<Listener>> l = Listener::Create("127.0.0.1:0", listen);
  ASSERT_TRUE(l) << l.error().message;
  p.listener = std::move(l).value();
  Expected<std::unique_ptr<Connection>> c = Dial("localhost:" + std::to_string(p.listener->Port()), dial);
  ASSERT_TRUE(c) << c.error().message;
  p.client = std::move(c).value();
  Expected<StreamId> ctrl = p.client->OpenBidiStream(In(5s));
  ASSERT_TRUE(ctrl) << ctrl.error().message;
  p.clientCtrl = *ctrl;
  // Opening a QUIC stream sends nothing by itself; the server learns of it from the first bytes,
  // so this write must come before AcceptBidiStream.
  ASSERT_FALSE(p.client->Write(p.clientCtrl, "hello\n", false));
  Expected<std::shared_ptr<Connection>> s = p.listener->Accept(In(5s));
  ASSERT_TRUE(s) << s.error().message;
  p.server = std::move(s).value();
  Expected<StreamId> sctrl = p.server->AcceptBidiStream(In(5s));
  ASSERT_TRUE(sctrl) << sctrl.error().message;
  p.serverCtrl = *sctrl;
  // Consuming the greeting leaves the control stream empty for the test.
  Expected<std::string> hello = p.server->ReadLine(p.serverCtrl);
  ASSERT_TRUE(hello) << hello.error().message;
  ASSERT_EQ(*hello, "hello");
}

}  // namespace vantrel::net::testing
