#pragma once
// A web server on the loopback at a free port, with a known key and a page handler that
// answers with the path asked: what every raw-socket test talks to.
#include "web/WebServer.h"

#include <QHostAddress>
#include <gtest/gtest.h>

class WebServerFixture : public ::testing::Test {
 public:
  static inline const QByteArray kKey = "0123456789abcdef0123456789abcdef";

  void SetUp() override {
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0)) << server.error().toStdString();
    server.setKey(kKey);
    server.setPageHandler([this](const web::HttpRequestHead& head, web::WebServer::Reply reply) {
      ++pagesServed;
      web::HttpResponse response;
      response.contentType = "text/plain";
      response.body = "page:" + head.path;
      reply(response);
    });
    server.onMessage
        = [this](web::WebServer::ClientId, const QString& text) { messages.append(text); };
  }

  QByteArray host() const { return "127.0.0.1:" + QByteArray::number(server.port()); }
  QByteArray get(const QByteArray& target, const QByteArray& extra = {}) const {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n";
  }

  web::WebServer server;
  int pagesServed = 0;
  QStringList messages;
};
