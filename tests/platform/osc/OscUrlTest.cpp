// NSM_URL comes from the environment: only an OSC address over UDP or TCP with a host and a port
// is taken, whatever else is in it.
#include "osc/OscUrl.h"

#include <gtest/gtest.h>

namespace {

TEST(OscUrl, TakesUdpAndTcpAddressesAsManagersWriteThem) {
  const struct {
    QByteArray text;
    OscUrl::Protocol protocol;
    QByteArray host;
    quint16 port;
  } cases[] = {
    { "osc.udp://127.0.0.1:15432/", OscUrl::Protocol::Udp, "127.0.0.1", 15432 },
    { "osc.udp://studio-pc.local:7000/", OscUrl::Protocol::Udp, "studio-pc.local", 7000 },
    { "osc.tcp://localhost:9000", OscUrl::Protocol::Tcp, "localhost", 9000 },
    { "osc.udp://[::1]:15432/", OscUrl::Protocol::Udp, "::1", 15432 },
  };
  for (const auto& c : cases) {
    const auto url = OscUrl::parse(c.text);
    ASSERT_TRUE(url.has_value()) << c.text.constData();
    EXPECT_EQ(url->protocol, c.protocol) << c.text.constData();
    EXPECT_EQ(url->host, c.host) << c.text.constData();
    EXPECT_EQ(url->port, c.port) << c.text.constData();
  }
}

TEST(OscUrl, RefusesEverythingElse) {
  const QByteArray cases[] = {
    "osc.unix:///tmp/x", // liblo crashed on it
    "osc.unix://localhost:12/",
    "",
    "garbage",
    "osc.udp://",
    "osc.udp://host/",
    "osc.udp://:1234/",
    "osc.udp://host:0/",
    "osc.udp://host:65536/",
    "osc.udp://host:123456/",
    "osc.udp://host:12x/",
    "osc.udp://ho st:1234/",
    "osc.udp://host:1234/extra",
    "osc.udp://[::1/",
    "osc.udp://h\xc3\xa9te:1234/", // not ASCII
    "osc.udp://\xff\xfe:1234/", // not UTF-8
    "osc.udp://" + QByteArray(10000, 'a') + ":1234/",
    QByteArray("osc.udp://host\0:1234/", 21),
  };
  for (const QByteArray& text : cases)
    EXPECT_FALSE(OscUrl::parse(text).has_value()) << text.left(60).toHex().constData();
}

} // namespace
