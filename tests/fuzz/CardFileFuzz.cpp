// The card-file reader on any bytes: a show file may be damaged, hand-edited or from another
// machine. Reading never crashes, and what was read is what a save writes back: the cards
// read from the saved file are the cards read from the damaged one.
#include "FuzzSupport.h"
#include "base/Failures.h"
#include "cards/CardFields.h"
#include "cards/CardFile.h"
#include "cards/CardSet.h"

#include <cstdlib>

namespace {

bool sameCards(const CardSet& a, const CardSet& b) {
  if (a.lstCards.count() != b.lstCards.count()) return false;
  for (int i = 0; i < a.lstCards.count(); ++i) {
    const TCard x = CardFromWall(*a.lstCards.cardAt(i));
    const TCard y = CardFromWall(*b.lstCards.cardAt(i));
    for (const CardField& field : kCardFields) {
      if (field.text && x.*field.text != y.*field.text) return false;
      if (field.flag && x.*field.flag != y.*field.flag) return false;
      if (field.number && x.*field.number != y.*field.number) return false;
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = fuzz::writeScratchFile(QStringLiteral("Cards.dat"), data, size);
  CardSet read;
  try {
    Cards_LoadFromFile(read, path);
  } catch (const EJinglerack&) {
    return 0; // an unreadable file is refused, as it should be
  }
  const QString savedPath = fuzz::writeScratchFile(QStringLiteral("Saved.dat"), nullptr, 0);
  Cards_SaveToFile(read, savedPath);
  CardSet reread;
  Cards_LoadFromFile(reread, savedPath);
  if (!sameCards(read, reread)) std::abort();
  return 0;
}
