/*
 * Reads the family, address and port from a sockaddr_storage that a socket call filled in, and
 * turns them into a host-order port or into printable text.
 */
#include "osc/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace os {

// The stored port is in network order; ntohs turns it into a plain number such as 9000.
quint16 portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

// The buffer starts as "?" and keeps that text when inet_ntop writes nothing, as for a family
// other than IPv4 or IPv6.
QString describeHost(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = "?";
  const void* raw = address.ss_family == AF_INET6
      ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr)
      : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr);
  ::inet_ntop(address.ss_family, raw, host, sizeof host);
  return QString::fromLatin1(host);
}

// An IPv6 host is not put in brackets, so its text reads like "::1:9000".
QString describeAddress(const sockaddr_storage& address) {
  return QStringLiteral("%1:%2").arg(describeHost(address)).arg(portOf(address));
}

} // namespace os
