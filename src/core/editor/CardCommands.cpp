#include "editor/CardCommands.h"

#include "base/UserDialogs.h"
#include "base/uRes.h"
#include "cards/CardFields.h"

#include <exception>

cardwall::Card* Card_New(CardSet& set) {
  set.Card_Unselect();
  cardwall::Card* card = set.lstCards.append();
  try {
    CardToWall(BlankCard(), *card);
    set.Card_Select(card);
  } catch (const std::exception&) {
    // The blank values are overwritten at once by Card_SetParams; a failed write costs nothing.
  }
  set.Cards.Modified = true;
  emit set.titleChanged();
  return card;
}

void Card_SetParams(CardSet& set, cardwall::Card* card) {
  // A card file read meanwhile (a session manager's "open") took the card away.
  if (!card || set.lstCards.indexOf(card) < 0) return;
  const TCard& tmp = set.Cards.CardTmp;
  try {
    // The editor never hands over a picture: the old one is cleared and reloaded from the name.
    CardToWall(tmp, *card);
    set.Card_LoadLogo(card, tmp.LogoFileName);
  } catch (const std::exception&) {
    // A card that could not take every value is still a card; the set is marked modified below
    // so that what did change is not lost silently at the next close.
  }
  set.Cards.Modified = true;
}

void Card_Delete(CardSet& set, cardwall::Card* card) {
  if (!card) return;
  const int position = set.lstCards.indexOf(card);
  if (position < 0) return; // not (or no longer) on the wall: nothing to remove
  cardwall::Card* current = set.CurrentCard;
  set.lstCards.deleteAt(position);
  if (current == card)
    set.Card_Unselect();
  else if (current)
    set.Card_Select(current); // its position moved up by one
  set.Cards.Modified = true;
  emit set.titleChanged();
}

void ActCardDeleteExecute(CardSet& set, UserDialogs& dialogs) {
  // Held from here: the question is modal, but fires still arrive while it is asked.
  cardwall::Card* card = set.CurrentCard;
  if (!card) return;
  if (dialogs.confirmYesCancel(uRes::kConfirmDelete.arg(card->caption()))) Card_Delete(set, card);
  set.UpdateCardActions();
}
