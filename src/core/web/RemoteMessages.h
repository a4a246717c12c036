#pragma once
// What the web remote's page and the program say to each other over the WebSocket, as JSON
// texts. To the page:
//   {"t":"cards","file":"Cards.dat","cards":[{"name":…,"trigger":…,"picture":"3-1234"|null}]}
//   {"t":"state","playing":true,"position":3,"name":…,"remaining":12.3}   (position 1-based)
//   {"t":"output","ok":false,"text":"Aucune sortie audio : …"}
//   {"t":"error","text":…}
// From the page: {"fire":3} (a position, 1 = the first card) or {"stop":true}.
#include "triggers/OscControl.h"

#include <QString>
#include <optional>

namespace cardwall {
class CardWall;
}

namespace remote {

QString cardsMessage(const cardwall::CardWall& wall, const QString& fileName);
QString stateMessage(const OscControl::State& state);
QString outputMessage(bool ok, const QString& text);
QString errorMessage(const QString& text);

struct Command {
  enum class Kind { Fire, Stop };
  Kind kind = Kind::Stop;
  int position = 0; // 0-based, on the wall, for Fire
};
// The command a page's message asks for, or the reason it is refused (in French).
struct ParsedCommand {
  std::optional<Command> command;
  QString refusal;
};
ParsedCommand parseCommand(const QString& message, int cardCount);

} // namespace remote
