#pragma once
// The card wall's model: an ordered set of cards, each with a caption and the items of a
// shared template, plus the selection. It is the only store of the card set while the program
// runs; the view (CardWallView) paints it and reports mouse and key events.
#include <QImage>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace cardwall {

enum class ItemType { Text, Boolean, Integer, Picture };
enum class PictureSizing { Natural, Stretch, StretchKeepRatio };

struct TemplateItem {
  QString caption;
  ItemType type = ItemType::Text;
  bool visible = true;
  bool readOnly = false;
  bool showCaption = true; // false: the value spans the card's width
  bool alignRight = false;
  PictureSizing sizing = PictureSizing::StretchKeepRatio;
};

class CardWall;

// One card of the wall. Items keep the form they were written in: a Boolean written into a
// text item reads back as that Boolean.
class Card {
 public:
  const QString& caption() const { return m_caption; }
  void setCaption(const QString& caption);

  QString itemText(int index) const;
  bool itemBool(int index) const;
  int itemInt(int index) const;
  void setItemText(int index, const QString& value);
  void setItemBool(int index, bool value);
  void setItemInt(int index, int value);

  // The picture held by an item; a null image when none.
  const QImage& itemPicture(int index) const;
  // Stores a copy of the picture; nullptr or a null image clears it (and a picture file).
  void setItemPicture(int index, const QImage* picture);
  // A picture shown from its file: the view decodes it, off the user-interface thread, at
  // the size it is shown, so the card holds only the name. An empty name clears it (and a
  // stored copy).
  void setItemPictureFile(int index, const QString& fileName);
  const QString& itemPictureFile(int index) const;
  // The item shows a picture: a stored copy or a file.
  bool hasItemPicture(int index) const;

 private:
  friend class CardWall;
  explicit Card(CardWall* wall, int itemCount);
  const QVariant& value(int index) const;
  void store(int index, QVariant value);

  CardWall* m_wall;
  QString m_caption;
  std::vector<QVariant> m_values;
  std::vector<QImage> m_pictures;
  std::vector<QString> m_pictureFiles;
};

class CardWall : public QObject {
  Q_OBJECT
 public:
  explicit CardWall(QObject* parent = nullptr);
  ~CardWall() override;

  // Template
  void setTemplate(std::vector<TemplateItem> items);
  int templateItemCount() const { return static_cast<int>(m_template.size()); }
  const TemplateItem& templateItem(int index) const;
  void setPictureSizing(int index, PictureSizing sizing);

  // Collection; positions count from 0 in the order of the set. Out-of-range positions throw.
  int count() const { return static_cast<int>(m_cards.size()); }
  void clear();
  Card* append();
  void deleteAt(int position);
  Card* cardAt(int position) const;
  int indexOf(const Card* card) const; // -1 when the card is not on the wall

  // Selection: at most one card is selected.
  void clearSelection();
  void markSelected(int position); // a position outside the wall is ignored
  void selectOnly(int position); // outside the wall: no selected card
  Card* selectedCard() const;
  int selectedIndex() const { return m_selected; }

  // The card shown with the "being edited" look, or -1.
  void setEditingIndex(int position);
  int editingIndex() const { return m_editing; }

  // Many changes in a row (loading a file) report one change at the end.
  void beginUpdate();
  void endUpdate();

 signals:
  void changed(); // cards added, removed or cleared; template changed
  void cardChanged(int position); // a caption, item or picture of one card
  void selectionChanged();

 private:
  friend class Card;
  void cardWasChanged(const Card* card);
  void checkPosition(int position) const;

  std::vector<TemplateItem> m_template;
  std::vector<std::unique_ptr<Card>> m_cards;
  int m_selected = -1;
  int m_editing = -1;
  int m_updateDepth = 0;
  bool m_changedWhileUpdating = false;
};

} // namespace cardwall
