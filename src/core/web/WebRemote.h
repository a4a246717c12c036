#pragma once
// The web remote: the wall in a tablet's browser. It serves the page and its files from the
// program's resources, the cards' pictures by position, and a WebSocket that tells every page
// what changes (the card list, the card that plays and its time left every 100 ms, the
// output's state) and carries its fires and stops. A fire goes through the same dispatch as an
// OSC fire; the server below checks the key, the Host and the Origin, and bounds every client.
#include "triggers/OscControl.h"
#include "web/TilePictures.h"
#include "web/WebServer.h"

#include <QObject>
#include <QTimer>
#include <functional>

namespace cardwall {
class CardWall;
}

class WebRemote : public QObject {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void(int position)> fire; // 0-based, always on the wall
    std::function<void()> stop;
    std::function<OscControl::State()> state;
    std::function<QString()> outputProblem; // empty while the output plays
    std::function<QString()> cardFile;
  };
  static constexpr int kRemainingIntervalMs = OscControl::kRemainingIntervalMs;
  // Bursts of changes (a card file read, a search that finds many files) leave as one list.
  static constexpr int kCardsSettleMs = 50;

  WebRemote(const cardwall::CardWall& wall, Actions actions, QObject* parent = nullptr);

  // listen: an IPv4 or IPv6 address, or "*" for every interface. False when it cannot.
  bool listen(const QString& listen, quint16 port);
  QString error() const { return m_server.error(); }
  quint16 port() const { return m_server.port(); }
  // A new key ends every client's connection.
  void setKey(const QByteArray& key);

  // The address to type on the tablet, key included ("http://192.168.1.10:8080/?key=…").
  QString address() const;

  // Told by the show.
  void stateChanged();
  void cardsChanged();
  void outputChanged();

  web::WebServer& server() { return m_server; }

 private:
  void page(const web::HttpRequestHead& head, const web::WebServer::Reply& reply);
  void greet(web::WebServer::ClientId client);
  void handle(web::WebServer::ClientId client, const QString& message);
  void publishState();
  QString currentOutputMessage() const;

  const cardwall::CardWall& m_wall;
  Actions m_actions;
  web::WebServer m_server;
  QString m_listen;
  QByteArray m_key;
  TilePictures m_pictures;
  QTimer m_remainingTimer;
  QTimer m_cardsTimer;
};

// The address to type for a server listening on `listen` ("*": this machine's first network
// address), with its port and key.
QString WebRemoteAddress(const QString& listen, quint16 port, const QByteArray& key);
