#pragma once
// The card set of the main window: the wall that stores the cards, the open file's state
// (`Cards`), and the current card the commands "Modifier", "Supprimer" and "Jouer" act on.
#include "cards/CardFilePaths.h"
#include "cards/PathWatch.h"
#include "cards/TCard.h"
#include "cardwall/CardWall.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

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
  // sFileName is the stored name: the picture comes from the file it resolves to, and the
  // card keeps the stored name.
  void Card_LoadLogo(cardwall::Card* Card, const QString& sFileName);
  // The same decoding as the wall's, done whole now: whether the picture file would show on a
  // card. For the pre-show check; the wall itself never waits for a decode.
  static bool Card_LogoShows(const QString& sFileName);
  void Cards_ApplyLogoStretch();

  // Where the files the cards name are on this machine (stored paths stay as they are).
  cardpaths::CardFilePaths filePaths;
  // The program's window resolves and watches in the background: its thread never looks at a
  // folder, and the answers follow the disk while the show is open. Without it (the pre-show
  // check, tests of the card set alone), every resolution is done at once on the calling
  // thread and nothing is watched.
  void Cards_ResolveInBackground();
  bool resolvesInBackground() const { return m_pathWatch != nullptr; }
  // Resolves every card's sound and picture again (a card file read, a Save As into another
  // folder, other search folders) and reloads the pictures; in the background, the answers
  // come later and filePathsChanged says so.
  void Cards_ResolvePaths();
  // Waits for the background answers to the cards as they are now and applies them (the
  // window never waits; tests and tools may). True at once without a background.
  bool Cards_WaitForPaths(int limitMs = 10000);
  // Folders in the background watch (one inotify watch each).
  int watchedFolderCount() const;
  // The file a stored sound name plays: the known answer, never a look at the disk.
  QString Card_SoundFile(const QString& sStoredName) const;
  // The card names a sound that cannot be found.
  bool Card_SoundMissing(const cardwall::Card& card) const;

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
  // Files that were missing were found (or resolved anew): what is prepared, the note heads
  // and the wall's look follow.
  void filePathsChanged();
  // A card file was read into the wall.
  void cardsRead();
  // A folder to search did not answer in time: said once per folder (the text, in French).
  void folderSilent(const QString& text);

 private:
  void RefreshCardTexts();
  void resolveCardFiles(int position);
  QStringList storedPaths() const;
  void applyPaths(const QHash<QString, cardpaths::ResolvedPath>& answers);
  void saySilentFolders(const QStringList& folders);
  void reloadLogos(const QHash<QString, QString>& filesBefore);

  cardpaths::PathWatch* m_pathWatch = nullptr;
  // A card edit sets its items one by one: one background pass for all of them.
  QTimer m_submitTimer;
  QSet<QString> m_saidSilent;
};

// Builds the wall's template: the 14 items of a card with their captions, types and looks.
std::vector<cardwall::TemplateItem> CardTemplateItems();
