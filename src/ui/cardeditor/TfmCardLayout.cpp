// The card editor's controls, at the positions and sizes the operators know (a 490 × 506
// client area, fonts 11 pixels high whatever the screen's density).
#include "base/uRes.h"
#include "cardeditor/EncodingWarning.h"
#include "cardeditor/FileNameEdit.h"
#include "cardeditor/TfmCard.h"
#include "cards/CardSet.h"
#include "dialogs/AppFonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

namespace {

// Applied by setFixedSize; every geometry below is in pixels of this area: OK and Cancel end at x
// 394 and 482, 8 pixels from the right edge.
constexpr int kClientWidth = 490;
constexpr int kClientHeight = 506;
// A labelled field carries its caption in a label just above its top-left corner.
constexpr int kFieldLabelOffset = 16;

QFont dialogFont(bool bold = false) {
  return appfonts::sans(11, bold);
}

// Sized to its text by adjustSize, so a label created empty has almost no width until resized.
QLabel* addLabel(QWidget* parent, const QString& text, int x, int y, bool bold = false) {
  auto* label = new QLabel(text, parent);
  label->setFont(dialogFont(bold));
  label->move(x, y);
  label->adjustSize();
  return label;
}

// Puts the caption 16 pixels above the field: the name field at y 48 has its caption at y 32. The
// buddy sends the caption's shortcut to the field, and a FileNameEdit passes that focus on to its
// line edit.
template <class Field>
Field* addLabelledField(
    QWidget* parent, const QString& caption, const QRect& geometry, Field* field) {
  field->setGeometry(geometry);
  QLabel* label = addLabel(parent, caption, geometry.x(), geometry.y() - kFieldLabelOffset);
  label->setBuddy(field);
  return field;
}

QCheckBox* addCheckBox(QWidget* page, const QString& text, int x, int y) {
  auto* box = new QCheckBox(text, page);
  box->move(x, y);
  box->adjustSize();
  return box;
}

// "Fichier non localisé": light yellow on red, centred, hidden until a name proves missing.
QLabel* addFileNotFoundLabel(QWidget* parent, int y) {
  auto* label = new QLabel(uRes::kEdFileNotFound, parent);
  // 105 pixels as designed, wider when the font needs it: the warning is read whole.
  label->setGeometry(
      192, y, std::max(105, label->fontMetrics().horizontalAdvance(label->text()) + 6), 13);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("QLabel { color: rgb(255, 255, 128); background: red; }"));
  label->hide();
  return label;
}

} // namespace

void TfmCard::buildMainParams() {
  addLabel(this, uRes::kEdMainParams, 16, 8, true);
  m_edName = addLabelledField(this, uRes::kEdName, QRect(16, 48, 321, 21), new QLineEdit(this));
  m_edRem1 = addLabelledField(this, uRes::kEdRem1, QRect(16, 88, 321, 21), new QLineEdit(this));
  m_edRem2 = addLabelledField(this, uRes::kEdRem2, QRect(16, 128, 321, 21), new QLineEdit(this));

  addLabel(this, uRes::kEdLogo, 352, 32);
  auto* bevel1 = new QFrame(this);
  bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  bevel1->setGeometry(352, 48, 121, 101);
  // Inset 16 pixels from the frame's left, top and right; LoadPreview takes this 89 × 73 size as
  // the target, so pictures are shrunk to it.
  m_imgLogo = new QLabel(this);
  m_imgLogo->setGeometry(368, 64, 89, 73);
  m_imgLogo->setAlignment(Qt::AlignCenter);
}

void TfmCard::buildFileFields() {
  // At y 162 the 13-pixel warning covers the caption line of the field at y 176, whose caption
  // sits at 160.
  m_lblAudioFileNotFound = addFileNotFoundLabel(this, 162);
  m_edAudioFileName = addLabelledField(this, uRes::kEdAudioFileName, QRect(16, 176, 457, 21),
      new FileNameEdit(m_dialogs, uRes::kEdAudioFilter, this));
  // The file's loudness, on the field's label line at its right end.
  m_lblAudioLoudness = new QLabel(this);
  m_lblAudioLoudness->setObjectName(QStringLiteral("lblAudioLoudness"));
  m_lblAudioLoudness->setFont(dialogFont());
  // A first box only: ShowAudioLoudness recomputes x and width from the text each time and keeps
  // this y and height.
  m_lblAudioLoudness->setGeometry(300, 160, 173, 13);
  m_lblAudioLoudness->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_lblAudioLoudness->hide();
  m_lblLogoFileNotFound = addFileNotFoundLabel(this, 202);
  m_edLogoFileName = addLabelledField(this, uRes::kEdLogoFileName, QRect(16, 216, 457, 21),
      new FileNameEdit(m_dialogs, uRes::kEdLogoFilter, this));
  // The warnings sit on the fields' label line, in front of it.
  m_lblAudioFileNotFound->raise();
  m_lblLogoFileNotFound->raise();
}

// A bold title, the summary that RefreshTrigEventType fills, and four tabs, one per trigger kind.
void TfmCard::buildTrigPages() {
  addLabel(this, uRes::kEdTrigModes, 16, 253, true);
  m_lblTrigEventType = addLabel(this, QString(), 192, 253);
  // Started empty, so it needs an explicit width: 192 + 281 ends at 473, the right edge of the
  // file fields.
  m_lblTrigEventType->resize(281, 13);

  m_AdvPageControl1 = new QTabWidget(this);
  m_AdvPageControl1->setGeometry(16, 280, 457, 169);
  m_AdvPageControl1->tabBar()->setStyleSheet(
      QStringLiteral("QTabBar::tab:selected { background: rgb(128, 255, 128); }"));

  // Created without a parent; addTab reparents each page to the tab widget.
  auto* tsTrigClic = new QWidget;
  m_cbTrigEventClick = addCheckBox(tsTrigClic, uRes::kEdTrigClick, 8, 8);
  m_cbTrigEventDblClickNeeded = addCheckBox(tsTrigClic, uRes::kEdTrigDblClick, 8, 31);
  m_AdvPageControl1->addTab(tsTrigClic, uRes::kEdTabClick);

  auto* tsTrigMidi = new QWidget;
  m_cbTrigEventMidiIn = addCheckBox(tsTrigMidi, uRes::kEdTrigMidi, 8, 8);
  m_seTrigEventMidiInChannel = addLabelledField(
      tsTrigMidi, uRes::kEdMidiChannel, QRect(8, 52, 81, 22), new QSpinBox(tsTrigMidi));
  // Channel 1 to 16 and note 0 to 127; setValue holds values from code to these ends, which is
  // what bounds a learned data byte.
  m_seTrigEventMidiInChannel->setRange(1, 16);
  m_seTrigEventMidiInNote = addLabelledField(
      tsTrigMidi, uRes::kEdMidiNote, QRect(95, 52, 82, 22), new QSpinBox(tsTrigMidi));
  m_seTrigEventMidiInNote->setRange(0, 127);
  m_lblMidiInNoteDetails = addLabel(tsTrigMidi, QString(), 200, 55);
  m_lblMidiInNoteDetails->resize(240, 13);
  m_cbTrigEventMidiInLearn = addCheckBox(tsTrigMidi, uRes::kEdMidiLearn, 8, 88);
  m_AdvPageControl1->addTab(tsTrigMidi, uRes::kEdTabMidi);

  auto* tsTrigSC = new QWidget;
  m_cbTrigEventKeyboard = addCheckBox(tsTrigSC, uRes::kEdTrigKeyboard, 8, 8);
  m_lstTrigEventKeyboardShortcut = addLabelledField(
      tsTrigSC, uRes::kEdKeyboardShortcut, QRect(24, 53, 169, 21), new QComboBox(tsTrigSC));
  // Card_GetParams finds a stored key among these entries, ignoring case, and selects none when it
  // matches no entry.
  for (const QString& key : uRes::kKeyboardShortcuts)
    m_lstTrigEventKeyboardShortcut->addItem(key);
  // Adding the first entry selected it; -1 leaves the box blank.
  m_lstTrigEventKeyboardShortcut->setCurrentIndex(-1);
  m_AdvPageControl1->addTab(tsTrigSC, uRes::kEdTabKeyboard);

  auto* tsTrigCom = new QWidget;
  m_cbTrigEventComIn = addCheckBox(tsTrigCom, uRes::kEdTrigCom, 8, 8);
  m_cbTrigEventComIn->setEnabled(false); // the RS232 trigger cannot be switched on
  m_AdvPageControl1->addTab(tsTrigCom, uRes::kEdTabCom);
}

// OK is the default button, so Enter also goes through accept, which clamps the MIDI fields;
// Cancel never becomes default even when focused.
void TfmCard::buildButtons() {
  auto* bevel2 = new QFrame(this);
  bevel2->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  bevel2->setGeometry(8, 462, 474, 2);

  m_btnOK = new QPushButton(uRes::kButtonOK, this);
  m_btnOK->setGeometry(313, 473, 81, 25);
  m_btnOK->setDefault(true);
  connect(m_btnOK, &QPushButton::clicked, this, &TfmCard::accept);

  m_btnCancel = new QPushButton(uRes::kButtonCancel, this);
  m_btnCancel->setGeometry(401, 473, 81, 25);
  m_btnCancel->setAutoDefault(false);
  connect(m_btnCancel, &QPushButton::clicked, this, &TfmCard::reject);
}

// Tab runs through the five text fields, OK, Cancel and the tab widget; each call links one widget
// to the next, so 8 widgets take 7 calls.
void TfmCard::setKeyboardOrder() {
  const QList<QWidget*> order = { m_edName, m_edRem1, m_edRem2, m_edAudioFileName->lineEdit(),
    m_edLogoFileName->lineEdit(), m_btnOK, m_btnCancel, m_AdvPageControl1 };
  for (int i = 0; i + 1 < order.size(); ++i)
    setTabOrder(order[i], order[i + 1]);
}

// The guarded handlers return early while bFilling is set, so these connections may fire during
// filling; CallHandlersAfterFilling then runs them once.
void TfmCard::connectHandlers() {
  connect(m_edName, &QLineEdit::textChanged, this, &TfmCard::edNameChange);
  connect(m_edRem1, &QLineEdit::textChanged, this, &TfmCard::edRem1Change);
  connect(m_edRem2, &QLineEdit::textChanged, this, &TfmCard::edRem2Change);
  // textChanged follows each edit of the name, refreshing the not-found warning; dialogExit comes
  // after browsing, chosen or cancelled, and writes the name again.
  connect(m_edAudioFileName, &FileNameEdit::textChanged, this, &TfmCard::edAudioFileNameChange);
  connect(m_edAudioFileName, &FileNameEdit::dialogExit, this, &TfmCard::edAudioFileNameDialogExit);
  connect(m_edLogoFileName, &FileNameEdit::textChanged, this, &TfmCard::edLogoFileNameChange);
  connect(m_edLogoFileName, &FileNameEdit::dialogExit, this, &TfmCard::edLogoFileNameDialogExit);
  // Check boxes report code changes of their tick as well as clicks, as the handlers expect.
  connect(m_cbTrigEventClick, &QCheckBox::toggled, this, &TfmCard::cbTrigEventClickClick);
  connect(m_cbTrigEventDblClickNeeded, &QCheckBox::toggled, this,
      &TfmCard::cbTrigEventDblClickNeededClick);
  connect(m_cbTrigEventMidiIn, &QCheckBox::toggled, this, &TfmCard::cbTrigEventMidiInClick);
  connect(
      m_cbTrigEventMidiInLearn, &QCheckBox::toggled, this, &TfmCard::cbTrigEventMidiInLearnClick);
  connect(m_seTrigEventMidiInChannel, &QSpinBox::valueChanged, this,
      &TfmCard::seTrigEventMidiInChannelChange);
  connect(m_seTrigEventMidiInNote, &QSpinBox::valueChanged, this,
      &TfmCard::seTrigEventMidiInNoteChange);
  connect(m_cbTrigEventKeyboard, &QCheckBox::toggled, this, &TfmCard::cbTrigEventKeyboardClick);
  connect(m_lstTrigEventKeyboardShortcut, &QComboBox::currentIndexChanged, this,
      &TfmCard::lstTrigEventKeyboardShortcutChange);
  connect(m_cbTrigEventComIn, &QCheckBox::toggled, this, &TfmCard::cbTrigEventComInClick);
}

// The file fields must exist before encoding warnings attach to their line edits, and tab order
// and connections need every control, hence this order.
TfmCard::TfmCard(CardSet& set, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_set(set), m_dialogs(dialogs) {
  setWindowFlags(
      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFont(dialogFont());
  setFixedSize(kClientWidth, kClientHeight);
  buildMainParams();
  buildFileFields();
  // A card file from Windows cannot hold every character: each text field says so as soon as
  // one is typed.
  for (QLineEdit* field :
      { m_edName, m_edRem1, m_edRem2, m_edAudioFileName->lineEdit(), m_edLogoFileName->lineEdit() })
    new EncodingWarning(field, [this] { return m_set.Cards.Encoding; });
  buildTrigPages();
  buildButtons();
  setKeyboardOrder();
  connectHandlers();
  // Centred on the screen rather than on the main window.
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // Shows the click tab first when the dialog opens.
  FormCreate();
}
