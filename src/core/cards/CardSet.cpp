#include "cards/CardSet.h"

#include "base/uRes.h"
#include "cards/CardTemplate.h"
#include "picture/PictureLoader.h"

#include <QDir>
#include <QFileInfo>

using cardwall::ItemType;
using cardwall::TemplateItem;

std::vector<TemplateItem> CardTemplateItems() {
  struct Row {
    ItemType type;
    bool visible, readOnly, showCaption, alignRight;
  };
  static const Row rows[kCardItemCount] = {
    { ItemType::Text, false, false, true, false }, // ctiCardName
    { ItemType::Text, false, false, true, false }, // ctiRem1
    { ItemType::Text, false, false, true, false }, // ctiRem2
    { ItemType::Text, true, true, false, false }, // ctiAudioFileName
    { ItemType::Text, false, true, true, true }, // ctiLogoFileName
    { ItemType::Picture, true, false, false, false }, // ctiLogoPicture
    { ItemType::Boolean, false, false, true, false }, // ctiTrigEventKeyboard
    { ItemType::Text, false, false, true, false }, // ctiTrigEventKeyboardShortcut
    { ItemType::Boolean, false, false, true, false }, // ctiTrigEventClick
    { ItemType::Boolean, false, false, true, false }, // ctiTrigEventDblClickNeeded
    { ItemType::Text, false, false, true, false }, // ctiTrigEventMidiIn
    { ItemType::Integer, false, false, true, false }, // ctiTrigEventMidiChannel
    { ItemType::Integer, false, false, true, false }, // ctiTrigEventMidiNote
    { ItemType::Text, true, true, true, false }, // ctiTrigEventTypeStr
  };
  std::vector<TemplateItem> items;
  for (int i = 0; i < kCardItemCount; ++i) {
    TemplateItem item;
    item.caption = uRes::kItemCaptions[i];
    item.type = rows[i].type;
    item.visible = rows[i].visible;
    item.readOnly = rows[i].readOnly;
    item.showCaption = rows[i].showCaption;
    item.alignRight = rows[i].alignRight;
    // Until the first card file is read, pictures fill their box keeping their proportions.
    item.sizing = cardwall::PictureSizing::StretchKeepRatio;
    items.push_back(item);
  }
  return items;
}

CardSet::CardSet(QObject* parent) : QObject(parent) {
  lstCards.setTemplate(CardTemplateItems());
  // Connected first: a changed card's files are resolved before anyone prepares or plays them.
  connect(&lstCards, &cardwall::CardWall::cardChanged, this, &CardSet::resolveCardFiles);
  // Hints name the current card: follow a rename of it.
  connect(&lstCards, &cardwall::CardWall::cardChanged, this, [this](int position) {
    if (CurrentCard && position == CurrentCardIndex) RefreshCardTexts();
  });
  // A copy into a watched folder changes it many times: look once it has settled.
  m_retryTimer.setSingleShot(true);
  m_retryTimer.setInterval(300);
  connect(&m_retryTimer, &QTimer::timeout, this, &CardSet::retryMissingFiles);
  connect(&m_folderWatcher, &QFileSystemWatcher::directoryChanged, &m_retryTimer,
      qOverload<>(&QTimer::start));
}

void CardSet::resolveCardFiles(int position) {
  if (position < 0 || position >= lstCards.count()) return;
  const cardwall::Card* card = lstCards.cardAt(position);
  // Known names cost a lookup: a card edit sets its items one by one.
  const bool audioMissing = filePaths.resolve(card->itemText(ctiAudioFileName)).missing();
  const bool logoMissing = filePaths.resolve(card->itemText(ctiLogoFileName)).missing();
  if (audioMissing || logoMissing) Cards_WatchForMissingFiles();
}

void CardSet::Cards_ResolvePaths() {
  QStringList stored;
  for (int p = 0; p < lstCards.count(); ++p)
    stored << lstCards.cardAt(p)->itemText(ctiAudioFileName)
           << lstCards.cardAt(p)->itemText(ctiLogoFileName);
  filePaths.resolveAll(stored);
  for (int p = 0; p < lstCards.count(); ++p) {
    cardwall::Card* card = lstCards.cardAt(p);
    Card_LoadLogo(card, card->itemText(ctiLogoFileName));
  }
  Cards_WatchForMissingFiles();
  emit filePathsChanged();
}

void CardSet::Cards_WatchForMissingFiles() {
  if (!m_folderWatcher.directories().isEmpty())
    m_folderWatcher.removePaths(m_folderWatcher.directories());
  if (filePaths.missingPaths().isEmpty()) return;
  // Where a missing file is looked for: the card file's folder, the search folders, and the
  // folders right under them (a "Sons" folder copied in). A few hundred watches at most.
  QStringList folders;
  QStringList bases = filePaths.searchFolders();
  if (!filePaths.cardFileFolder().isEmpty()) bases.prepend(filePaths.cardFileFolder());
  for (const QString& base : bases) {
    if (cardpaths::entryKind(base) != cardpaths::EntryKind::Folder) continue;
    folders << base;
    const QDir dir(base);
    const QStringList subfolders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (qsizetype i = 0; i < subfolders.size() && i < 64; ++i)
      folders << dir.filePath(subfolders[i]);
  }
  if (!folders.isEmpty()) m_folderWatcher.addPaths(folders);
}

void CardSet::retryMissingFiles() {
  if (!filePaths.retryMissing()) {
    Cards_WatchForMissingFiles(); // new subfolders may have come
    return;
  }
  for (int p = 0; p < lstCards.count(); ++p) {
    cardwall::Card* card = lstCards.cardAt(p);
    if (!card->hasItemPicture(ctiLogoPicture)) Card_LoadLogo(card, card->itemText(ctiLogoFileName));
  }
  Cards_WatchForMissingFiles();
  emit filePathsChanged();
}

QString CardSet::Card_SoundFile(const QString& sStoredName) {
  if (filePaths.isMissing(sStoredName) && filePaths.retryMissing(sStoredName))
    emit filePathsChanged();
  return filePaths.fileToOpen(sStoredName);
}

bool CardSet::Card_SoundMissing(const cardwall::Card& card) const {
  return filePaths.isMissing(card.itemText(ctiAudioFileName));
}

void CardSet::Card_Unselect() {
  lstCards.clearSelection();
  CurrentCard = nullptr;
  CurrentCardIndex = -1;
  RefreshCardTexts();
}

void CardSet::Card_Select(cardwall::Card* card) {
  Card_Unselect();
  CurrentCard = card;
  CurrentCardIndex = lstCards.indexOf(card);
  lstCards.markSelected(CurrentCardIndex);
  RefreshCardTexts();
  UpdateCardActions();
}

void CardSet::RefreshCardTexts() {
  emit currentCardChanged();
}

void CardSet::UpdateCardActions() {
  emit cardActionsUpdated(CurrentCard != nullptr);
}

void CardSet::Card_LoadLogo(cardwall::Card* Card, const QString& sFileName) {
  if (!Card || sFileName.isEmpty()) return;
  try {
    const QString file = filePaths.resolve(sFileName).file;
    if (file.isEmpty()) return;
    // The wall shows Windows bitmaps and JPEGs, each read by its own decoder only.
    const picture::Format format = picture::formatOf(file);
    if (format != picture::Format::Bmp && format != picture::Format::Jpeg) return;
    // Only the header is read here: the wall decodes the pixels off this thread, at the size
    // it shows them. A file refused by its header (not of its format, too large) shows
    // nothing; one damaged further in shows nothing once its decoding fails.
    if (!picture::readHeader(file, format).isValid()) return;
    Card->setItemPictureFile(ctiLogoPicture, file);
    Card->setItemText(ctiLogoFileName, sFileName);
  } catch (const std::exception&) {
    // A picture that cannot be shown is not worth a message in front of an audience.
  }
}

bool CardSet::Card_LogoShows(const QString& sFileName) {
  const picture::Format format = picture::formatOf(sFileName);
  if (format != picture::Format::Bmp && format != picture::Format::Jpeg) return false;
  if (!picture::readHeader(sFileName, format).isValid()) return false;
  // The wall's decoder, asked for a card-sized picture: a file cut short fails here as it
  // fails on the wall.
  return !picture::loadPicture(sFileName, format, { picture::Fit::KeepRatio, QSize(160, 120) })
              .isNull();
}

void CardSet::Cards_ApplyLogoStretch() {
  try {
    for (int i = 0; i < lstCards.templateItemCount(); ++i)
      lstCards.setPictureSizing(i,
          Cards.LogoStretch ? cardwall::PictureSizing::Stretch : cardwall::PictureSizing::Natural);
  } catch (const std::exception&) { }
}

QString CardSet::TitleText(const QString& fileName, int cardCount) {
  QString countText;
  if (cardCount == 0)
    countText = uRes::kNoCard;
  else if (cardCount == 1)
    countText = uRes::kOneCard;
  else
    countText = QString::number(cardCount) + uRes::kCardsSuffix;
  const QString name = fileName.isEmpty() ? QString() : QFileInfo(fileName).fileName();
  return uRes::kTitleFormat.arg(name, countText);
}

QString CardSet::TitleText() const {
  return TitleText(Cards.FileName, lstCards.count());
}
