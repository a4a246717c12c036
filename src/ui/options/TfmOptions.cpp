/*
 * Builds the options dialog at a fixed size: a MIDI tab with the input device list, a serial tab
 * and a player tab for loudness levelling, plus, when a Show is given, MIDI output and feedback
 * lists and a web remote tab. Each choice acts at once through the bound objects: the input list
 * calls ComMidiIn_SelectDevice, the output lists call the Show, and the loudness controls write
 * through OptionsLoudnessBinding. Device lists are refilled under QSignalBlocker when devices
 * change, so refilling never switches a port. Only the loudness setting is put back by reject().
 */
#include "options/TfmOptions.h"

#include "base/uRes.h"
#include "dialogs/AppFonts.h"
#include "options/WebRemotePage.h"
#include "settings/UserPrefsModule.h"
#include "show/Show.h"
#include "triggers/ComMidiInModule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <memory>

TfmOptions::TfmOptions(QWidget* owner, ComMidiInModule& midiIn, QString& comMidiInDevName)
    : QDialog(owner), m_midiIn(midiIn), m_comMidiInDevName(comMidiInDevName) {
  setObjectName(QStringLiteral("fmOptions"));
  setWindowTitle(uRes::kOptionsCaption);
  QFont font = appfonts::sans(11);
  // Tahoma is put first in the family list, and the app's sans families follow for when it is not
  // installed.
  font.setFamilies(QStringList { QStringLiteral("Tahoma") } + font.families());
  setFont(font);
  setFixedSize(465, 282);
  move(0, 0);

  AdvPageControl1 = new QTabWidget(this);
  AdvPageControl1->setObjectName(QStringLiteral("AdvPageControl1"));
  AdvPageControl1->setGeometry(16, 16, 433, 217);
  tbComMidi = new QWidget;
  tbComMidi->setObjectName(QStringLiteral("tbComMidi"));
  tbComSerial = new QWidget;
  tbComSerial->setObjectName(QStringLiteral("tbComSerial"));
  AdvPageControl1->addTab(tbComMidi, uRes::kOptionsTabMidi);
  AdvPageControl1->addTab(tbComSerial, uRes::kOptionsTabSerial);
  AdvPageControl1->setCurrentWidget(tbComMidi);

  edComMidiInDevName = new QComboBox(tbComMidi); // not editable: entries are only chosen
  edComMidiInDevName->setObjectName(QStringLiteral("edComMidiInDevName"));
  edComMidiInDevName->setGeometry(16, 24, 385, 21);
  // Only the operator's choices reach the port: each refill and each selection made in code blocks
  // this signal.
  connect(edComMidiInDevName, &QComboBox::currentIndexChanged, this,
      &TfmOptions::edComMidiInDevNameChange);

  buildPlayerPage();

  btnOK = new QPushButton(uRes::kButtonOK, this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setGeometry(297, 248, 73, 25);
  btnCancel = new QPushButton(uRes::kButtonCancel, this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(376, 248, 73, 25);
  // Neither is the default button: Enter presses nothing.
  for (QPushButton* button : { btnOK, btnCancel }) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  // The connection is tied to this dialog and ends when the dialog is destroyed.
  connect(&m_midiIn, &ComMidiInModule::devicesChanged, this, &TfmOptions::followDevices);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmOptions::ActAppOptionsExecute(QWidget* owner, ComMidiInModule& midiIn,
    QString& comMidiInDevName, OptionsLoudnessBinding loudness, Show* show) {
  // The unique_ptr frees the dialog when the command returns, whatever exec() gives back.
  const auto fmOptions = std::make_unique<TfmOptions>(owner, midiIn, comMidiInDevName);
  fmOptions->Params_Get();
  fmOptions->bindLoudness(std::move(loudness));
  // Without a Show there is neither an output list nor a web remote tab.
  if (show) {
    fmOptions->bindMidiOutput(*show);
    fmOptions->AdvPageControl1->addTab(new WebRemotePage(*show), uRes::kOptionsWebPage);
  }
  fmOptions->exec(); // the result says nothing: choices took effect when made
}

// Clears and refills the list; with no device the single placeholder entry is selected, and false
// tells callers not to look for a name in it.
bool TfmOptions::fillDeviceList() {
  edComMidiInDevName->clear();
  if (m_midiIn.ComMidiInDevNames.isEmpty()) {
    edComMidiInDevName->addItem(uRes::kNoMidiInDevice);
    edComMidiInDevName->setCurrentIndex(0);
    return false;
  }
  edComMidiInDevName->addItems(m_midiIn.ComMidiInDevNames);
  return true;
}

// Finds the first entry equal to name ignoring case; an empty name or no match sets index -1,
// which leaves the combo with nothing selected.
void TfmOptions::selectDeviceNamed(const QString& name) {
  int found = -1;
  for (int i = 0; i < edComMidiInDevName->count() && found < 0; ++i)
    if (!name.isEmpty() && edComMidiInDevName->itemText(i).compare(name, Qt::CaseInsensitive) == 0)
      found = i;
  edComMidiInDevName->setCurrentIndex(found);
}

// The blocker keeps the selection made here from reaching edComMidiInDevNameChange, so opening the
// dialog never switches the port.
void TfmOptions::Params_Get() {
  const QSignalBlocker filling(edComMidiInDevName);
  if (!fillDeviceList()) return;
  if (!m_comMidiInDevName.isEmpty()) {
    selectDeviceNamed(m_comMidiInDevName);
  } else {
    // Example: no stored name and devices A, B: the stored setting becomes A and A is shown,
    // though the port is not switched.
    m_comMidiInDevName = edComMidiInDevName->itemText(0);
    edComMidiInDevName->setCurrentIndex(0);
  }
}

void TfmOptions::followDevices() {
  // The entry shown stays selected by its name while others come and go; a device that went
  // away leaves nothing selected until it comes back. The port is never switched from here.
  const int current = edComMidiInDevName->currentIndex();
  const QString shown = edComMidiInDevName->currentText();
  // Keeps the name shown unless nothing or the placeholder is shown, then falls back on the stored
  // name. Example: B is shown and the list becomes A, C: no entry is selected, and the next
  // refresh looks for the stored name instead.
  const QString keep = current >= 0 && shown != uRes::kNoMidiInDevice ? shown : m_comMidiInDevName;
  const QSignalBlocker filling(edComMidiInDevName);
  // With no device the placeholder stays selected and no name is looked for.
  if (fillDeviceList()) selectDeviceNamed(keep);
}

void TfmOptions::edComMidiInDevNameChange() {
  // An index of -1 comes from an empty selection and switches nothing.
  if (edComMidiInDevName->currentIndex() < 0) return;
  m_midiIn.ComMidiIn_SelectDevice(edComMidiInDevName->currentText());
}

// Other keys keep QDialog's handling; ignoring Escape means the keyboard never reaches reject()
// and its loudness restore.
void TfmOptions::keyPressEvent(QKeyEvent* event) {
  // Escape presses no button either: the dialog has no cancel button.
  if (event->key() == Qt::Key_Escape) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Builds the player tab disabled; it stays so until bindLoudness gets a target, and the target
// combo is enabled only while levelling is checked.
void TfmOptions::buildPlayerPage() {
  tbPlayer = new QWidget;
  tbPlayer->setObjectName(QStringLiteral("tbPlayer"));
  AdvPageControl1->addTab(tbPlayer, uRes::kOptionsTabPlayer);
  cbLevelling = new QCheckBox(uRes::kOptionsLevelling, tbPlayer);
  cbLevelling->setObjectName(QStringLiteral("cbLevelling"));
  cbLevelling->setGeometry(16, 24, 385, 21);
  auto* label = new QLabel(uRes::kOptionsLoudnessTarget, tbPlayer);
  label->setGeometry(36, 56, 120, 21);
  edLoudnessTarget = new QComboBox(tbPlayer);
  edLoudnessTarget->setObjectName(QStringLiteral("edLoudnessTarget"));
  edLoudnessTarget->setGeometry(160, 56, 120, 21);
  // Each target is stored as item data; its label shows the number with the Unicode minus sign in
  // place of the hyphen.
  for (const int target : kLoudnessTargets)
    edLoudnessTarget->addItem(
        uRes::kLoudnessTargetItem.arg(QString::number(target).replace('-', QChar(0x2212))), target);
  // A first choice: the level of most streaming services' loudness normalisation.
  edLoudnessTarget->setCurrentIndex(edLoudnessTarget->findData(-16));
  edLoudnessTarget->setEnabled(false);
  tbPlayer->setEnabled(false); // until a setting is bound
  connect(cbLevelling, &QCheckBox::toggled, this, &TfmOptions::loudnessChange);
  connect(edLoudnessTarget, &QComboBox::currentIndexChanged, this, &TfmOptions::loudnessChange);
}

// Remembers the setting at binding time for reject(), then shows it with both controls' signals
// blocked, so showing it neither writes it back nor calls changed. A target not in the list leaves
// the combo with nothing selected.
void TfmOptions::bindLoudness(OptionsLoudnessBinding loudness) {
  m_loudness = std::move(loudness);
  tbPlayer->setEnabled(m_loudness.target != nullptr);
  if (!m_loudness.target) return;
  const QSignalBlocker checking(cbLevelling);
  const QSignalBlocker choosing(edLoudnessTarget);
  const std::optional<int> target = *m_loudness.target;
  m_loudnessAtOpen = target;
  cbLevelling->setChecked(target.has_value());
  if (target) edLoudnessTarget->setCurrentIndex(edLoudnessTarget->findData(*target));
  edLoudnessTarget->setEnabled(target.has_value());
}

// Restores the setting seen at bind time only when it differs, and calls changed so that the
// restored level takes effect.
void TfmOptions::reject() {
  if (m_loudness.target && *m_loudness.target != m_loudnessAtOpen) {
    *m_loudness.target = m_loudnessAtOpen;
    if (m_loudness.changed) m_loudness.changed();
  }
  QDialog::reject();
}

// Runs on either control: unchecked writes nullopt, checked writes the selected combo entry's
// data.
void TfmOptions::loudnessChange() {
  edLoudnessTarget->setEnabled(cbLevelling->isChecked());
  if (!m_loudness.target) return;
  *m_loudness.target = cbLevelling->isChecked()
      ? std::optional<int>(edLoudnessTarget->currentData().toInt())
      : std::nullopt;
  if (m_loudness.changed) m_loudness.changed();
}

void TfmOptions::bindMidiOutput(Show& show) {
  // Binds at most once; a second call, or a Show lacking a MIDI output or feedback, adds nothing.
  if (m_show || !show.midiOut() || !show.feedback()) return;
  m_show = &show;
  auto* outLabel = new QLabel(uRes::kOptionsMidiOut, tbComMidi);
  outLabel->setGeometry(16, 56, 385, 16);
  edComMidiOutDevName = new QComboBox(tbComMidi);
  edComMidiOutDevName->setObjectName(QStringLiteral("edComMidiOutDevName"));
  edComMidiOutDevName->setGeometry(16, 74, 385, 21);
  auto* tableLabel = new QLabel(uRes::kOptionsMidiFeedback, tbComMidi);
  tableLabel->setGeometry(16, 106, 385, 16);
  cbMidiFeedback = new QComboBox(tbComMidi);
  cbMidiFeedback->setObjectName(QStringLiteral("cbMidiFeedback"));
  cbMidiFeedback->setGeometry(16, 124, 385, 21);
  cbMidiFeedback->addItems(MidiFeedback::tableNames());
  cbMidiFeedback->setCurrentText(show.feedback()->table().name);
  fillOutputList();
  for (QWidget* widget :
      std::initializer_list<QWidget*> { outLabel, edComMidiOutDevName, tableLabel, cbMidiFeedback })
    widget->show();
  // Entry 0 is the none entry and selects an empty name; index -1 is ignored.
  connect(edComMidiOutDevName, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index < 0) return;
    m_show->selectMidiOut(index == 0 ? QString() : edComMidiOutDevName->itemText(index));
  });
  connect(cbMidiFeedback, &QComboBox::currentTextChanged, this,
      [this](const QString& table) { m_show->selectMidiFeedback(table); });
  // m_show is already set here, so each refill triggered by this signal can read the output's
  // state from it.
  connect(show.midiOut(), &midi::MidiOutput::devicesChanged, this, &TfmOptions::fillOutputList);
}

void TfmOptions::fillOutputList() {
  // The chosen destination stays chosen by its name while others come and go; one that went
  // away is still listed, so that the choice is seen and kept until it returns.
  const QSignalBlocker filling(edComMidiOutDevName);
  const QString chosen = m_show->midiOut()->selected();
  QStringList names = m_show->midiOut()->deviceNames();
  if (!chosen.isEmpty() && !names.contains(chosen)) names.prepend(chosen);
  edComMidiOutDevName->clear();
  edComMidiOutDevName->addItem(uRes::kNoMidiOutDevice);
  edComMidiOutDevName->addItems(names);
  // The combo index is offset by one for the none entry. Example: B is chosen and the devices are
  // A, C: names become B, A, C, and index 1 (B) is selected.
  edComMidiOutDevName->setCurrentIndex(chosen.isEmpty() ? 0 : names.indexOf(chosen) + 1);
}
