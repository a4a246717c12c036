#pragma once
// The card editor: the modal dialog in which the operator sets up one card (name, remarks,
// audio file, picture, and how the card is fired). It never writes to the card wall: every
// change of a control is copied at once into the scratch card Cards.CardTmp, and the caller
// copies that onto the wall when the dialog ends with OK.
#include "cards/TCard.h"

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <cstdint>

class CardSet;
class FileNameEdit;
class Levelling;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class UserDialogs;

class TfmCard : public QDialog {
  Q_OBJECT
 public:
  // The dialog reads the current card of the set and writes the set's Cards.CardTmp; its
  // browse buttons ask for files through dialogs.
  TfmCard(CardSet& set, UserDialogs& dialogs, QWidget* parent = nullptr);

  // Fill the dialog and Cards.CardTmp: the defaults of a new card, or the current card of the
  // wall (nothing at all when there is none). The caller calls exactly one of them.
  void Card_NewParams();
  void Card_GetParams();

  // Offers a received MIDI data byte to the learn mode: taken as the note when "Ecouter
  // note..." is ticked, which ends the learning.
  void CheckTrigEventMidiInLearn(std::uint8_t iNote);

  // Rebuilds the card's trigger summary and shows it beside "Modes de déclenchement".
  void RefreshTrigEventType(TCard& Card);

  // Shows the audio file's loudness under its field, once measured (null: nothing shown).
  void setLevelling(Levelling* levelling);

  // Limits the channel and the note to their ranges before the caller reads them.
  void accept() override;

  QLineEdit* edName() const { return m_edName; }
  QLineEdit* edRem1() const { return m_edRem1; }
  QLineEdit* edRem2() const { return m_edRem2; }
  FileNameEdit* edAudioFileName() const { return m_edAudioFileName; }
  FileNameEdit* edLogoFileName() const { return m_edLogoFileName; }
  QLabel* imgLogo() const { return m_imgLogo; }
  QLabel* lblAudioFileNotFound() const { return m_lblAudioFileNotFound; }
  QLabel* lblLogoFileNotFound() const { return m_lblLogoFileNotFound; }
  QLabel* lblAudioLoudness() const { return m_lblAudioLoudness; }
  QLabel* lblTrigEventType() const { return m_lblTrigEventType; }
  QTabWidget* AdvPageControl1() const { return m_AdvPageControl1; }
  QCheckBox* cbTrigEventClick() const { return m_cbTrigEventClick; }
  QCheckBox* cbTrigEventDblClickNeeded() const { return m_cbTrigEventDblClickNeeded; }
  QCheckBox* cbTrigEventMidiIn() const { return m_cbTrigEventMidiIn; }
  QSpinBox* seTrigEventMidiInChannel() const { return m_seTrigEventMidiInChannel; }
  QSpinBox* seTrigEventMidiInNote() const { return m_seTrigEventMidiInNote; }
  QLabel* lblMidiInNoteDetails() const { return m_lblMidiInNoteDetails; }
  QCheckBox* cbTrigEventMidiInLearn() const { return m_cbTrigEventMidiInLearn; }
  QCheckBox* cbTrigEventKeyboard() const { return m_cbTrigEventKeyboard; }
  QComboBox* lstTrigEventKeyboardShortcut() const { return m_lstTrigEventKeyboardShortcut; }
  QCheckBox* cbTrigEventComIn() const { return m_cbTrigEventComIn; }
  QPushButton* btnOK() const { return m_btnOK; }
  QPushButton* btnCancel() const { return m_btnCancel; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // Building the form (frmCardLayout.cpp).
  void buildMainParams();
  void buildFileFields();
  void buildTrigPages();
  void buildButtons();
  void setKeyboardOrder();
  void connectHandlers();

  void FormCreate();
  void FormDeactivate();
  void CallHandlersAfterFilling();

  // Change handlers. The guarded ones do nothing while bFilling is set.
  void edNameChange();
  void edRem1Change();
  void edRem2Change();
  void edAudioFileNameChange();
  void edAudioFileNameDialogExit();
  void edLogoFileNameChange();
  void edLogoFileNameDialogExit();
  void cbTrigEventClickClick();
  void cbTrigEventDblClickNeededClick();
  void cbTrigEventMidiInClick();
  void cbTrigEventMidiInLearnClick();
  void seTrigEventMidiInChannelChange();
  void seTrigEventMidiInNoteChange();
  void cbTrigEventKeyboardClick();
  void lstTrigEventKeyboardShortcutChange();
  void cbTrigEventComInClick();

  void ShowFileNotFound(QLabel* label, const QString& fileName);
  void ShowAudioLoudness();
  QString FoundFile(const QString& fileName) const;
  bool NamesExistingFile(const QString& fileName) const;
  void LoadPreview(const QString& fileName);
  void ClearPreview();
  TCard& CardTmp();

  CardSet& m_set;
  UserDialogs& m_dialogs;
  // True only while Card_NewParams or Card_GetParams put values into the controls: setting a
  // control from code raises the same change signal as a user edit.
  bool bFilling = false;
  // Name and date of the file the preview shows: filling the dialog asks for the same picture
  // several times, and a large JPEG is worth decoding once.
  QString m_previewKey;

  QLineEdit* m_edName = nullptr;
  QLineEdit* m_edRem1 = nullptr;
  QLineEdit* m_edRem2 = nullptr;
  QLabel* m_imgLogo = nullptr;
  QLabel* m_lblAudioFileNotFound = nullptr;
  FileNameEdit* m_edAudioFileName = nullptr;
  QLabel* m_lblAudioLoudness = nullptr;
  Levelling* m_levelling = nullptr;
  QLabel* m_lblLogoFileNotFound = nullptr;
  FileNameEdit* m_edLogoFileName = nullptr;
  QLabel* m_lblTrigEventType = nullptr;
  QTabWidget* m_AdvPageControl1 = nullptr;
  QCheckBox* m_cbTrigEventClick = nullptr;
  QCheckBox* m_cbTrigEventDblClickNeeded = nullptr;
  QCheckBox* m_cbTrigEventMidiIn = nullptr;
  QSpinBox* m_seTrigEventMidiInChannel = nullptr;
  QSpinBox* m_seTrigEventMidiInNote = nullptr;
  QLabel* m_lblMidiInNoteDetails = nullptr;
  QCheckBox* m_cbTrigEventMidiInLearn = nullptr;
  QCheckBox* m_cbTrigEventKeyboard = nullptr;
  QComboBox* m_lstTrigEventKeyboardShortcut = nullptr;
  QCheckBox* m_cbTrigEventComIn = nullptr;
  QPushButton* m_btnOK = nullptr;
  QPushButton* m_btnCancel = nullptr;
};
