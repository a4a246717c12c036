#pragma once
// The head of one HTTP/1.1 request (request line and header fields), read from the bytes a
// client has sent so far. Only what a small remote needs is understood, and strictly: the head
// is bounded in bytes and in header count, lines end with CRLF, folded lines and bodies are
// refused. What is refused is said by a status the server answers with before closing.
#include <QByteArray>
#include <QList>
#include <QPair>

namespace web {

struct HttpRequestHead {
  QByteArray method;
  QByteArray path; // the target before '?', percent-decoding not applied
  QByteArray query; // after '?', possibly empty
  QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, values trimmed

  // The value of the first field of this (lower-case) name, or a null array.
  QByteArray header(const QByteArray& name) const;
  int headerCount(const QByteArray& name) const;
  // The value of a query parameter (percent-decoded), or a null array.
  QByteArray queryValue(const QByteArray& name) const;
};

struct HeadParse {
  enum class Status { Incomplete, Complete, Refused };
  Status status = Status::Incomplete;
  int refusal = 0; // the HTTP status to answer with when Refused
  qsizetype length = 0; // bytes the head takes, CRLFCRLF included, when Complete
  HttpRequestHead head;
};

inline constexpr qsizetype kMaxHeadBytes = 8192;
inline constexpr int kMaxHeaderFields = 48;

// buffer: the bytes received so far on a connection, starting at a request.
HeadParse parseHttpHead(const QByteArray& buffer);

} // namespace web
