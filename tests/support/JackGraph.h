#pragma once
// The JACK graph as a third party sees it: jack_lsp run on the server of JACK_DEFAULT_SERVER.
// It holds no client of this process, so it may be asked across a server's stop and start.
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace jackgraph {

// jack_lsp's lines, with or without the connections (listed under their port, indented).
inline QStringList lsp(const QStringList& arguments = {}) {
  QProcess lsp;
  lsp.setStandardErrorFile(QProcess::nullDevice());
  lsp.start(QStringLiteral("jack_lsp"), arguments);
  if (!lsp.waitForFinished(5000)) return {};
  return QString::fromLocal8Bit(lsp.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Full names of the ports of one client ("client:port"), sorted.
inline QStringList portsOf(const QString& client) {
  QStringList ports
      = lsp().filter(QRegularExpression('^' + QRegularExpression::escape(client) + ':'));
  ports.sort();
  return ports;
}

// Names of the clients that own at least one port, sorted, each once.
inline QStringList clients() {
  QStringList names;
  for (const QString& port : lsp())
    names << port.section(':', 0, 0);
  names.removeDuplicates();
  names.sort();
  return names;
}

// The ports connected to `port`, sorted.
inline QStringList connectionsOf(const QString& port) {
  QStringList connected;
  for (const QString& line : lsp({ QStringLiteral("-c"), port }))
    if (line.startsWith(' ')) connected << line.trimmed();
  connected.sort();
  return connected;
}

} // namespace jackgraph
