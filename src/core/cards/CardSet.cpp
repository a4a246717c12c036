#include "cards/CardSet.h"

#include "base/uRes.h"
#include "cards/CardTemplate.h"
#include "picture/PictureLoader.h"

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
  // Hints name the current card: follow a rename of it.
  connect(&lstCards, &cardwall::CardWall::cardChanged, this, [this](int position) {
    if (CurrentCard && position == CurrentCardIndex) RefreshCardTexts();
  });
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
  const QFileInfo info(sFileName);
  if (!info.exists() || !info.isFile()) return;
  try {
    // The wall shows Windows bitmaps and JPEGs, each read by its own decoder only.
    const picture::Format format = picture::formatOf(sFileName);
    if (format != picture::Format::Bmp && format != picture::Format::Jpeg) return;
    // Only the header is read here: the wall decodes the pixels off this thread, at the size
    // it shows them. A file refused by its header (not of its format, too large) shows
    // nothing; one damaged further in shows nothing once its decoding fails.
    if (!picture::readHeader(sFileName, format).isValid()) return;
    Card->setItemPictureFile(ctiLogoPicture, sFileName);
    Card->setItemText(ctiLogoFileName, sFileName);
  } catch (const std::exception&) {
    // A picture that cannot be shown is not worth a message in front of an audience.
  }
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
