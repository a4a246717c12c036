#pragma once
// An OSC address as session managers write it in NSM_URL ("osc.udp://host:port/"), read before
// any library sees it: the text comes from the environment, so anything may be in it.
#include <QByteArray>
#include <optional>

struct OscUrl {
  enum class Protocol { Udp, Tcp };
  Protocol protocol = Protocol::Udp;
  QByteArray host; // a name, an IPv4 address or an IPv6 address without its brackets
  quint16 port = 0;

  // Only "osc.udp://" and "osc.tcp://" with a host and a port from 1 to 65535, an optional
  // final "/", in printable ASCII and at most kMaxLength bytes; nothing otherwise.
  static std::optional<OscUrl> parse(const QByteArray& text);
  static constexpr int kMaxLength = 512;
};
