#include "triggers/TriggerDispatch.h"

#include "audio/engine/NoteTable.h"
#include "base/uRes.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"

#include <QCoreApplication>

namespace {

constexpr int kTimerMidiInMs = 700;
const QString kCtrlMarker = QStringLiteral("CTRL");

// "F1" for Qt::Key_F1 up to "F12"; empty for any other key.
QString functionKeyName(int key) {
  if (key < Qt::Key_F1 || key > Qt::Key_F12) return {};
  return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
}

// The shortcut text names the key when the name stands in it not followed by another digit:
// "F1" answers "F1" and "CTRL+F1" but not "F10", "F11" or "F12".
bool namesKey(const QString& shortcut, const QString& keyName) {
  for (qsizetype at = shortcut.indexOf(keyName); at >= 0; at = shortcut.indexOf(keyName, at + 1)) {
    const qsizetype after = at + keyName.size();
    if (after >= shortcut.size() || !shortcut.at(after).isDigit()) return true;
  }
  return false;
}

} // namespace

TriggerDispatch::TriggerDispatch(CardSet& cards, PlayFunction Player_Play, StopFunction Player_Stop,
    Indicator& shMidiInNote, Indicator& lblMidiInNote, std::function<bool()> AppClosing,
    QObject* parent)
    : QObject(parent), m_cards(cards), m_play(std::move(Player_Play)),
      m_stop(std::move(Player_Stop)), m_shMidiInNote(shMidiInNote), m_lblMidiInNote(lblMidiInNote),
      m_appClosing(std::move(AppClosing)) {
  TimerMidiIn.setInterval(kTimerMidiInMs);
  connect(&TimerMidiIn, &QTimer::timeout, this, &TriggerDispatch::TimerMidiInTimer);
}

void TriggerDispatch::playCard(const cardwall::Card& card, const FireOrigin& origin) {
  if (m_play) m_play(card.itemText(ctiAudioFileName));
  if (CardPlayed) CardPlayed(card, origin);
}

void TriggerDispatch::Remote_FireCard(int position, FireOrigin origin) {
  cardwall::Card* card = m_cards.lstCards.cardAt(position);
  m_cards.Card_Select(card);
  if (!m_appClosing || !m_appClosing()) TimerMidiIn.start();
  m_lblMidiInNote.setText(
      origin.kind == FireOrigin::Kind::Web ? uRes::kWebStatus : uRes::kOscStatus);
  playCard(*card, origin);
}

int TriggerDispatch::Card_FindByName(const QString& name) const {
  const cardwall::CardWall& wall = m_cards.lstCards;
  for (int position = 0; position < wall.count(); ++position)
    if (wall.cardAt(position)->caption() == name) return position;
  return -1;
}

void TriggerDispatch::lstCardsCardClick(cardwall::Card* Card) {
  if (!Card) return;
  m_cards.Card_Select(Card);
  if (Card->itemBool(ctiTrigEventClick) && !Card->itemBool(ctiTrigEventDblClickNeeded))
    playCard(*Card, FireOrigin::of(FireOrigin::Kind::Click));
}

void TriggerDispatch::lstCardsCardDblClick(cardwall::Card* Card) {
  if (!Card) return;
  m_cards.Card_Select(Card);
  if (Card->itemBool(ctiTrigEventClick) && Card->itemBool(ctiTrigEventDblClickNeeded))
    playCard(*Card, FireOrigin::of(FireOrigin::Kind::DoubleClick));
}

void TriggerDispatch::lstCardsCardItemRightClick(int CardIndex, int /*ItemIndex*/) {
  if (CardIndex < 0 || CardIndex >= m_cards.lstCards.count()) return;
  m_cards.Card_Select(m_cards.lstCards.cardAt(CardIndex));
}

// A keyboard repeats a held key as presses that Qt marks as repeats only when the window system
// says so: many X servers (Xvfb among them) send each repeat as a release and a press with the
// same time stamp, which arrive as two ordinary events. A press of a key already held, or one
// that follows the key's release at the same millisecond, is such a repeat.
bool TriggerDispatch::isRepeat(int Key, bool AutoRepeat, quint64 Time) {
  const auto known = m_keys.constFind(Key);
  const bool held = known != m_keys.constEnd()
      && (known.value() == kHeld || (Time != 0 && known.value() == Time));
  m_keys.insert(Key, kHeld);
  return AutoRepeat || held;
}

void TriggerDispatch::lstCardsKeyUp(int Key, bool AutoRepeat, quint64 Time) {
  if (AutoRepeat) return; // the key is still down
  if (Time != 0)
    m_keys.insert(Key, Time);
  else
    m_keys.remove(Key);
}

void TriggerDispatch::lstCardsKeysReleased() {
  m_keys.clear();
}

void TriggerDispatch::lstCardsKeyDown(
    int Key, Qt::KeyboardModifiers Shift, bool AutoRepeat, quint64 Time) {
  if (isRepeat(Key, AutoRepeat, Time)) return;
  if (Key == Qt::Key_Space) {
    if (m_stop) m_stop();
    return;
  }
  if (functionKeyName(Key).isEmpty()) return;
  const int position = Card_FindByShortcut(Key, Shift);
  if (position < 0 || position > m_cards.lstCards.count() - 1) return;
  // Selected on the wall only: the commands keep acting on the current card.
  m_cards.lstCards.selectOnly(position);
  const cardwall::Card* card = m_cards.lstCards.cardAt(position);
  if (card->itemBool(ctiTrigEventKeyboard))
    playCard(*card, FireOrigin::key(Key - Qt::Key_F1 + 1, Shift.testFlag(Qt::ControlModifier)));
}

bool TriggerDispatch::ShortcutAnswers(
    const QString& shortcut, int Key, Qt::KeyboardModifiers Shift) {
  if (Shift.testFlag(Qt::AltModifier)) return false;
  const QString keyName = functionKeyName(Key);
  if (keyName.isEmpty()) return false;
  const bool ctrl = Shift.testFlag(Qt::ControlModifier);
  return shortcut.contains(kCtrlMarker) == ctrl && namesKey(shortcut, keyName);
}

int TriggerDispatch::Card_FindByShortcut(int Key, Qt::KeyboardModifiers Shift) const {
  const cardwall::CardWall& wall = m_cards.lstCards;
  for (int position = 0; position < wall.count(); ++position) {
    const QString shortcut = wall.cardAt(position)->itemText(ctiTrigEventKeyboardShortcut);
    if (ShortcutAnswers(shortcut, Key, Shift)) return position;
  }
  return -1;
}

int TriggerDispatch::Card_FindByMidiNote(int channel, int note) const {
  return noteAnswers().cardFor(channel, note);
}

NoteAnswers TriggerDispatch::noteAnswers() const {
  const cardwall::CardWall& wall = m_cards.lstCards;
  // The card's MIDI flag takes no part: a card answers its channel and note whatever it says.
  // The same rule picks the notes fired on arrival and the pads that show a card.
  return NoteAnswers::of(wall.count(), [&](int position) {
    const cardwall::Card* card = wall.cardAt(position);
    return std::pair { card->itemInt(ctiTrigEventMidiChannel),
      card->itemInt(ctiTrigEventMidiNote) };
  });
}

void TriggerDispatch::MidiInMidiInput(TMidiInput& Sender) {
  if (!m_appClosing || !m_appClosing()) {
    if (!TimerMidiIn.isActive()) TimerMidiIn.start();
    m_shMidiInNote.setColor(indicatorcolors::kLime);
    // Drawn before the messages are handled (which may take a moment to open a file).
    QCoreApplication::processEvents();
  }
  while (Sender.MessageCount() > 0) {
    const std::unique_ptr<TMyMidiEvent> event = Sender.GetMidiEvent();
    if (!event) break;
    MidiIn_ProcessEvent(*event); // a failure leaves here; what is still queued waits
  }
}

void TriggerDispatch::MidiIn_ProcessEvent(const TMyMidiEvent& Event) {
  MidiIn_PlayMatchingCard(Event);
  MidiIn_ShowEvent(Event);
  if (MidiIn_OfferToLearn) MidiIn_OfferToLearn(Event);
}

void TriggerDispatch::MidiIn_PlayMatchingCard(const TMyMidiEvent& Event) {
  if ((Event.MidiMessage >> 4) != 0x9 || Event.Data2 == 0) return;
  const int channel = (Event.MidiMessage & 0x0F) + 1;
  const int position = Card_FindByMidiNote(channel, Event.Data1);
  const FireOrigin origin = FireOrigin::midi(channel, Event.Data1);
  if (Event.FiredSound != 0 && MidiIn_Fired) {
    // Started on arrival by the same rule; the card is only needed if it never started.
    MidiIn_Fired(
        position >= 0 ? m_cards.lstCards.cardAt(position)->itemText(ctiAudioFileName) : QString(),
        Event.FiredSound);
    if (position >= 0 && CardPlayed) CardPlayed(*m_cards.lstCards.cardAt(position), origin);
    return;
  }
  if (position >= 0) playCard(*m_cards.lstCards.cardAt(position), origin);
}

QString TriggerDispatch::MidiEventText(const TMyMidiEvent& Event) {
  const auto hex = [](std::uint8_t byte) {
    return QStringLiteral("%1").arg(int(byte), 2, 16, QLatin1Char('0')).toUpper();
  };
  return uRes::kMidiInReception
      + QStringLiteral(" [%1-%2-%3]")
            .arg(hex(Event.MidiMessage), hex(Event.Data1))
            .arg(int(Event.Data2));
}

void TriggerDispatch::MidiIn_ShowEvent(const TMyMidiEvent& Event) {
  m_lblMidiInNote.setText(MidiEventText(Event));
}

void TriggerDispatch::MidiIn_ShowLoopedBack() {
  // The activity indicator rests now: its timer would otherwise write over the reason.
  TimerMidiInTimer();
  m_lblMidiInNote.setText(uRes::kMidiInLoopedBack);
}

void TriggerDispatch::TimerMidiInTimer() {
  TimerMidiIn.stop();
  m_shMidiInNote.setColor(indicatorcolors::kGreen);
  m_lblMidiInNote.setText(uRes::kMidiInReception);
}
