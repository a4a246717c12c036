#include "CardCheck.h"

#include "base/uRes.h"
#include "cards/CardFile.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "ini/IniFile.h"

#include <QFileInfo>
#include <QHash>

namespace {

CheckedCard describe(const cardwall::Card& card, int position) {
  CheckedCard c;
  c.position = position;
  c.name = card.caption();
  c.summary = card.itemText(ctiTrigEventTypeStr);
  c.keyboard = card.itemBool(ctiTrigEventKeyboard);
  c.key = card.itemText(ctiTrigEventKeyboardShortcut);
  c.midi = card.itemBool(ctiTrigEventMidiIn);
  c.channel = card.itemInt(ctiTrigEventMidiChannel);
  c.note = card.itemInt(ctiTrigEventMidiNote);
  c.audioFileName = card.itemText(ctiAudioFileName);
  c.logoFileName = card.itemText(ctiLogoFileName);
  return c;
}

bool offeredByEditor(const QString& key) {
  for (const QString& offered : uRes::kKeyboardShortcuts)
    if (key == offered) return true;
  return false;
}

} // namespace

CheckReport CheckCards(const CardSet& set, const ini::IniFile& file, AudioProbe audioProblem) {
  using namespace uRes;
  CheckReport report;
  // The first card holding a key or a MIDI channel and note is the one that fires; the dispatch
  // looks at the key text and at the low 8 bits of channel and note, whatever the flags say.
  QHash<QString, int> firstWithKey;
  QHash<int, int> firstWithMidi;
  for (int p = 0; p < set.lstCards.count(); ++p) {
    const cardwall::Card& card = *set.lstCards.cardAt(p);
    const CheckedCard c = describe(card, p + 1);
    report.cards.push_back(c);
    auto problem = [&](const char* kind, const QString& message) {
      report.problems.push_back({ c.position, c.name, QString::fromLatin1(kind), message });
    };

    const QString section = CardSectionName(c.position);
    if (!file.SectionExists(section)) problem("section-missing", kCheckMissingSection.arg(section));

    if (c.audioFileName.isEmpty()) {
      problem("audio-none", kCheckNoAudio);
    } else if (!QFileInfo(c.audioFileName).isFile()) {
      problem("audio-missing", kCheckAudioMissing.arg(c.audioFileName));
    } else if (const QString why = audioProblem(c.audioFileName); !why.isEmpty()) {
      problem("audio-unreadable", kCheckAudioUnreadable.arg(c.audioFileName, why));
    }

    if (!c.logoFileName.isEmpty()) {
      if (!QFileInfo(c.logoFileName).isFile())
        problem("picture-missing", kCheckPictureMissing.arg(c.logoFileName));
      else if (card.itemPicture(ctiLogoPicture).isNull())
        problem("picture-unreadable", kCheckPictureUnreadable.arg(c.logoFileName));
    }

    if (!c.key.isEmpty()) {
      if (!offeredByEditor(c.key)) problem("key-unknown", kCheckUnknownKey.arg(c.key));
      if (const auto first = firstWithKey.constFind(c.key); first != firstWithKey.constEnd()) {
        if (c.keyboard) {
          const CheckedCard& owner = report.cards[*first - 1];
          problem("key-taken",
              kCheckKeyTaken.arg(c.key)
                  .arg(owner.position, 3, 10, QLatin1Char('0'))
                  .arg(owner.name));
        }
      } else {
        firstWithKey.insert(c.key, c.position);
      }
    }

    const int midiKey = ((c.channel & 0xFF) << 8) | (c.note & 0xFF);
    if (const auto first = firstWithMidi.constFind(midiKey); first != firstWithMidi.constEnd()) {
      if (c.midi) {
        const CheckedCard& owner = report.cards[*first - 1];
        problem("midi-taken",
            kCheckMidiTaken.arg(c.channel)
                .arg(c.note)
                .arg(owner.position, 3, 10, QLatin1Char('0'))
                .arg(owner.name));
      }
    } else {
      firstWithMidi.insert(midiKey, c.position);
    }
  }
  return report;
}
