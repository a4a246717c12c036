/*
 * Builds the compact JSON texts the program sends to the web remote's page and reads the commands
 * the page sends back. Each builder fills one object and passes it through text(). cardsMessage
 * lists the wall in position order, so an entry's index plus one is the position the page fires.
 * parseCommand accepts only a one-key object, either a true "stop" or a whole-number "fire"
 * between 1 and cardCount, and gives a 0-based Command; any other message gives a refusal text and
 * no command.
 */
#include "web/RemoteMessages.h"

#include "base/uRes.h"
#include "cards/CardTemplate.h"
#include "cardwall/CardWall.h"
#include "web/TilePictures.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace remote {

namespace {

QString text(const QJsonObject& object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

QString cardsMessage(const cardwall::CardWall& wall, const QString& fileName) {
  QJsonArray cards;
  for (int position = 0; position < wall.count(); ++position) {
    const cardwall::Card* card = wall.cardAt(position);
    // An empty tag becomes JSON null, so the page can tell a card without a picture from one with
    // a tag.
    const QString picture = TilePictures::tag(wall, position);
    cards.append(QJsonObject {
        { "name", card->caption() },
        { "trigger", card->itemText(ctiTrigEventTypeStr) },
        { "picture", picture.isEmpty() ? QJsonValue() : QJsonValue(picture) },
    });
  }
  // Only the file's name goes to the page, never its folder.
  return text({ { "t", "cards" }, { "file", QFileInfo(fileName).fileName() }, { "cards", cards } });
}

QString stateMessage(const OscControl::State& state) {
  return text({ { "t", "state" }, { "playing", state.playing }, { "position", state.position },
      { "name", state.name }, { "remaining", state.remainingSeconds } });
}

QString outputMessage(bool ok, const QString& text_) {
  return text({ { "t", "output" }, { "ok", ok }, { "text", text_ } });
}

QString errorMessage(const QString& text_) {
  return text({ { "t", "error" }, { "text", text_ } });
}

ParsedCommand parseCommand(const QString& message, int cardCount) {
  ParsedCommand parsed;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    parsed.refusal = uRes::kWebErrMessage;
    return parsed;
  }
  const QJsonObject object = document.object();
  // Only the exact object {"stop":true} stops; {"stop":false} or extra keys fall through to the
  // fire check below and are refused.
  if (object.size() == 1 && object.value("stop") == QJsonValue(true)) {
    parsed.command = Command { Command::Kind::Stop, 0 };
    return parsed;
  }
  const QJsonValue fire = object.value("fire");
  // JSON numbers come out of QJsonValue as doubles, so a whole position is checked for below
  // rather than read as an integer.
  if (object.size() != 1 || !fire.isDouble()) {
    parsed.refusal = uRes::kWebErrMessage;
    return parsed;
  }
  const double asked = fire.toDouble();
  // The range first: a huge number cast to an integer is undefined.
  if (asked < 1 || asked > cardCount || asked != std::trunc(asked)) {
    // The refusal quotes the value as the page sent it: {"fire":2.5} on a wall of 4 cards fills in
    // "2.5" and 4.
    parsed.refusal = uRes::kOscErrPosition.arg(fire.toVariant().toString()).arg(cardCount);
    return parsed;
  }
  // {"fire":3} becomes position 2.
  parsed.command = Command { Command::Kind::Fire, int(asked) - 1 };
  return parsed;
}

} // namespace remote
