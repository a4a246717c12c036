#pragma once
// A file-name field with a browse button: a line edit, an 18-pixel "..." button at its right,
// and F4 in the field doing the same. Browsing starts at the field's text; a chosen file
// becomes the text (textChanged), and the closing of the browse dialog is reported whether the
// user chose or cancelled (dialogExit).
#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;
class UserDialogs;

class FileNameEdit : public QWidget {
  Q_OBJECT
 public:
  // barFilter in the form "Description|*.a; *.b"; the browse dialog is asked through dialogs.
  FileNameEdit(UserDialogs& dialogs, const QString& barFilter, QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  const QString& filter() const { return m_filter; }
  QLineEdit* lineEdit() const { return m_edit; }
  QToolButton* browseButton() const { return m_button; }

  void browse();

 signals:
  void textChanged(const QString& text);
  void dialogExit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  UserDialogs& m_dialogs;
  QString m_filter;
  QLineEdit* m_edit;
  QToolButton* m_button;
};
