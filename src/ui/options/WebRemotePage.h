#pragma once
// The Options page "Télécommande": the web remote on or off, its port, the address it listens
// on, the address to type on the tablet (key included) and its QR code, and "Nouvelle clé".
// A change takes effect when it is made (the remote reopens) and is kept in the settings.
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class Show;

class WebRemotePage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDefaultPort = 8080;

  explicit WebRemotePage(Show& show, QWidget* parent = nullptr);

  QCheckBox* cbWebEnabled;
  QSpinBox* sbWebPort;
  QLineEdit* edWebListen;
  QLineEdit* edWebAddress;
  QLabel* imgWebQrCode;
  QPushButton* btnWebNewKey;

 private:
  void apply();
  void showAddress();

  Show& m_show;
};
