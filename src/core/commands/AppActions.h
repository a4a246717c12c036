#pragma once
// The ten commands of the main window with their captions, hints and images, and the pop-up
// entries that carry captions of their own. Commands are QActions (QtGui), so the program's
// logic can enable them and rename their hints without any widget.
#include <QAction>
#include <QIcon>
#include <QList>
#include <QObject>

class CardSet;
class Playback;
namespace cardwall {
class Card;
}

// The commands' images. They are painted by the interface, which hands them over with
// AppActions::setIcons; without them the commands have no image (tests, tools).
struct CommandIcons {
  QIcon open, save, add, edit, remove, play, quit;
};

class AppActions : public QObject {
  Q_OBJECT
 public:
  explicit AppActions(QObject* parent = nullptr);
  // Commands that follow this card set from the start.
  explicit AppActions(CardSet& cards, QObject* parent = nullptr);

  QAction* ActCardsLoad;
  QAction* ActCardsSave;
  QAction* ActCardsSaveAs;
  QAction* ActCardAdd;
  QAction* ActCardEdit;
  QAction* ActCardDelete;
  QAction* ActCardPlay;
  QAction* ActAppClose;
  QAction* ActAppOptions;
  QAction* ActCardStop;

  // Entries of the card wall's pop-up menu: they run their command and follow its enabling,
  // but keep captions of their own (some name the current card).
  QAction* puMnuCardAdd;
  QAction* puMnuCardEdit;
  QAction* puMnuCardDelete;
  QAction* puMnuCardPlay;
  QAction* Arrter2;

  // Gives the commands and their pop-up entries their images ("Sauver sous..." shares the
  // image of "Sauver"; "Options..." and "Arrêter" have none).
  void setIcons(const CommandIcons& icons);

  // Resets the hints and pop-up captions that name a card to the plain command texts.
  void ResetCardTexts();
  // The hints and pop-up captions name the current card (the plain texts when there is none).
  // missingSound: the stored name of its sound when that cannot be found.
  void NameCurrentCard(const cardwall::Card* card, const QString& missingSound = QString());

  // The commands follow the card set (current card, UpdateCardActions) and the playback
  // ("Jouer" and "Arrêter" while a file plays).
  void follow(CardSet& cards);
  void follow(Playback& playback);

 private:
  QAction* makeAction(const QString& caption, const QString& hint);
  QAction* makeEntry(QAction* command, const QString& caption);
};
