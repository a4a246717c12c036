#pragma once
// Which Host header a request may carry: one of the addresses the server listens on (every
// interface's for "*"), or "localhost" when the loopback is among them, with the server's
// port. Any other name is refused: a page from another site that has its own name resolve to
// this machine (DNS rebinding) sends that name, and gets nothing.
#include <QByteArray>
#include <QHostAddress>

namespace web {

// listen: the address given to the server (QHostAddress::Any for "*").
bool isAllowedHost(const QByteArray& host, const QHostAddress& listen, quint16 port);

// The same origin as the host: "http://" + host, compared without case.
bool isSameOrigin(const QByteArray& origin, const QByteArray& host);

} // namespace web
