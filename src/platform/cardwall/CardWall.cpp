/*
 * Keeps the cards with their template, selection and editing mark, and reports changes through Qt
 * signals. Each Card's three parallel vectors are sized from the template when append creates the
 * card, so the template is fixed once a card exists. Card setters store the value and call the
 * wall's cardWasChanged, which emits cardChanged with the card's position. Between beginUpdate and
 * the outermost endUpdate, changes to cards and to the set only raise a flag, and one changed plus
 * one selectionChanged follow at the end. Selection setters emit at once, even inside an update.
 */
#include "cardwall/CardWall.h"

#include <algorithm>
#include <stdexcept>

namespace cardwall {

Card::Card(CardWall* wall, int itemCount)
    : m_wall(wall), m_values(itemCount), m_pictures(itemCount), m_pictureFiles(itemCount) {
}

void Card::setCaption(const QString& caption) {
  m_caption = caption;
  m_wall->cardWasChanged(this);
}

const QVariant& Card::value(int index) const {
  if (index < 0 || index >= static_cast<int>(m_values.size()))
    throw std::out_of_range("card item index out of range");
  return m_values[index];
}

void Card::store(int index, QVariant value) {
  if (index < 0 || index >= static_cast<int>(m_values.size()))
    throw std::out_of_range("card item index out of range");
  m_values[index] = std::move(value);
  m_wall->cardWasChanged(this);
}

QString Card::itemText(int index) const {
  return value(index).toString();
}

bool Card::itemBool(int index) const {
  const QVariant& v = value(index);
  // Text is read as a number first, then as the word true: "  0 " gives false, "TRUE" gives true,
  // and "yes" gives false.
  if (v.typeId() == QMetaType::QString) {
    bool ok = false;
    const int asInt = v.toString().trimmed().toInt(&ok);
    return ok ? asInt != 0 : v.toString().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
  }
  return v.toBool();
}

int Card::itemInt(int index) const {
  const QVariant& v = value(index);
  // Text is trimmed before parsing; text that is not a number gives 0.
  if (v.typeId() == QMetaType::QString) return v.toString().trimmed().toInt();
  return v.toInt();
}

void Card::setItemText(int index, const QString& value) {
  store(index, value);
}
void Card::setItemBool(int index, bool value) {
  store(index, value);
}
void Card::setItemInt(int index, int value) {
  store(index, value);
}

const QImage& Card::itemPicture(int index) const {
  // All three vectors share the item count, so the check on the values covers the pictures as
  // well.
  value(index); // range check
  return m_pictures[index];
}

void Card::setItemPicture(int index, const QImage* picture) {
  value(index);
  // A stored picture and a picture file exclude each other: setting one clears the other.
  m_pictures[index] = picture ? *picture : QImage();
  m_pictureFiles[index].clear();
  m_wall->cardWasChanged(this);
}

void Card::setItemPictureFile(int index, const QString& fileName) {
  value(index);
  m_pictures[index] = QImage();
  m_pictureFiles[index] = fileName;
  m_wall->cardWasChanged(this);
}

const QString& Card::itemPictureFile(int index) const {
  value(index);
  return m_pictureFiles[index];
}

bool Card::hasItemPicture(int index) const {
  value(index);
  return !m_pictures[index].isNull() || !m_pictureFiles[index].isEmpty();
}

CardWall::CardWall(QObject* parent) : QObject(parent) {
}
CardWall::~CardWall() = default;

void CardWall::setTemplate(std::vector<TemplateItem> items) {
  // Cards already made hold the old item count, so a new template would not fit them.
  if (!m_cards.empty()) throw std::logic_error("the template is set before the first card");
  m_template = std::move(items);
  emit changed();
}

const TemplateItem& CardWall::templateItem(int index) const {
  if (index < 0 || index >= templateItemCount())
    throw std::out_of_range("template item index out of range");
  return m_template[index];
}

void CardWall::setPictureSizing(int index, PictureSizing sizing) {
  if (index < 0 || index >= templateItemCount())
    throw std::out_of_range("template item index out of range");
  if (m_template[index].sizing == sizing) return;
  m_template[index].sizing = sizing;
  if (m_updateDepth > 0)
    m_changedWhileUpdating = true;
  else
    emit changed();
}

void CardWall::clear() {
  m_cards.clear();
  m_selected = -1;
  m_editing = -1;
  if (m_updateDepth > 0) {
    m_changedWhileUpdating = true;
    return;
  }
  emit changed();
  emit selectionChanged();
}

Card* CardWall::append() {
  m_cards.push_back(std::unique_ptr<Card>(new Card(this, templateItemCount())));
  if (m_updateDepth > 0)
    m_changedWhileUpdating = true;
  else
    emit changed();
  return m_cards.back().get();
}

void CardWall::checkPosition(int position) const {
  if (position < 0 || position >= count()) throw std::out_of_range("card position out of range");
}

void CardWall::deleteAt(int position) {
  checkPosition(position);
  m_cards.erase(m_cards.begin() + position);
  // Taken before the indices shift: a selection at or after the removed card moves or ends. E.g.
  // selected 3, delete 1: the selection becomes 2 and selectionChanged is sent; selected 0, delete
  // 2: no signal.
  const bool selectionMoved = m_selected >= position;
  if (m_selected == position)
    m_selected = -1;
  else if (m_selected > position)
    --m_selected;
  // The editing mark follows the same shift, but its move alone sends no selectionChanged.
  if (m_editing == position)
    m_editing = -1;
  else if (m_editing > position)
    --m_editing;
  // Inside an update, the selection change is folded into the single pair of signals that
  // endUpdate sends.
  if (m_updateDepth > 0) {
    m_changedWhileUpdating = true;
    return;
  }
  emit changed();
  if (selectionMoved) emit selectionChanged();
}

Card* CardWall::cardAt(int position) const {
  checkPosition(position);
  return m_cards[position].get();
}

int CardWall::indexOf(const Card* card) const {
  const auto it = std::find_if(m_cards.begin(), m_cards.end(),
      [card](const std::unique_ptr<Card>& c) { return c.get() == card; });
  return it == m_cards.end() ? -1 : static_cast<int>(it - m_cards.begin());
}

void CardWall::clearSelection() {
  if (m_selected == -1) return;
  m_selected = -1;
  emit selectionChanged();
}

void CardWall::markSelected(int position) {
  if (position < 0 || position >= count() || position == m_selected) return;
  m_selected = position;
  emit selectionChanged();
}

void CardWall::selectOnly(int position) {
  // A position outside the wall clears the selection, where markSelected would ignore it.
  const int next = (position >= 0 && position < count()) ? position : -1;
  if (next == m_selected) return;
  m_selected = next;
  emit selectionChanged();
}

Card* CardWall::selectedCard() const {
  // Relies on clear and deleteAt keeping m_selected within the wall or at -1.
  return m_selected >= 0 ? m_cards[m_selected].get() : nullptr;
}

void CardWall::setEditingIndex(int position) {
  const int next = (position >= 0 && position < count()) ? position : -1;
  if (next == m_editing) return;
  m_editing = next;
  emit selectionChanged();
}

void CardWall::beginUpdate() {
  ++m_updateDepth;
}

void CardWall::endUpdate() {
  // An endUpdate without a beginUpdate is ignored; nested pairs emit only when the outermost one
  // ends.
  if (m_updateDepth == 0 || --m_updateDepth > 0) return;
  if (m_changedWhileUpdating) {
    m_changedWhileUpdating = false;
    emit changed();
    emit selectionChanged();
  }
}

void CardWall::cardWasChanged(const Card* card) {
  if (m_updateDepth > 0) {
    m_changedWhileUpdating = true;
    return;
  }
  // The position is found by a linear search over the cards.
  emit cardChanged(indexOf(card));
}

} // namespace cardwall
