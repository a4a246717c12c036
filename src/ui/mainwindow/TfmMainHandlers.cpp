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

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

// ---- Start-up and close sequences ----

void TfmMain::FormCreate() {
  // Step 1, the failure report, is m_failureReport; a failure below skips the remaining steps
  // and the window still opens.
  guarded([this] {
    RestoreGeometry();
    LoadSettings();
    HintTimingStyle::install();
    SetupPlayer();
    OpenMidiIn();
    m_cardSet.CurrentCard = nullptr;
    m_cardSet.CurrentCardIndex = -1;
    m_cardSet.Cards.Modified = false;
    LoadDefaultCards();
  });
}

void TfmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FormShow();
}

void TfmMain::FormShow() {
  m_lstCards->setFocus();
}

void TfmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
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
  bool mayClose = false;
  // "Annuler" at the prompt, or a failed save from it, abandons the close.
  guarded([&] {
    ConfirmSaveBeforeClose();
    mayClose = true;
  });
  if (!mayClose) return false;
  SaveGeometry();
  return true;
}

void TfmMain::FormClose() {
  m_appClosing = true;
  guarded([this] { SaveSettings(); });
}

// Steps filled by the settings, card file, playback and MIDI parts of the program.
void TfmMain::RestoreGeometry() {
  QRect desktop;
  for (const QScreen* screen : QGuiApplication::screens())
    desktop |= screen->geometry();
  const RestoredGeometry restored
      = GeometryRestore(AppIniFileName(), geometry(), isMaximized(), desktop.size());
  setGeometry(restored.bounds);
  if (restored.maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TfmMain::LoadSettings() {
  // A settings file that cannot be written only turns off the save at close.
  m_prefs.UserPrefs_TestWrite(AppIniFileName());
  m_prefs.UserPrefs_LoadFromFile(AppIniFileName(), m_cardSet.Cards);
}

void TfmMain::SetupPlayer() {
  m_playback.SetPlayerTimeFormat();
}

void TfmMain::OpenMidiIn() {
  m_midi.bindWindow(&m_shMidiInState, &m_shMidiInNote, [this] { return m_appClosing; });
  m_midi.bindSettings(&m_prefs.UserPrefs.ComMidiInDevName);
  m_midi.ComMidiIn_Setup(
      [this](TMidiInput& sender) { guarded([&] { m_dispatch.MidiInMidiInput(sender); }); });
  m_midi.ComMidiIn_SelectSavedDevice();
  m_midi.ComMidiIn_Open();
}

void TfmMain::LoadDefaultCards() {
  Cards_LoadFromFile(m_cardSet, DefaultCardsFileName());
}

void TfmMain::ConfirmSaveBeforeClose() {
  m_fileCommands.Cards_ConfirmSave();
}

// A settings file that cannot be written loses the geometry silently: closing must not fail.
void TfmMain::SaveGeometry() {
  GeometrySave(AppIniFileName(), geometry(), isMaximized());
}

void TfmMain::SaveSettings() {
  m_prefs.UserPrefs_SaveToFile(AppIniFileName(), m_cardSet.Cards, m_dialogs);
}

// ---- Commands ----

void TfmMain::ActCardsLoadExecute() {
  m_fileCommands.ActCardsLoadExecute();
}
void TfmMain::ActCardsSaveExecute() {
  m_fileCommands.ActCardsSaveExecute();
}
void TfmMain::ActCardsSaveAsExecute() {
  m_fileCommands.ActCardsSaveAsExecute();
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
  cardwall::Card* card = m_cardSet.CurrentCard;
  m_playback.ActCardPlayExecute(
      card ? card->itemText(ctiAudioFileName) : QString(), card != nullptr);
}
void TfmMain::ActCardStopExecute() {
  m_playback.ActCardStopExecute();
}
void TfmMain::ActAppCloseExecute() {
  close();
}
void TfmMain::ActAppOptionsExecute() {
  TfmOptions::ActAppOptionsExecute(this, m_midi, m_prefs.UserPrefs.ComMidiInDevName);
}

// ---- Card wall ----

void TfmMain::lstCardsCardClick(cardwall::Card* card) {
  m_dispatch.lstCardsCardClick(card);
}
void TfmMain::lstCardsCardDblClick(cardwall::Card* card) {
  m_dispatch.lstCardsCardDblClick(card);
}
void TfmMain::lstCardsCardItemRightClick(int cardIndex, int itemIndex) {
  m_dispatch.lstCardsCardItemRightClick(cardIndex, itemIndex);
}
void TfmMain::lstCardsKeyDown(int key, Qt::KeyboardModifiers shift) {
  m_dispatch.lstCardsKeyDown(key, shift);
}
