#pragma once
// The card set's side of the commands "Créer", "Modifier" and "Supprimer": appending a blank
// card, copying the scratch card onto the current card, removing a card, and the whole
// "Supprimer" command (it needs no dialog of its own, only a confirmation box).
#include "cards/CardSet.h"

class UserDialogs;

// Appends a blank card at the end of the wall and makes it current; the set becomes modified
// and the title follows the new count.
void Card_New(CardSet& set);

// Copies Cards.CardTmp onto the current card (caption and items 1 … 13) and reloads its
// picture. With no current card nothing happens; otherwise the set is modified, even when
// nothing differs.
void Card_SetParams(CardSet& set);

// Removes the card from the wall (later cards move up by one); no card is current afterwards.
void Card_Delete(CardSet& set, cardwall::Card* card);

// "Supprimer": asks "Supprimer vraiment la cartouche "<name>" ?" and deletes the current card
// on Yes. The command enabling is refreshed whatever the answer.
void ActCardDeleteExecute(CardSet& set, UserDialogs& dialogs);
