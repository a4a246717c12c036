#pragma once

#include <QString>
#include <QtGlobal>
#include <sys/socket.h>

// Reading the IPv4 or IPv6 address a socket call filled in, for the sockets that must tell who
// sent a message (the session manager's, the OSC control port's).
namespace os {

// The address's port in host order (0 for a family that has none).
quint16 portOf(const sockaddr_storage& address);
// "127.0.0.1" or "::1".
QString describeHost(const sockaddr_storage& address);
// "127.0.0.1:9000" or "::1:9000", for log lines and replies.
QString describeAddress(const sockaddr_storage& address);

} // namespace os
