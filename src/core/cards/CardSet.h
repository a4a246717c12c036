#pragma once
// The card set of the main window: the wall that stores the cards, the open file's state
// (`Cards`), and the current card the commands "Modifier", "Supprimer" and "Jouer" act on.
#include "cards/TCard.h"
#include "cardwall/CardWall.h"

#include <QObject>
#include <QString>

class CardSet : public QObject {
  Q_OBJECT
 public:
  explicit CardSet(QObject* parent = nullptr);

  cardwall::CardWall lstCards;
  TCards Cards;
  cardwall::Card* CurrentCard = nullptr;
  int CurrentCardIndex = -1;

  void Card_Select(cardwall::Card* card);
  void Card_Unselect();
  void UpdateCardActions();
  // Gives the card's picture item a BMP or JPEG file whose header reads; anything else loads
  // nothing. The pixels are decoded later, at the size shown. Never reports a failure: a card
  // without picture is a normal card.
  void Card_LoadLogo(cardwall::Card* Card, const QString& sFileName);
  void Cards_ApplyLogoStretch();

  // The window title for the open file and the number of cards.
  QString TitleText() const;
  static QString TitleText(const QString& fileName, int cardCount);

 signals:
  // The title must be refreshed (card count or file name changed).
  void titleChanged();
  // The current card changed, or was renamed: the commands' hints and pop-up captions follow.
  void currentCardChanged();
  // UpdateCardActions: "Modifier", "Supprimer" and "Jouer" are enabled exactly when a card is
  // current.
  void cardActionsUpdated(bool hasCurrentCard);

 private:
  void RefreshCardTexts();
};

// Builds the wall's template: the 14 items of a card with their captions, types and looks.
std::vector<cardwall::TemplateItem> CardTemplateItems();
