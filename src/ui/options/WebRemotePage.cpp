/*
 * Builds the web remote tab from the Show's stored preferences and applies each edit to the Show
 * at once. apply() turns the enabled box and the port into one port number (0 when off) plus the
 * listen text, and skips the call when nothing changed and the remote is in the matching state.
 * showAddress() then shows the remote's address and its QR code, or the Show's error or an off
 * message with no code.
 */
#include "options/WebRemotePage.h"

#include "base/uRes.h"
#include "show/Show.h"
#include "web/QrCode.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Side of the QR code label in pixels; the code is drawn at the largest whole module size that
// fits in it.
constexpr int kQrSide = 132;

} // namespace

WebRemotePage::WebRemotePage(Show& show, QWidget* parent) : QWidget(parent), m_show(show) {
  setObjectName(QStringLiteral("tbWebRemote"));
  const TUserPrefs& prefs = show.prefs().UserPrefs;
  cbWebEnabled = new QCheckBox(uRes::kOptionsWebEnabled, this);
  cbWebEnabled->setObjectName(QStringLiteral("cbWebEnabled"));
  cbWebEnabled->setGeometry(16, 8, 260, 20);
  cbWebEnabled->setChecked(prefs.WebPort != 0);

  auto* portLabel = new QLabel(uRes::kOptionsWebPort, this);
  portLabel->setGeometry(16, 36, 90, 20);
  sbWebPort = new QSpinBox(this);
  sbWebPort->setObjectName(QStringLiteral("sbWebPort"));
  sbWebPort->setGeometry(110, 34, 80, 22);
  sbWebPort->setRange(1, 65535);
  // A stored port of 0 means off; outside 1..65535 the box starts at kDefaultPort, so ticking the
  // box gives a valid port.
  sbWebPort->setValue(prefs.WebPort > 0 && prefs.WebPort <= 65535 ? prefs.WebPort : kDefaultPort);

  auto* listenLabel = new QLabel(uRes::kOptionsWebListen, this);
  listenLabel->setGeometry(16, 64, 90, 20);
  edWebListen = new QLineEdit(prefs.WebListen, this);
  edWebListen->setObjectName(QStringLiteral("edWebListen"));
  edWebListen->setGeometry(110, 62, 166, 22);
  edWebListen->setToolTip(uRes::kOptionsWebListenHint);
  listenLabel->setToolTip(uRes::kOptionsWebListenHint);

  auto* addressLabel = new QLabel(uRes::kOptionsWebAddress, this);
  addressLabel->setGeometry(16, 92, 260, 16);
  edWebAddress = new QLineEdit(this);
  edWebAddress->setObjectName(QStringLiteral("edWebAddress"));
  edWebAddress->setGeometry(16, 110, 260, 22);
  edWebAddress->setReadOnly(true);

  btnWebNewKey = new QPushButton(uRes::kOptionsWebNewKey, this);
  btnWebNewKey->setObjectName(QStringLiteral("btnWebNewKey"));
  btnWebNewKey->setGeometry(16, 140, 120, 26);
  btnWebNewKey->setToolTip(uRes::kOptionsWebNewKeyHint);

  imgWebQrCode = new QLabel(this);
  imgWebQrCode->setObjectName(QStringLiteral("imgWebQrCode"));
  imgWebQrCode->setGeometry(286, 8, kQrSide, kQrSide);
  imgWebQrCode->setAlignment(Qt::AlignCenter);

  connect(cbWebEnabled, &QCheckBox::toggled, this, &WebRemotePage::apply);
  // The port and listen text apply when editing finishes, not on each keystroke.
  connect(sbWebPort, &QSpinBox::editingFinished, this, &WebRemotePage::apply);
  connect(edWebListen, &QLineEdit::editingFinished, this, &WebRemotePage::apply);
  connect(btnWebNewKey, &QPushButton::clicked, this, [this] {
    m_show.renewWebKey();
    showAddress();
  });
  showAddress();
}

void WebRemotePage::apply() {
  const int port = cbWebEnabled->isChecked() ? sbWebPort->value() : 0;
  const TUserPrefs& prefs = m_show.prefs().UserPrefs;
  // Example: port and listen text unchanged but no remote after a failed start: the condition
  // fails and setWebRemote is called again.
  if (port == prefs.WebPort && edWebListen->text().trimmed() == prefs.WebListen
      && (port == 0 || m_show.webRemote()))
    return;
  m_show.setWebRemote(port, edWebListen->text());
  showAddress();
}

void WebRemotePage::showAddress() {
  const WebRemote* remote = m_show.webRemote();
  btnWebNewKey->setEnabled(remote != nullptr);
  if (!remote) {
    const QString error = m_show.webRemoteError();
    edWebAddress->setText(error.isEmpty() ? uRes::kOptionsWebOff : error);
    // The cursor goes to the start so that a long address or error shows its beginning.
    edWebAddress->setCursorPosition(0);
    imgWebQrCode->clear();
    return;
  }
  const QString address = remote->address();
  edWebAddress->setText(address);
  edWebAddress->setCursorPosition(0);
  // A first image at module size 1 gives the code's width. Example: a width of 33 gives 132 / 33 =
  // 4, so the final image is about 132 pixels wide; a null image falls back on size 1.
  const QImage code = QrCodeImage(address, 1);
  const int moduleSize = code.isNull() ? 1 : std::max(1, kQrSide / code.width());
  imgWebQrCode->setPixmap(QPixmap::fromImage(QrCodeImage(address, moduleSize)));
}
