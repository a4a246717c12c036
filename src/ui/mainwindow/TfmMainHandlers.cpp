// The main window's start-up and close sequences and its handlers: each forwards to the object
// that owns the logic.
#include "cards/CardFile.h"
#include "cards/CardTemplate.h"
#include "mainwindow/HintTimingStyle.h"
#include "mainwindow/TfmMain.h"
#include "options/TfmOptions.h"
#include "settings/WindowGeometry.h"
#include "triggers/ComMidiInModule.h"
#include "wallview/CardWallView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <utility>

// ---- Start-up and close sequences ----

void TfmMain::FormCreate() {
  // Step 1, the failure report, is the show's; a failure below skips the remaining steps and
  // the window still opens.
  guarded([this] {
    RestoreGeometry();
    m_show.LoadSettings();
    HintTimingStyle::install();
    m_show.SetupPlayer();
    m_show.OpenMidiIn(m_midi);
    m_show.OpenMidiOut();
    m_show.OpenOscControl();
    m_show.OpenWebRemote();
    m_show.ResetCurrentCard();
    m_show.LoadDefaultCards();
  });
}

void TfmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FormShow();
}

void TfmMain::FormShow() {
  if (!m_shownOnce) {
    m_shownOnce = true;
    windowHandle()->installEventFilter(this);
    QTimer::singleShot(0, this, [this] {
      for (const QString& message : std::exchange(m_startupFailures, {}))
        AppException(message);
    });
  }
  m_lstCards->setFocus();
}

void TfmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (std::exchange(m_leavingMaximized, false))
    QTimer::singleShot(0, this, [this] { KeepFrameOnScreen(); });
  FormResize();
}

void TfmMain::FormResize() {
  UpdateTitle();
}

void TfmMain::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

bool TfmMain::FormCloseQuery() {
  if (!m_unattendedClose.isEmpty()) {
    // Reports on standard error by itself and never fails the close.
    m_show.SaveUnsavedForRecovery(m_unattendedClose);
  } else {
    bool mayClose = false;
    // "Annuler" at the prompt, or a failed save from it, abandons the close.
    guarded([&] {
      m_show.ConfirmSaveBeforeClose();
      mayClose = true;
    });
    if (!mayClose) return false;
  }
  SaveGeometry();
  return true;
}

void TfmMain::FormClose() {
  m_show.BeginClosing();
  // Closed by a signal, nobody may be there to answer a box: it would hold the close.
  if (!m_unattendedClose.isEmpty())
    m_show.SaveSettingsUnattended(m_unattendedClose);
  else
    guarded([this] { m_show.SaveSettings(); });
}

// Steps filled by the settings, card file, playback and MIDI parts of the program.
namespace {

ScreenLayout currentScreens() {
  ScreenLayout screens;
  QList<QScreen*> all = QGuiApplication::screens();
  // The primary screen first: it wins when two screens are as near to a lost window.
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    all.removeAll(primary);
    all.prepend(primary);
  }
  for (const QScreen* screen : all) {
    screens.screens.push_back(screen->geometry());
    screens.available.push_back(screen->availableGeometry());
  }
  return screens;
}

} // namespace

void TfmMain::RestoreGeometry() {
  // The frame is not known yet (the window manager adds it when the window is first shown):
  // KeepFrameOnScreen measures it then.
  const RestoredGeometry restored = GeometryRestore(
      AppIniFileName(), QRect(frameGeometry().topLeft(), size()), isMaximized(), currentScreens());
  // A place is only given when one was stored: a window the program puts at (0, 0) itself has
  // its title bar above the screen under many window managers. move() places the frame, so the
  // stored place is where the title bar begins.
  resize(restored.bounds.size());
  if (restored.placed) move(restored.bounds.topLeft());
  if (restored.maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TfmMain::KeepFrameOnScreen() {
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
      frame.right() - client.right(), frame.bottom() - client.bottom());
  const QRect bounds(frame.topLeft(), client.size());
  const QRect onScreen = GeometryOnScreen(bounds, margins, currentScreens());
  if (onScreen.size() != bounds.size()) resize(onScreen.size());
  if (onScreen.topLeft() != bounds.topLeft()) move(onScreen.topLeft());
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
  // The first time the window shows, framed by now: its whole frame, status bar included, must
  // lie on the screen.
  if (watched == windowHandle() && event->type() == QEvent::Expose && !m_frameChecked
      && windowHandle()->isExposed()) {
    m_frameChecked = true;
    QTimer::singleShot(0, this, [this] { KeepFrameOnScreen(); });
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  // A window that leaves the maximized state takes back its size, which may have been made
  // before the frame was known. The window manager gives the normal size and then the normal
  // frame (borders that a maximized window has not) in its own time, and Qt learns the frame
  // later still: the frame is checked at the next resize and again once the window manager has
  // had time to settle. Each check leaves a frame that fits alone.
  if ((change->oldState() & Qt::WindowMaximized) && !(windowState() & Qt::WindowMaximized)) {
    m_leavingMaximized = true;
    for (const int ms : { 0, 250, 1000 })
      QTimer::singleShot(ms, this, [this] { KeepFrameOnScreen(); });
  }
}

// A settings file that cannot be written loses the geometry silently: closing must not fail.
void TfmMain::SaveGeometry() {
  // Its write would fail anyway where the probe failed; where the file must not be written
  // (beside an installed copy) it must not even be tried.
  if (!m_show.prefs().UserPrefsWritable) return;
  GeometrySave(AppIniFileName(), QRect(frameGeometry().topLeft(), size()), isMaximized());
}

void TfmMain::closeUnattended(const QString& reason) {
  m_unattendedClose = reason;
  if (!m_shownOnce) {
    QCloseEvent event;
    closeEvent(&event);
    return;
  }
  // A modal dialog holds the close until it ends: it is dismissed as "Annuler" would be, and
  // the close is tried again once its loop has returned.
  if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  close();
  if (isVisible()) QTimer::singleShot(50, this, [this, reason] { closeUnattended(reason); });
}

QString TfmMain::SaveForSession() {
  QString failure;
  RunGuarded([&failure](const QString& message) { failure = message; },
      [this] {
        m_show.SaveForSession();
        SaveGeometry();
      });
  return failure;
}

// ---- Commands ----

void TfmMain::ActCardsLoadExecute() {
  m_show.fileCommands().ActCardsLoadExecute();
}
void TfmMain::ActCardsSaveExecute() {
  m_show.fileCommands().ActCardsSaveExecute();
}
void TfmMain::ActCardsSaveAsExecute() {
  m_show.fileCommands().ActCardsSaveAsExecute();
}
void TfmMain::ActCardAddExecute() {
  m_cardCommands.ActCardAddExecute();
}
void TfmMain::ActCardEditExecute() {
  m_cardCommands.ActCardEditExecute();
}
void TfmMain::ActCardDeleteExecute() {
  m_cardCommands.ActCardDeleteExecute();
}
void TfmMain::ActCardPlayExecute() {
  m_show.ActCardPlayExecute();
}
void TfmMain::ActCardStopExecute() {
  m_show.ActCardStopExecute();
}
void TfmMain::ActAppCloseExecute() {
  close();
}
void TfmMain::ActAppOptionsExecute() {
  TfmOptions::ActAppOptionsExecute(this, m_midi, prefs().UserPrefs.ComMidiInDevName,
      { &prefs().UserPrefs.LoudnessTarget, [this] { m_show.ApplyLoudnessTarget(); } }, &m_show);
}

// ---- Card wall ----

void TfmMain::lstCardsCardClick(cardwall::Card* card) {
  dispatch().lstCardsCardClick(card);
}
void TfmMain::lstCardsCardDblClick(cardwall::Card* card) {
  dispatch().lstCardsCardDblClick(card);
}
void TfmMain::lstCardsCardItemRightClick(int cardIndex, int itemIndex) {
  dispatch().lstCardsCardItemRightClick(cardIndex, itemIndex);
}
void TfmMain::lstCardsKeyDown(
    int key, Qt::KeyboardModifiers shift, bool autoRepeat, quint64 timestamp) {
  dispatch().lstCardsKeyDown(key, shift, autoRepeat, timestamp);
}
