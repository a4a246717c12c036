#include "cardeditor/TfmCard.h"

#include "base/uRes.h"
#include "cardeditor/FileNameEdit.h"
#include "cards/CardFields.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "cards/TrigEventSummary.h"
#include "editor/MidiNoteNames.h"
#include "picture/PictureCache.h"
#include "picture/PictureLoader.h"
#include "triggers/Levelling.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>
#include <exception>

namespace {

constexpr int kNewCardChannel = 1;
constexpr int kNewCardNote = 63;

} // namespace

// The file a name typed or stored in the dialog opens on this machine, found as the wall finds
// it (from the card file's folder, by its tail...); empty when none.
QString TfmCard::FoundFile(const QString& fileName) const {
  if (fileName.isEmpty()) return QString();
  return m_set.filePaths.resolver().resolve(fileName).file;
}

bool TfmCard::NamesExistingFile(const QString& fileName) const {
  return !FoundFile(fileName).isEmpty();
}

TCard& TfmCard::CardTmp() {
  return m_set.Cards.CardTmp;
}

void TfmCard::FormCreate() {
  m_AdvPageControl1->setCurrentIndex(0);
}

void TfmCard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) FormDeactivate();
  QDialog::changeEvent(event);
}

// Switching to another window ends the learning: the next MIDI message is meant for the show.
void TfmCard::FormDeactivate() {
  if (m_cbTrigEventMidiInLearn->isChecked()) m_cbTrigEventMidiInLearn->setChecked(false);
}

void TfmCard::accept() {
  // A spin field only limits what is typed when it loses the focus; the card must never
  // receive a channel or a note that no MIDI message can carry.
  TCard& tmp = CardTmp();
  tmp.TrigEventMidiInChannel = std::clamp(tmp.TrigEventMidiInChannel, 1, 16);
  tmp.TrigEventMidiInNote = std::clamp(tmp.TrigEventMidiInNote, 0, kMidiNoteCount - 1);
  QDialog::accept();
}

// ---- Filling ---------------------------------------------------------------------------

void TfmCard::CallHandlersAfterFilling() {
  edNameChange();
  edRem1Change();
  edRem2Change();
  edAudioFileNameDialogExit();
  edLogoFileNameDialogExit();
  cbTrigEventKeyboardClick();
  lstTrigEventKeyboardShortcutChange();
  cbTrigEventClickClick();
  cbTrigEventDblClickNeededClick();
  cbTrigEventMidiInClick();
  seTrigEventMidiInChannelChange();
  seTrigEventMidiInNoteChange();
}

void TfmCard::Card_NewParams() {
  TCard& tmp = CardTmp();
  const bool comIn = tmp.TrigEventComIn; // the RS232 setting is never touched by the editor
  tmp = TCard {};
  tmp.CardIndex = m_set.CurrentCardIndex;
  tmp.TrigEventClick = true;
  tmp.TrigEventMidiIn = true;
  tmp.TrigEventMidiInChannel = kNewCardChannel;
  tmp.TrigEventMidiInNote = kNewCardNote;
  tmp.TrigEventComIn = comIn;

  bFilling = true;
  m_edName->setText(uRes::kEdNewCardName);
  m_edRem1->setText(uRes::kEdNewCardRem);
  m_edRem2->setText(uRes::kEdNewCardRem);
  m_edAudioFileName->setText(QString());
  m_edLogoFileName->setText(QString());
  ClearPreview();
  m_cbTrigEventKeyboard->setChecked(false);
  m_lstTrigEventKeyboardShortcut->setCurrentIndex(-1);
  m_cbTrigEventClick->setChecked(true);
  m_cbTrigEventDblClickNeeded->setChecked(false);
  m_cbTrigEventMidiIn->setChecked(true);
  m_seTrigEventMidiInChannel->setValue(kNewCardChannel);
  m_seTrigEventMidiInNote->setValue(kNewCardNote);
  bFilling = false;
  CallHandlersAfterFilling();
}

void TfmCard::Card_GetParams() {
  const cardwall::Card* card = m_set.CurrentCard;
  if (!card) return;
  const TCard c = CardFromWall(*card);
  bFilling = true;
  m_edName->setText(c.CardName);
  m_edRem1->setText(c.Rem1);
  m_edRem2->setText(c.Rem2);
  try {
    m_edAudioFileName->setText(c.AudioFileName);
    m_edLogoFileName->setText(c.LogoFileName);
    if (NamesExistingFile(m_edLogoFileName->text()))
      LoadPreview(FoundFile(m_edLogoFileName->text()));
  } catch (const std::exception&) {
    // A card whose file names cannot be read is still edited for its trigger settings.
  }
  m_cbTrigEventKeyboard->setChecked(c.TrigEventKeyboard);
  // A key text of another form (typed into the card file) selects nothing.
  m_lstTrigEventKeyboardShortcut->setCurrentIndex(
      m_lstTrigEventKeyboardShortcut->findText(c.TrigEventKeyboardShortcut, Qt::MatchFixedString));
  m_cbTrigEventClick->setChecked(c.TrigEventClick);
  m_cbTrigEventDblClickNeeded->setChecked(c.TrigEventDblClickNeeded);
  m_cbTrigEventMidiIn->setChecked(c.TrigEventMidiIn);
  m_seTrigEventMidiInChannel->setValue(c.TrigEventMidiInChannel);
  m_seTrigEventMidiInNote->setValue(c.TrigEventMidiInNote);
  m_lblMidiInNoteDetails->setText(MidiNoteDetails(m_seTrigEventMidiInNote->value()));
  bFilling = false;
  CallHandlersAfterFilling();
}

// ---- MIDI learn --------------------------------------------------------------------------

void TfmCard::CheckTrigEventMidiInLearn(std::uint8_t iNote) {
  if (!m_cbTrigEventMidiInLearn->isChecked()) return;
  m_seTrigEventMidiInNote->setValue(iNote); // the field limits the byte to 0 … 127
  m_lblMidiInNoteDetails->setText(MidiNoteDetails(m_seTrigEventMidiInNote->value()));
  m_cbTrigEventMidiInLearn->setChecked(false);
}

void TfmCard::cbTrigEventMidiInLearnClick() {
  m_lblMidiInNoteDetails->setText(m_cbTrigEventMidiInLearn->isChecked()
          ? uRes::kEdMidiLearnWaiting
          : MidiNoteDetails(m_seTrigEventMidiInNote->value()));
}

// ---- Change handlers -----------------------------------------------------------------------

void TfmCard::RefreshTrigEventType(TCard& Card) {
  m_lblTrigEventType->setText(CardTrigEventSetTypeStr(Card));
}

void TfmCard::edNameChange() {
  if (bFilling) return;
  CardTmp().CardName = m_edName->text();
}

void TfmCard::edRem1Change() {
  if (bFilling) return;
  CardTmp().Rem1 = m_edRem1->text();
}

void TfmCard::edRem2Change() {
  if (bFilling) return;
  CardTmp().Rem2 = m_edRem2->text();
}

void TfmCard::edAudioFileNameChange() {
  const QString text = m_edAudioFileName->text();
  // A name typed without the browse button counts too: OK keeps what the operator sees.
  if (!bFilling) CardTmp().AudioFileName = text;
  ShowFileNotFound(m_lblAudioFileNotFound, text);
  ShowAudioLoudness();
}

void TfmCard::edAudioFileNameDialogExit() {
  if (bFilling) return;
  CardTmp().AudioFileName = m_edAudioFileName->text();
  ShowFileNotFound(m_lblAudioFileNotFound, m_edAudioFileName->text());
  if (NamesExistingFile(m_edLogoFileName->text())) LoadPreview(FoundFile(m_edLogoFileName->text()));
}

void TfmCard::edLogoFileNameChange() {
  const QString text = m_edLogoFileName->text();
  if (NamesExistingFile(text)) {
    CardTmp().LogoFileName = text;
    LoadPreview(FoundFile(text));
  } else if (!bFilling) {
    // Typed like the audio name: emptying the field is how a card loses its picture. The
    // preview keeps the last picture until a name of an existing file replaces it.
    CardTmp().LogoFileName = text;
  }
  ShowFileNotFound(m_lblLogoFileNotFound, text);
}

void TfmCard::edLogoFileNameDialogExit() {
  if (bFilling) return;
  CardTmp().LogoFileName = m_edLogoFileName->text();
  if (NamesExistingFile(m_edLogoFileName->text())) LoadPreview(FoundFile(m_edLogoFileName->text()));
}

// Disabling a control never clears it: the settings under a cleared trigger stay in the card.
void TfmCard::cbTrigEventClickClick() {
  if (bFilling) return;
  CardTmp().TrigEventClick = m_cbTrigEventClick->isChecked();
  m_cbTrigEventDblClickNeeded->setEnabled(m_cbTrigEventClick->isChecked());
  RefreshTrigEventType(CardTmp());
}

void TfmCard::cbTrigEventDblClickNeededClick() {
  if (bFilling) return;
  CardTmp().TrigEventDblClickNeeded = m_cbTrigEventDblClickNeeded->isChecked();
  RefreshTrigEventType(CardTmp());
}

void TfmCard::cbTrigEventMidiInClick() {
  if (bFilling) return;
  const bool midi = m_cbTrigEventMidiIn->isChecked();
  CardTmp().TrigEventMidiIn = midi;
  m_cbTrigEventMidiInLearn->setEnabled(midi);
  m_seTrigEventMidiInChannel->setEnabled(midi);
  m_seTrigEventMidiInNote->setEnabled(midi);
  m_lblMidiInNoteDetails->setEnabled(midi);
  RefreshTrigEventType(CardTmp());
}

void TfmCard::seTrigEventMidiInChannelChange() {
  if (bFilling) return;
  CardTmp().TrigEventMidiInChannel = m_seTrigEventMidiInChannel->value();
}

void TfmCard::seTrigEventMidiInNoteChange() {
  if (bFilling) return;
  CardTmp().TrigEventMidiInNote = m_seTrigEventMidiInNote->value();
  m_lblMidiInNoteDetails->setText(MidiNoteDetails(m_seTrigEventMidiInNote->value()));
}

void TfmCard::cbTrigEventKeyboardClick() {
  if (bFilling) return;
  m_lstTrigEventKeyboardShortcut->setEnabled(m_cbTrigEventKeyboard->isChecked());
  CardTmp().TrigEventKeyboard = m_cbTrigEventKeyboard->isChecked();
  RefreshTrigEventType(CardTmp());
}

void TfmCard::lstTrigEventKeyboardShortcutChange() {
  if (bFilling) return;
  // currentText() is empty when no entry is selected.
  CardTmp().TrigEventKeyboardShortcut = m_lstTrigEventKeyboardShortcut->currentText();
  RefreshTrigEventType(CardTmp());
}

// The RS232 box is never enabled, so this only runs if that ever changes.
void TfmCard::cbTrigEventComInClick() {
  if (bFilling) return;
  CardTmp().TrigEventComIn = m_cbTrigEventComIn->isChecked();
  RefreshTrigEventType(CardTmp());
}

// ---- Files and preview -------------------------------------------------------------------

void TfmCard::ShowFileNotFound(QLabel* label, const QString& fileName) {
  label->setVisible(!NamesExistingFile(fileName));
}

void TfmCard::setLevelling(Levelling* levelling) {
  if (m_levelling) disconnect(m_levelling, nullptr, this, nullptr);
  m_levelling = levelling;
  if (m_levelling)
    connect(m_levelling, &Levelling::measured, this, [this](const QString& fileName) {
      if (fileName == FoundFile(m_edAudioFileName->text())) ShowAudioLoudness();
    });
  ShowAudioLoudness();
}

void TfmCard::ShowAudioLoudness() {
  const QString text = m_edAudioFileName->text();
  if (!m_levelling || !NamesExistingFile(text)) {
    m_lblAudioLoudness->hide();
    return;
  }
  const QString file = FoundFile(text);
  if (!m_levelling->figureOf(file)) m_levelling->requestFigure(file);
  m_lblAudioLoudness->setText(uRes::kEdLoudness.arg(m_levelling->describe(file)));
  // As wide as its text, its right end at the field's: a fixed box cut the text's start.
  const QRect field = m_edAudioFileName->geometry();
  const int width
      = m_lblAudioLoudness->fontMetrics().horizontalAdvance(m_lblAudioLoudness->text()) + 4;
  m_lblAudioLoudness->setGeometry(
      field.right() + 1 - width, m_lblAudioLoudness->y(), width, m_lblAudioLoudness->height());
  m_lblAudioLoudness->show();
}

void TfmCard::ClearPreview() {
  m_imgLogo->clear();
  m_previewKey.clear();
}

// Shows the picture centred in its box, shrunk to fit when larger, never enlarged; a GIF shows
// its first frame. Each format is read by its own decoder, at the box's size, so a large photo
// is never decoded whole. A file that cannot be decoded leaves the preview empty, without a
// message.
void TfmCard::LoadPreview(const QString& fileName) {
  const picture::Target target { picture::Fit::ShrinkOnly, m_imgLogo->size() };
  const picture::PictureKey key = picture::PictureKey::of(fileName, target);
  const QString previewKey
      = fileName + QString::number(key.fileSize) + QLatin1Char('@') + QString::number(key.modified);
  if (previewKey == m_previewKey) return;
  ClearPreview();
  picture::PictureCache& cache = picture::PictureCache::shared();
  std::optional<QImage> image = cache.find(key);
  if (!image) {
    image = picture::loadPicture(fileName, picture::formatOf(fileName), target);
    cache.insert(key, *image);
  }
  if (image->isNull()) return;
  m_imgLogo->setPixmap(QPixmap::fromImage(*image));
  m_previewKey = previewKey;
}
