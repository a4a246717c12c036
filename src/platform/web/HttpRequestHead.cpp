#include "web/HttpRequestHead.h"

#include <QUrl>

namespace web {

namespace {

bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
      || QByteArrayLiteral("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(const QByteArray& text) {
  if (text.isEmpty()) return false;
  for (char c : text)
    if (!isTokenChar(c)) return false;
  return true;
}

// Visible ASCII and bytes above it (UTF-8 in a value is passed on as it is), spaces and tabs.
bool isFieldValue(const QByteArray& text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7F) return false;
  }
  return true;
}

HeadParse refused(int status) {
  HeadParse parse;
  parse.status = HeadParse::Status::Refused;
  parse.refusal = status;
  return parse;
}

} // namespace

QByteArray HttpRequestHead::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return {};
}

int HttpRequestHead::headerCount(const QByteArray& name) const {
  int count = 0;
  for (const auto& field : headers)
    if (field.first == name) ++count;
  return count;
}

QByteArray HttpRequestHead::queryValue(const QByteArray& name) const {
  for (const QByteArray& pair : query.split('&')) {
    const qsizetype equals = pair.indexOf('=');
    const QByteArray key = equals < 0 ? pair : pair.left(equals);
    if (key == name)
      return QByteArray::fromPercentEncoding(equals < 0 ? QByteArray("") : pair.mid(equals + 1));
  }
  return {};
}

HeadParse parseHttpHead(const QByteArray& buffer) {
  const qsizetype end = buffer.indexOf("\r\n\r\n");
  if (end < 0) {
    // Refused as soon as a limit is passed, without waiting for the rest.
    if (buffer.size() >= kMaxHeadBytes) return refused(431);
    if (buffer.count("\r\n") > kMaxHeaderFields + 1) return refused(431);
    // Another protocol (TLS, say) is refused at its first bytes, not after the idle deadline.
    const qsizetype space = buffer.indexOf(' ');
    const QByteArray method = space < 0 ? buffer.left(16) : buffer.left(space);
    if ((space < 0 && buffer.size() > 16) || (!method.isEmpty() && !isToken(method)))
      return refused(400);
    return {};
  }
  if (end + 4 > kMaxHeadBytes) return refused(431);

  const QList<QByteArray> lines = buffer.left(end).split('\n');
  if (lines.size() - 1 > kMaxHeaderFields) return refused(431);
  HeadParse parse;
  HttpRequestHead& head = parse.head;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    // Every line but the last ends with the CR of its CRLF; a bare LF is refused.
    if (i + 1 < lines.size()) {
      if (!line.endsWith('\r')) return refused(400);
      line.chop(1);
    }
    if (line.contains('\r')) return refused(400);
    if (i == 0) {
      const QList<QByteArray> parts = line.split(' ');
      if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/')
          || (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0"))
        return refused(400);
      head.method = parts[0];
      const qsizetype mark = parts[1].indexOf('?');
      head.path = mark < 0 ? parts[1] : parts[1].left(mark);
      head.query = mark < 0 ? QByteArray() : parts[1].mid(mark + 1);
      if (!isFieldValue(parts[1])) return refused(400);
      continue;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return refused(400); // a folded line starts with a space: no name
    const QByteArray name = line.left(colon).toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (!isToken(name) || !isFieldValue(value)) return refused(400);
    head.headers.append({ name, value });
  }
  // Request smuggling and bodies: this server takes no body at all.
  if (head.headerCount("host") != 1) return refused(400);
  if (!head.header("transfer-encoding").isNull()) return refused(413);
  const QByteArray length = head.header("content-length");
  if (!length.isNull() && length != "0") return refused(413);
  parse.status = HeadParse::Status::Complete;
  parse.length = end + 4;
  return parse;
}

} // namespace web
