/*
 * Checks a loaded show's cards against the settings file they came from and collects what would
 * fail. CheckCards first records every card as the check sees it, numbered from 1. It then walks
 * the cards again to add problems: a missing section, an absent, missing or undecodable sound, a
 * missing or undecodable picture, an unknown or shadowed keyboard shortcut, and a shadowed MIDI
 * note. Problems from the card count are not tied to a card, so they carry position 0 and no name.
 */
#include "CardCheck.h"

#include "base/AudioProblemText.h"
#include "base/uRes.h"
#include "cards/CardFields.h"
#include "cards/CardFile.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "ini/IniFile.h"
#include "show/Show.h"
#include "triggers/TriggerDispatch.h"

#include <QFileInfo>

namespace {

// Copies the trigger and file fields from the card's stored form and resolves both file names
// through the set's file paths.
CheckedCard describe(CardSet& set, const cardwall::Card& card, int position) {
  const TCard t = CardFromWall(card);
  CheckedCard c;
  c.position = position;
  c.name = t.CardName;
  c.summary = t.TrigEventTypeStr;
  c.keyboard = t.TrigEventKeyboard;
  c.key = t.TrigEventKeyboardShortcut;
  c.midi = t.TrigEventMidiIn;
  c.channel = t.TrigEventMidiInChannel;
  c.note = t.TrigEventMidiInNote;
  c.audioFileName = t.AudioFileName;
  c.logoFileName = t.LogoFileName;
  c.audio = set.filePaths.resolve(t.AudioFileName);
  c.logo = set.filePaths.resolve(t.LogoFileName);
  return c;
}

// True only when the key equals one of the entries in uRes::kKeyboardShortcuts.
bool offeredByEditor(const QString& key) {
  for (const QString& offered : uRes::kKeyboardShortcuts)
    if (key == offered) return true;
  return false;
}

// The card that fires instead of this one for one of the keys its shortcut names, or -1.
int keyOwner(const TriggerDispatch& dispatch, const QString& shortcut, int position) {
  // Tries F1 to F12, plain and with Control, because one shortcut may answer several keys. The
  // first key for which the dispatch finds a different card first gives that card's index.
  for (const Qt::KeyboardModifiers shift :
      { Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier) })
    for (int key = Qt::Key_F1; key <= Qt::Key_F12; ++key) {
      if (!TriggerDispatch::ShortcutAnswers(shortcut, key, shift)) continue;
      const int first = dispatch.Card_FindByShortcut(key, shift);
      if (first >= 0 && first != position) return first;
    }
  return -1;
}

// The card that fires instead of this one for its stored channel and note, or -1. A channel or a
// note that answers no note-on never fires anything.
int midiOwner(const TriggerDispatch& dispatch, int channel, int note, int position) {
  // Card_FindByMidiNote gives the first card for that channel and note, and it only counts when it
  // is a different card.
  const int first = dispatch.Card_FindByMidiNote(channel, note);
  return first >= 0 && first != position ? first : -1;
}

// The program reads "Count" cards; when that is none, the operator would find an empty wall.
void checkCount(const ini::IniFile& file, CheckReport& report) {
  using namespace uRes;
  auto problem = [&](const char* kind, const QString& message) {
    report.problems.push_back({ 0, QString(), QString::fromLatin1(kind), message });
  };
  // Checked in order: a missing section, then text that does not parse as an integer, then a value
  // of zero or less. For example, "abc" gives count-not-number and "0" gives count-none.
  if (!file.SectionExists(kSecCardsCount)) {
    problem("no-cards-count", kCheckNoCardsCount);
    return;
  }
  const QString text = file.ReadString(kSecCardsCount, kKeyCount, QString());
  const auto count = ini::parseProfileInteger(text);
  if (!count)
    problem("count-not-number", kCheckCountNotNumber.arg(text));
  else if (*count <= 0)
    problem("count-none", kCheckCountNone.arg(text));
}

} // namespace

CheckReport CheckCards(Show& show, const ini::IniFile& file, AudioProbe audioProblem) {
  using namespace uRes;
  CardSet& set = show.cardSet();
  const TriggerDispatch& dispatch = show.dispatch();
  CheckReport report;
  checkCount(file, report);
  // Every card is described before any is checked, because a shadowing card found by index may
  // come later in the wall.
  for (int p = 0; p < set.lstCards.count(); ++p) {
    const cardwall::Card& card = *set.lstCards.cardAt(p);
    report.cards.push_back(describe(set, card, p + 1));
  }
  for (int p = 0; p < set.lstCards.count(); ++p) {
    const CheckedCard& c = report.cards[p];
    auto problem = [&](const char* kind, const QString& message) {
      report.problems.push_back({ c.position, c.name, QString::fromLatin1(kind), message });
    };

    // Section names come from the 1-based position, the same one the cards were described with.
    const QString section = CardSectionName(c.position);
    if (!file.SectionExists(section)) problem("section-missing", kCheckMissingSection.arg(section));

    // A card gets at most one audio problem, and the decoder runs only when the file was found.
    if (c.audioFileName.isEmpty()) {
      problem("audio-none", kCheckNoAudio);
    } else if (!c.audio.found()) {
      problem("audio-missing", kCheckAudioMissing.arg(c.audioFileName));
    } else if (const QString why = audioProblem(c.audio.file); !why.isEmpty()) {
      problem("audio-unreadable", kCheckAudioUnreadable.arg(c.audio.file, AudioProblemText(why)));
    }

    if (!c.logoFileName.isEmpty()) {
      // Decoded whole by the wall's own decoder: what fails on the wall fails here.
      if (!c.logo.found())
        problem("picture-missing", kCheckPictureMissing.arg(c.logoFileName));
      else if (!CardSet::Card_LogoShows(c.logo.file))
        problem("picture-unreadable", kCheckPictureUnreadable.arg(c.logo.file));
    }

    if (!c.key.isEmpty()) {
      if (!offeredByEditor(c.key)) problem("key-unknown", kCheckUnknownKey.arg(c.key));
      // A taken key is reported only when the card's keyboard trigger is on. The owner's position
      // is padded to three digits, so card 7 shows as 007.
      if (const int first = keyOwner(dispatch, c.key, p); first >= 0 && c.keyboard) {
        const CheckedCard& owner = report.cards[first];
        problem("key-taken",
            kCheckKeyTaken.arg(c.key).arg(owner.position, 3, 10, QLatin1Char('0')).arg(owner.name));
      }
    }

    // The same rule holds for MIDI: a taken note is reported only when the card's MIDI trigger is
    // on.
    if (const int first = midiOwner(dispatch, c.channel, c.note, p); first >= 0 && c.midi) {
      const CheckedCard& owner = report.cards[first];
      problem("midi-taken",
          kCheckMidiTaken.arg(c.channel)
              .arg(c.note)
              .arg(owner.position, 3, 10, QLatin1Char('0'))
              .arg(owner.name));
    }
  }
  return report;
}
