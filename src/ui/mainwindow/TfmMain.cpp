/*
 * Builds the main window and wires it to the show. The constructor runs the build steps in a fixed
 * order: the tool bar, the centre with the card wall and the navy panel, the bottom indicators
 * placed on that panel, the status bar, then the menus and the bindings, which need the wall.
 * After that it installs the stage keys and runs the start-up sequence. Every command and wall
 * handler except key-up and focus-lost runs inside `guarded`. A failure reported before the window
 * is first shown is queued, and it is shown later from `FormShow`.
 */
#include "mainwindow/TfmMain.h"

#include "base/uRes.h"
#include "cards/CardFile.h"
#include "cards/CardTemplate.h"
#include "collect/CollectCommand.h"
#include "dialogs/AppFonts.h"
#include "dialogs/QtUserDialogs.h"
#include "journal/TfmJournal.h"
#include "mainwindow/AppIcons.h"
#include "mainwindow/HintTimingStyle.h"
#include "mainwindow/IndicatorShape.h"
#include "mainwindow/StageKeys.h"
#include "missingfiles/MissingFilesCommand.h"
#include "options/TfmOptions.h"
#include "settings/WindowGeometry.h"
#include "triggers/ComMidiInModule.h"
#include "wallview/CardWallView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Sizes are in pixels, not points, so the layout's fixed pixel geometry matches the text whatever
// the screen's DPI.
QFont pixelFont(int pixels, bool bold = false) {
  return appfonts::sans(pixels, bold);
}

// Places a child at fixed coordinates, as the panel's design gives them.
template <class W> W* placed(W* widget, int x, int y, int w, int h) {
  // Returns the widget it was given, so creation, placement and further setup fit in one
  // expression.
  widget->setGeometry(x, y, w, h);
  return widget;
}

} // namespace

namespace {

// Keeps the caller's dialogs when the setup brings some, and otherwise hands the show the window's
// own `QtUserDialogs`.
ShowSetup withDialogs(ShowSetup setup, UserDialogs* dialogs) {
  if (!setup.dialogs) setup.dialogs = dialogs;
  return setup;
}

} // namespace

// `m_ownDialogs` is declared before `m_show` in the class, so it is already built when
// `withDialogs` passes its pointer to the show. `m_cardCommands` comes after `m_show` for the same
// reason: it takes the show's card set and dialogs.
TfmMain::TfmMain(const MainWindowSetup& setup, ComMidiInModule& midi, QWidget* parent)
    : QMainWindow(parent),
      m_ownDialogs(setup.dialogs ? nullptr : std::make_unique<QtUserDialogs>(this)), m_midi(midi),
      m_show(withDialogs(setup, m_ownDialogs.get())),
      m_cardCommands(m_show.cardSet(), m_show.dialogs(), this) {
  setObjectName(QStringLiteral("fmMain"));
  setWindowTitle(uRes::kAppName);
  setWindowIcon(appicons::appIcon());
  m_actions.setIcons(appicons::commandIcons());
  setFont(pixelFont(11));
  resize(676, 507);
  // Set before `FormCreate` runs, so start-up failures already reach `showFailureBox`, which
  // queues them.
  m_show.setFailureReport([this](const QString& message) { showFailureBox(message); });
  m_actions.follow(m_show.cardSet());
  m_actions.follow(m_show.playback());

  // The order matters. `buildCentre` creates `m_panel1`, which `buildBottomPanel` fills. It also
  // creates `m_lstCards`, which `buildMenus`, `bindCardWall` and `StageKeys` use.
  buildToolBar();
  buildCentre();
  buildBottomPanel();
  buildStatusBar();
  buildMenus();
  bindCommands();
  bindCardWall();
  // Parented to the window through its `QObject` base, so it is deleted with the window; no
  // pointer to it is kept.
  new StageKeys(this, m_lstCards, menuBar());
  // The hourglass while the MIDI module reads the devices.
  connect(&m_midi, &ComMidiInModule::busyChanged, this, [](bool busy) {
    // `QApplication` keeps override cursors on a stack: each `busy = true` pushes one wait cursor
    // and each `false` pops one.
    if (busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  });

  // Runs last, once every widget exists: `RestoreGeometry` resizes the finished window and
  // `LoadDefaultCards` fills the wall.
  FormCreate();
}

TfmMain::~TfmMain() {
  // Cuts the show off from the MIDI module, which outlives the window, before `m_show` and the
  // other members are destroyed.
  m_show.unbindMidi();
}

void TfmMain::buildToolBar() {
  m_toolBar = new QToolBar(QStringLiteral("ToolBar1"), this);
  m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
  m_toolBar->setMovable(false);
  m_toolBar->setFloatable(false);
  m_toolBar->setFixedHeight(41);
  m_toolBar->setIconSize(QSize(16, 16));
  m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
  addToolBar(Qt::TopToolBarArea, m_toolBar);

  // `widgetForAction` finds the button that `addAction` has just created, so it must follow that
  // call.
  auto addButton = [this](QAction* action, const char* name) {
    // Tool buttons show the caption as it stands ("Ouvrir...", not Qt's shortened "Ouvrir").
    action->setIconText(action->text());
    m_toolBar->addAction(action);
    QWidget* button = m_toolBar->widgetForAction(action);
    button->setObjectName(QLatin1String(name));
    // 54 x 36 as designed, a little wider where a caption needs it in our font.
    button->setMinimumSize(54, 36);
    button->setMaximumHeight(36);
  };
  addButton(m_actions.ActCardsLoad, "ToolButton1");
  addButton(m_actions.ActCardsSave, "ToolButton2");
  m_toolBar->addSeparator();
  addButton(m_actions.ActCardAdd, "ToolButton4");
  addButton(m_actions.ActCardEdit, "ToolButton5");
  addButton(m_actions.ActCardDelete, "ToolButton6");
  m_toolBar->addSeparator();
  addButton(m_actions.ActCardPlay, "ToolButton8");
  m_toolBar->addSeparator();
  addButton(m_actions.ActAppClose, "ToolButton10");
  m_toolBar->addSeparator();
  m_toolBar->addSeparator();

  // Starts with the indicator's current text; the connection below keeps it current afterwards.
  m_lblPlayerPos = new QLabel(playerPosText().text(), m_toolBar);
  m_lblPlayerPos->setObjectName(QStringLiteral("lblPlayerPos"));
  m_lblPlayerPos->setFixedSize(159, 36);
  m_lblPlayerPos->setAlignment(Qt::AlignCenter);
  QFont courier = pixelFont(19);
  courier.setFamilies({ QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
      QStringLiteral("DejaVu Sans Mono") });
  courier.setStyleHint(QFont::TypeWriter);
  m_lblPlayerPos->setFont(courier);
  m_lblPlayerPos->setAutoFillBackground(true);
  m_lblPlayerPos->setStyleSheet(QStringLiteral("QLabel { color: #00FFFF; background: #000040; }"));
  m_toolBar->addWidget(m_lblPlayerPos);
  // The countdown must never go into the tool bar's overflow menu: the window is never
  // narrower than the whole tool bar.
  setMinimumWidth(m_toolBar->sizeHint().width());
  connect(&playerPosText(), &Indicator::changed, this,
      [this] { m_lblPlayerPos->setText(playerPosText().text()); });
  m_show.setMidiLearner(
      [this](const TMyMidiEvent& event) { m_cardCommands.MidiIn_OfferToLearn(event); });
  m_cardCommands.setLevelling(&m_show.levelling());
  // Without an audio output the display turns red and its hint says why.
  const auto showOutputState = [this] {
    const Indicator& state = playback().OutputState;
    const QString colour
        = state.color().isValid() ? state.color().name() : QStringLiteral("#00FFFF");
    m_lblPlayerPos->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: #000040; }").arg(colour));
    m_lblPlayerPos->setToolTip(state.hint());
  };
  connect(&playback().OutputState, &Indicator::changed, this, showOutputState);
  // `changed` only fires on later changes, so the current state is applied once by hand.
  showOutputState();
}

void TfmMain::buildCentre() {
  auto* centre = new QWidget(this);
  auto* layout = new QVBoxLayout(centre);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The wall views the card set's `lstCards` list; it does not copy it.
  m_lstCards = new cardwall::CardWallView(&cardSet().lstCards, centre);
  m_lstCards->setObjectName(QStringLiteral("lstCards"));
  m_lstCards->setSoundMissing(
      [this](const cardwall::Card& card) { return cardSet().Card_SoundMissing(card); });
  // A change of file paths can change which cards lack their sound, so the viewport repaints and
  // asks `setSoundMissing` again. `qOverload<>` picks the argument-free `update()`.
  connect(&cardSet(), &CardSet::filePathsChanged, m_lstCards->viewport(),
      qOverload<>(&QWidget::update));
  // Stretch 1 gives the wall all the height left over by the fixed 28-pixel panel.
  layout->addWidget(m_lstCards, 1);

  m_panel1 = new QFrame(centre);
  m_panel1->setObjectName(QStringLiteral("Panel1"));
  m_panel1->setFixedHeight(28);
  m_panel1->setFrameShape(QFrame::Panel);
  m_panel1->setFrameShadow(QFrame::Sunken);
  m_panel1->setAutoFillBackground(true);
  QPalette navy = m_panel1->palette();
  navy.setColor(QPalette::Window, QColor(0x00, 0x00, 0x80));
  m_panel1->setPalette(navy);
  layout->addWidget(m_panel1);
  setCentralWidget(centre);
}

void TfmMain::buildBottomPanel() {
  // Each indicator is 17 x 13 pixels on the panel's row at y = 6.
  auto shape = [this](Indicator* indicator, const char* name, int x) {
    auto* widget = placed(new IndicatorShape(indicator, m_panel1), x, 6, 17, 13);
    widget->setObjectName(QLatin1String(name));
  };
  auto silverLabel = [this](const QString& text, const char* name, int x, int w) {
    auto* label = placed(new QLabel(text, m_panel1), x, 6, w, 13);
    label->setObjectName(QLatin1String(name));
    label->setFont(pixelFont(11));
    label->setStyleSheet(QStringLiteral("QLabel { color: #C0C0C0; }"));
    return label;
  };
  // The panel was designed for a narrower font than ours: the MIDI status line is made wide
  // enough for its longest text, so that the note numbers are never cut, and the RS232
  // indicators move right by what it gained.
  const QFontMetrics metrics(pixelFont(11));
  // The width is the larger of the designed 133 pixels and each text plus 4. For example, if the
  // reception text with its widest note, `[FF-FF-255]`, measures 150 pixels, `midiWidth` is 154
  // and `shift` is 21. `shComState` then goes to x = 233, `shComData` to 256 and `Label1` to 279.
  const int midiWidth = std::max({ 133, metrics.horizontalAdvance(uRes::kMidiInNoteInitial) + 4,
      metrics.horizontalAdvance(uRes::kMidiInReception + QStringLiteral(" [FF-FF-255]")) + 4 });
  const int shift = midiWidth - 133;

  shape(&m_show.shMidiInState, "shMidiInState", 12);
  shape(&m_show.shMidiInNote, "shMidiInNote", 35);
  m_lblMidiInNote = silverLabel(midiInNoteText().text(), "lblMidiInNote", 58, midiWidth);
  shape(&m_show.shComState, "shComState", 212 + shift);
  shape(&m_show.shComData, "shComData", 235 + shift);
  // At least the designed 165 pixels, wider if the RS232 caption needs it.
  silverLabel(uRes::kComStatus, "Label1", 258 + shift,
      std::max(165, metrics.horizontalAdvance(uRes::kComStatus) + 4));
  connect(&midiInNoteText(), &Indicator::changed, this,
      [this] { m_lblMidiInNote->setText(midiInNoteText().text()); });
}

void TfmMain::buildStatusBar() {
  auto* sbMain = new QStatusBar(this);
  sbMain->setObjectName(QStringLiteral("sbMain"));
  sbMain->setFixedHeight(19);
  sbMain->setSizeGripEnabled(true);
  // Three empty sunken panels, 50 pixels each; `event` keeps status tips from covering them.
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(sbMain);
    panel->setFixedWidth(50);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    sbMain->addWidget(panel);
  }
  setStatusBar(sbMain);
}

void TfmMain::buildMenus() {
  QMenu* file = menuBar()->addMenu(uRes::kMenuFile);
  file->addAction(m_actions.ActCardsLoad);
  file->addAction(m_actions.ActCardsSave);
  file->addAction(m_actions.ActCardsSaveAs);
  file->addSeparator();
  // A show that travels: its files found again, or gathered into one folder.
  m_actCardsMissing = file->addAction(uRes::kActCardsMissingCaption);
  m_actCardsMissing->setToolTip(uRes::kActCardsMissingHint);
  connect(m_actCardsMissing, &QAction::triggered, this, [this] {
    guarded([this] { ActCardsMissingExecute(cardSet(), m_show.dialogs(), this, AppDir()); });
  });
  m_actCardsCollect = file->addAction(uRes::kActCardsCollectCaption);
  m_actCardsCollect->setToolTip(uRes::kActCardsCollectHint);
  connect(m_actCardsCollect, &QAction::triggered, this, [this] {
    guarded([this] { ActCardsCollectExecute(cardSet(), m_show.dialogs(), this, AppDir()); });
  });
  m_actJournal = file->addAction(uRes::kActJournalCaption);
  m_actJournal->setObjectName(QStringLiteral("ActJournal"));
  connect(m_actJournal, &QAction::triggered, this, [this] {
    // A modal dialog on the stack; it is destroyed when `exec` returns.
    TfmJournal dialog(m_show.journal(), this);
    dialog.exec();
  });
  file->addSeparator();
  file->addAction(m_actions.ActCardPlay);
  file->addAction(m_actions.ActCardStop);
  file->addSeparator();
  file->addAction(m_actions.ActAppOptions);
  file->addSeparator();
  file->addAction(m_actions.ActAppClose);

  QMenu* edit = menuBar()->addMenu(uRes::kMenuEdit);
  edit->addAction(m_actions.ActCardAdd);
  edit->addAction(m_actions.ActCardEdit);
  edit->addAction(m_actions.ActCardDelete);

  // "Aide" is a top-level entry with nothing under it.
  menuBar()->addAction(uRes::kMenuHelp)->setObjectName(QStringLiteral("mnuHelp"));

  // The wall's pop-up menu uses its own `puMnu` actions and `Arrter2`, not the main menu's
  // actions.
  m_puCards = new QMenu(this);
  m_puCards->setObjectName(QStringLiteral("puCards"));
  m_puCards->addAction(m_actions.puMnuCardAdd);
  m_puCards->addAction(m_actions.puMnuCardEdit);
  m_puCards->addAction(m_actions.puMnuCardDelete);
  m_puCards->addSeparator();
  m_puCards->addAction(m_actions.puMnuCardPlay);
  m_puCards->addAction(m_actions.Arrter2);
  m_lstCards->setPopupMenu(m_puCards);
}

void TfmMain::bindCommands() {
  // The member-function pointer is captured by value, so each connection calls its own handler
  // inside `guarded`.
  auto bind = [this](QAction* action, void (TfmMain::*handler)()) {
    connect(action, &QAction::triggered, this,
        [this, handler] { guarded([&] { (this->*handler)(); }); });
  };
  bind(m_actions.ActCardsLoad, &TfmMain::ActCardsLoadExecute);
  bind(m_actions.ActCardsSave, &TfmMain::ActCardsSaveExecute);
  bind(m_actions.ActCardsSaveAs, &TfmMain::ActCardsSaveAsExecute);
  bind(m_actions.ActCardAdd, &TfmMain::ActCardAddExecute);
  bind(m_actions.ActCardEdit, &TfmMain::ActCardEditExecute);
  bind(m_actions.ActCardDelete, &TfmMain::ActCardDeleteExecute);
  bind(m_actions.ActCardPlay, &TfmMain::ActCardPlayExecute);
  bind(m_actions.ActCardStop, &TfmMain::ActCardStopExecute);
  bind(m_actions.ActAppClose, &TfmMain::ActAppCloseExecute);
  bind(m_actions.ActAppOptions, &TfmMain::ActAppOptionsExecute);
  // Keeps the window title in step with the card set's title text.
  connect(&cardSet(), &CardSet::titleChanged, this, &TfmMain::UpdateTitle);
}

void TfmMain::bindCardWall() {
  using cardwall::Card;
  using cardwall::CardWallView;
  // A click, a caption click and a right-click all lead to `lstCardsCardClick`. A double-click on
  // the card or on its caption leads to `lstCardsCardDblClick`.
  auto onCard = [this](Card* card, void (TfmMain::*handler)(Card*)) {
    guarded([&] { (this->*handler)(card); });
  };
  connect(m_lstCards, &CardWallView::onCardClick, this,
      [=](Card* c) { onCard(c, &TfmMain::lstCardsCardClick); });
  connect(m_lstCards, &CardWallView::onCardCaptionClick, this,
      [=](Card* c) { onCard(c, &TfmMain::lstCardsCardClick); });
  connect(m_lstCards, &CardWallView::onCardRightClick, this,
      [=](Card* c) { onCard(c, &TfmMain::lstCardsCardClick); });
  connect(m_lstCards, &CardWallView::onCardDblClick, this,
      [=](Card* c) { onCard(c, &TfmMain::lstCardsCardDblClick); });
  connect(m_lstCards, &CardWallView::onCardCaptionDblClick, this,
      [=](Card* c) { onCard(c, &TfmMain::lstCardsCardDblClick); });
  connect(m_lstCards, &CardWallView::onCardItemRightClick, this,
      [this](int card, int item) { guarded([&] { lstCardsCardItemRightClick(card, item); }); });
  // Key-down goes through the window and `guarded`. Key-up and focus-lost, below, reach the
  // dispatch with no guard.
  connect(m_lstCards, &CardWallView::onKeyDown, this,
      [this](int key, Qt::KeyboardModifiers shift, bool autoRepeat, quint64 timestamp) {
        guarded([&] { lstCardsKeyDown(key, shift, autoRepeat, timestamp); });
      });
  // Bound to the dispatch itself: the wall loses the focus while the window is torn down, after
  // the show (and its dispatch) are gone.
  connect(m_lstCards, &CardWallView::onKeyUp, &dispatch(), &TriggerDispatch::lstCardsKeyUp);
  connect(
      m_lstCards, &CardWallView::onFocusLost, &dispatch(), &TriggerDispatch::lstCardsKeysReleased);
}

// Consuming the event keeps `QMainWindow` from putting the tip into the status bar.
bool TfmMain::event(QEvent* event) {
  // The status bar stays empty: hints show as tooltips, never as status tips that would hide
  // its panels.
  if (event->type() == QEvent::StatusTip) return true;
  return QMainWindow::event(event);
}

void TfmMain::showFailureBox(const QString& message) {
  // `m_shownOnce` is set by `FormShow`, which empties the queue from a zero-delay timer through
  // `AppException` and so back into this method.
  if (!m_shownOnce) {
    // A failure during start-up is shown once the window is up and the event loop runs: a box
    // opened here would hold the start-up inside its own loop, before a session manager has
    // its answer and before a close signal has anyone to close.
    m_startupFailures << message;
    return;
  }
  // A hidden window gets a box with no parent, so the box shows on its own instead of hanging from
  // an invisible window.
  QMessageBox::critical(isVisible() ? this : nullptr, uRes::kAppName, message);
}

void TfmMain::UpdateTitle() {
  // Called on each resize through `FormResize` too, not only when the title changes.
  setWindowTitle(cardSet().TitleText());
}
