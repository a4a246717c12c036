#pragma once
// The card set of the main window: the wall that stores the cards, the open file's state
// (`Cards`), and the current card the commands "Modifier", "Supprimer" and "Jouer" act on.
#include "cards/TCard.h"
#include "cardwall/CardWall.h"

#include <QObject>
#include <QString>

class AppActions;

class CardSet : public QObject {
  Q_OBJECT
 public:
  explicit CardSet(AppActions& actions, QObject* parent = nullptr);

  cardwall::CardWall lstCards;
  TCards Cards;
  cardwall::Card* CurrentCard = nullptr;
  int CurrentCardIndex = -1;

  void Card_Select(cardwall::Card* card);
  void Card_Unselect();
  void UpdateCardActions();
  // Loads a BMP or JPEG picture into the card's picture item; anything else loads nothing.
  // Never reports a failure: a card without picture is a normal card.
  void Card_LoadLogo(cardwall::Card* Card, const QString& sFileName);
  void Cards_ApplyLogoStretch();

  // The window title for the open file and the number of cards.
  QString TitleText() const;
  static QString TitleText(const QString& fileName, int cardCount);

  AppActions& actions() const { return m_actions; }

 signals:
  // The title must be refreshed (card count or file name changed).
  void titleChanged();

 private:
  void RefreshCardTexts();

  AppActions& m_actions;
};

// Builds the wall's template: the 14 items of a card with their captions, types and looks.
std::vector<cardwall::TemplateItem> CardTemplateItems();
