/*
 * Splits NSM_URL text by hand, byte by byte, into protocol, host and port, with no resolver
 * involved. It returns nothing for any text outside the shapes it accepts.
 */
#include "osc/OscUrl.h"

namespace {

// A ':' is not allowed here, so an IPv6 address without brackets is refused.
bool isHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
      || c == '-' || c == '_';
}

// Used only inside brackets: hex digits, ':' and '.', the dot for a trailing IPv4 part such as
// ::ffff:10.0.0.7.
bool isIpv6Char(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':'
      || c == '.';
}

} // namespace

std::optional<OscUrl> OscUrl::parse(const QByteArray& text) {
  if (text.isEmpty() || text.size() > kMaxLength) return std::nullopt;
  OscUrl url;
  QByteArray rest;
  if (text.startsWith("osc.udp://")) {
    url.protocol = Protocol::Udp;
  } else if (text.startsWith("osc.tcp://")) {
    url.protocol = Protocol::Tcp;
  } else {
    return std::nullopt;
  }
  // Both accepted prefixes are 10 bytes long.
  rest = text.mid(10);
  if (rest.endsWith('/')) rest.chop(1);

  qsizetype portStart = -1;
  if (rest.startsWith('[')) {
    const qsizetype close = rest.indexOf(']');
    // close < 2 refuses "[]", and the ']' must be followed by ':'. For example, "[::1]:9000" gives
    // host "::1" and a port starting at index 6.
    if (close < 2 || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
    url.host = rest.mid(1, close - 1);
    for (char c : url.host)
      if (!isIpv6Char(c)) return std::nullopt;
    portStart = close + 2;
  } else {
    // The last ':' splits host from port, as in "localhost:15000". colon < 1 refuses an empty
    // host, and also a text with no ':' at all, where lastIndexOf returns -1.
    const qsizetype colon = rest.lastIndexOf(':');
    if (colon < 1) return std::nullopt;
    url.host = rest.left(colon);
    for (char c : url.host)
      if (!isHostNameChar(c)) return std::nullopt;
    portStart = colon + 1;
  }
  const QByteArray port = rest.mid(portStart);
  // At most 5 digits keeps number below 100000, so the int cannot overflow. The range check below
  // then refuses 0 and 65536 to 99999.
  if (port.isEmpty() || port.size() > 5) return std::nullopt;
  int number = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 65535) return std::nullopt;
  url.port = static_cast<quint16>(number);
  return url;
}
