// The Options page "Télécommande": ticking it opens the remote and shows the address to type
// with its QR code; the port and the address are kept; "Nouvelle clé" gives another key and
// address; unticking closes the remote.
#include "options/WebRemotePage.h"

#include "RawHttpClient.h"
#include "show/Show.h"
#include "web/QrCode.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A free port is found by listening on port 0 and closing again; the page is then given that port.
// Ticking must create the remote and build the address from the listen address, the port and the
// 32-byte key kept in the preferences.
TEST(WebRemotePage, TickOpensTheRemoteAndShowsItsAddressAndQrCode) {
  QTemporaryDir dir;
  ShowSetup setup;
  setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
  setup.audio.backend = AudioOutputOptions::Backend::None;
  Show show(setup);
  show.LoadSettings();
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();

  WebRemotePage page(show);
  EXPECT_FALSE(page.cbWebEnabled->isChecked()) << "off by default";
  EXPECT_EQ(page.edWebListen->text(), QStringLiteral("127.0.0.1"));
  page.sbWebPort->setValue(port);
  page.cbWebEnabled->setChecked(true);
  ASSERT_NE(show.webRemote(), nullptr) << "ticking opens the remote";
  const QString address = page.edWebAddress->text();
  EXPECT_TRUE(address.startsWith(QStringLiteral("http://127.0.0.1:%1/?key=").arg(port)))
      << address.toStdString();
  EXPECT_FALSE(page.imgWebQrCode->pixmap().isNull()) << "the address as a QR code";
  const QByteArray key = show.prefs().UserPrefs.WebKey.toUtf8();
  EXPECT_EQ(key.size(), 32);
  EXPECT_TRUE(address.endsWith(QString::fromLatin1(key)));
  {
    // The client lives only in this block, so its connection is closed before a new key is made.
    RawHttpClient client(port);
    client.send("GET /?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\n\r\n");
    EXPECT_EQ(client.receive().status(), 200) << "the address shown opens the page";
  }

  // A new key replaces the stored one and the address shown.
  QTest::mouseClick(page.btnWebNewKey, Qt::LeftButton);
  EXPECT_NE(show.prefs().UserPrefs.WebKey.toUtf8(), key);
  EXPECT_NE(page.edWebAddress->text(), address) << "the new key shows in the address";

  // A second Show loading the same settings file proves the port and the new key were written, not
  // just held in memory.
  Show again(setup);
  again.LoadSettings();
  EXPECT_EQ(again.prefs().UserPrefs.WebPort, port) << "the choice is kept in the settings";
  EXPECT_EQ(again.prefs().UserPrefs.WebKey, show.prefs().UserPrefs.WebKey);

  // Unticking removes the remote and disables the new-key button.
  page.cbWebEnabled->setChecked(false);
  EXPECT_EQ(show.webRemote(), nullptr) << "unticking closes the remote";
  EXPECT_FALSE(page.btnWebNewKey->isEnabled());
}

// At 3 pixels a module the width is a whole number of modules. Pixel (0,0) lies in the quiet zone,
// and (12,12) is four modules in, the corner of a finder pattern.
TEST(QrCode, EncodesTheAddressAtTheModuleSizeAsked) {
  const QImage code = QrCodeImage(
      QStringLiteral("http://192.168.1.10:8080/?key=0123456789abcdef0123456789abcdef"), 3);
  ASSERT_FALSE(code.isNull());
  EXPECT_EQ(code.width() % 3, 0);
  EXPECT_EQ(code.pixelColor(0, 0), QColor(Qt::white)) << "a quiet zone around the code";
  EXPECT_EQ(code.pixelColor(4 * 3, 4 * 3), QColor(Qt::black)) << "a finder pattern's corner";
}

} // namespace
