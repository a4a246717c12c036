#pragma once
// What a small indicator or status label of the main window shows: a fill colour, a hint and
// a text. The logic writes it; the window's widget follows the changed() signal. This keeps
// widgets out of the program's logic and lets tests read what the operator would see.
#include <QColor>
#include <QObject>
#include <QString>

class Indicator : public QObject {
  Q_OBJECT
 public:
  explicit Indicator(
      QColor color = QColor(0x80, 0x80, 0x80), QString text = {}, QObject* parent = nullptr)
      : QObject(parent), m_color(color), m_text(std::move(text)) { }

  QColor color() const { return m_color; }
  QString hint() const { return m_hint; }
  QString text() const { return m_text; }

  void setColor(const QColor& color) { set(m_color, color); }
  void setHint(const QString& hint) { set(m_hint, hint); }
  void setText(const QString& text) { set(m_text, text); }

 signals:
  void changed();

 private:
  template <class T> void set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    emit changed();
  }

  QColor m_color;
  QString m_hint;
  QString m_text;
};

namespace indicatorcolors {
inline const QColor kGrey(0x80, 0x80, 0x80);
inline const QColor kLime(0x00, 0xFF, 0x00);
inline const QColor kGreen(0x00, 0x80, 0x00);
inline const QColor kRed(0xFF, 0x00, 0x00);
} // namespace indicatorcolors
