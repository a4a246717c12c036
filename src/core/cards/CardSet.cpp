#include "cards/CardSet.h"

#include "base/uRes.h"
#include "cards/CardTemplate.h"
#include "picture/PictureLoader.h"
#include "system/FileNames.h"

#include <QFileInfo>
#include <cstdio>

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
  m_submitTimer.setSingleShot(true);
  m_submitTimer.setInterval(0);
  connect(&m_submitTimer, &QTimer::timeout, this, [this] {
    if (m_pathWatch) m_pathWatch->submit(filePaths.passRequest(storedPaths()));
  });
}

void CardSet::Cards_ResolveInBackground() {
  if (m_pathWatch) return;
  m_pathWatch = new cardpaths::PathWatch(this);
  connect(m_pathWatch, &cardpaths::PathWatch::passDone, this,
      [this](const cardpaths::PathPassResult& result) {
        saySilentFolders(result.silentFolders);
        applyPaths(result.answers);
      });
}

QStringList CardSet::storedPaths() const {
  QStringList stored;
  for (int p = 0; p < lstCards.count(); ++p)
    stored << lstCards.cardAt(p)->itemText(ctiAudioFileName)
           << lstCards.cardAt(p)->itemText(ctiLogoFileName);
  return stored;
}

void CardSet::resolveCardFiles(int position) {
  if (position < 0 || position >= lstCards.count()) return;
  const cardwall::Card* card = lstCards.cardAt(position);
  const QString audio = card->itemText(ctiAudioFileName);
  const QString logo = card->itemText(ctiLogoFileName);
  if (m_pathWatch) {
    // Known names cost nothing: a card edit sets its items one by one.
    if (!filePaths.known(audio) || !filePaths.known(logo)) m_submitTimer.start();
    return;
  }
  filePaths.resolve(audio);
  filePaths.resolve(logo);
}

void CardSet::Cards_ResolvePaths() {
  if (m_pathWatch) {
    m_submitTimer.stop();
    m_pathWatch->submit(filePaths.passRequest(storedPaths()));
    return;
  }
  saySilentFolders(filePaths.resolveAll(storedPaths()));
  for (int p = 0; p < lstCards.count(); ++p) {
    cardwall::Card* card = lstCards.cardAt(p);
    Card_LoadLogo(card, card->itemText(ctiLogoFileName));
  }
  emit filePathsChanged();
}

bool CardSet::Cards_WaitForPaths(int limitMs) {
  if (!m_pathWatch) return true;
  if (m_submitTimer.isActive()) {
    m_submitTimer.stop();
    m_pathWatch->submit(filePaths.passRequest(storedPaths()));
  }
  return m_pathWatch->waitForAnswers(std::chrono::milliseconds(limitMs));
}

int CardSet::watchedFolderCount() const {
  return m_pathWatch ? m_pathWatch->watchedFolderCount() : 0;
}

void CardSet::applyPaths(const QHash<QString, cardpaths::ResolvedPath>& answers) {
  if (!filePaths.setAnswers(answers)) return;
  // A picture follows its file: shown once found, gone once missing.
  for (int p = 0; p < lstCards.count(); ++p) {
    cardwall::Card* card = lstCards.cardAt(p);
    const QString stored = card->itemText(ctiLogoFileName);
    const cardpaths::ResolvedPath* answer = filePaths.known(stored);
    const QString file = answer ? answer->file : QString();
    if (card->itemPictureFile(ctiLogoPicture) == file) continue;
    if (file.isEmpty())
      card->setItemPictureFile(ctiLogoPicture, QString());
    else
      Card_LoadLogo(card, stored);
  }
  emit filePathsChanged();
}

void CardSet::saySilentFolders(const QStringList& folders) {
  for (const QString& folder : folders) {
    if (m_saidSilent.contains(folder)) continue;
    m_saidSilent.insert(folder);
    const QString text = uRes::kFolderSilent.arg(folder);
    std::fprintf(stderr, "jinglerack: %s\n", os::fileNameBytes(text).constData());
    emit folderSilent(text);
  }
}

QString CardSet::Card_SoundFile(const QString& sStoredName) const {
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
    // In the background, only an answer already known: the window's thread never looks for a
    // file (the picture comes with the pass's answer).
    if (m_pathWatch && !filePaths.known(sFileName)) return;
    const QString file
        = m_pathWatch ? filePaths.known(sFileName)->file : filePaths.resolve(sFileName).file;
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
