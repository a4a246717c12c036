#pragma once
// The card set's side of the commands "Créer", "Modifier" and "Supprimer": appending a blank
// card, copying the scratch card onto the current card, removing a card, and the whole
// "Supprimer" command (it needs no dialog of its own, only a confirmation box).
#include "cards/CardSet.h"

class UserDialogs;

// Appends a blank card at the end of the wall and makes it current; the set becomes modified
// and the title follows the new count. Gives the new card.
cardwall::Card* Card_New(CardSet& set);

// Copies Cards.CardTmp onto the card (caption and items 1 … 13) and reloads its picture. The
// card is the one the editor opened on, not whichever is current now: a fire by click, key,
// MIDI or OSC while the editor is open changes the current card. A card that is null or no
// longer on the wall takes nothing; otherwise the set is modified, even when nothing differs.
void Card_SetParams(CardSet& set, cardwall::Card* card);

// Removes the card from the wall (later cards move up by one). When it was the current card no
// card is current afterwards; another current card stays current at its new position.
void Card_Delete(CardSet& set, cardwall::Card* card);

// "Supprimer": asks "Supprimer vraiment la cartouche "<name>" ?" and, on Yes, deletes the card
// that was current when the question opened, even if a fire made another card current while
// it was asked. The command enabling is refreshed whatever the answer.
void ActCardDeleteExecute(CardSet& set, UserDialogs& dialogs);
