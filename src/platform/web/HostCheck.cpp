#include "web/HostCheck.h"

#include <QNetworkInterface>

namespace web {

namespace {

bool isListenedOn(const QHostAddress& address, const QHostAddress& listen) {
  if (listen == QHostAddress::Any || listen == QHostAddress::AnyIPv4
      || listen == QHostAddress::AnyIPv6) {
    for (const QHostAddress& own : QNetworkInterface::allAddresses())
      if (own.isEqual(address, QHostAddress::TolerantConversion)) return true;
    return false;
  }
  return listen.isEqual(address, QHostAddress::TolerantConversion);
}

bool listensOnLoopback(const QHostAddress& listen) {
  return listen.isLoopback() || listen == QHostAddress::Any || listen == QHostAddress::AnyIPv4
      || listen == QHostAddress::AnyIPv6;
}

} // namespace

bool isAllowedHost(const QByteArray& host, const QHostAddress& listen, quint16 port) {
  QByteArray name = host;
  QByteArray portText;
  // A bracketed IPv6 literal: "[::1]:8080" gives name "::1" and port text "8080". Anything after
  // ']' other than ":port" is refused.
  if (name.startsWith('[')) {
    const qsizetype close = name.indexOf(']');
    if (close < 0) return false;
    portText = name.mid(close + 1);
    name = name.mid(1, close - 1);
    if (!portText.isEmpty() && !portText.startsWith(':')) return false;
    portText = portText.mid(1);
  } else {
    // Without brackets the last colon splits off the port, so "::1" becomes name ":" with port "1"
    // and then fails the port check or the address parse.
    const qsizetype colon = name.lastIndexOf(':');
    if (colon >= 0) {
      portText = name.mid(colon + 1);
      name = name.left(colon);
    }
  }
  bool ok = portText.isEmpty();
  const uint givenPort = portText.isEmpty() ? 80 : portText.toUInt(&ok);
  if (!ok || givenPort != port) return false;
  if (name.compare("localhost", Qt::CaseInsensitive) == 0) return listensOnLoopback(listen);
  QHostAddress address;
  // A scope ("fe80::1%eth0") is not part of a Host header that browsers send.
  if (name.contains('%') || !address.setAddress(QString::fromLatin1(name))) return false;
  return isListenedOn(address, listen);
}

bool isSameOrigin(const QByteArray& origin, const QByteArray& host) {
  return !host.isEmpty() && origin.compare("http://" + host, Qt::CaseInsensitive) == 0;
}

} // namespace web
