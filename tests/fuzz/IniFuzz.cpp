// The INI reader on any bytes: a card or settings file may come from anywhere (a Windows
// machine, a damaged disk, a hand edit). Decoding picks an encoding and never fails; the text
// then splits into lines that come back unchanged, and a value written reads back as written.
#include "FuzzSupport.h"
#include "ini/IniDocument.h"
#include "ini/TextEncoding.h"

#include <cstdlib>

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// What a value reads back as once written: line breaks become spaces.
QString asStored(QString value) {
  return value.replace(u'\r', u' ').replace(u'\n', u' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ini::DecodedText decoded = ini::decodeText(fuzz::viewOf(data, size));
  ini::IniDocument document = ini::IniDocument::parse(decoded.text);
  check(document.text() == decoded.text);

  const QString section = QStringLiteral("Card_001");
  const QString key = QStringLiteral("Name");
  (void)document.value(section, key);
  (void)document.hasSection(section);
  (void)ini::parseProfileInteger(
      document.value(QStringLiteral("CardsCount"), QStringLiteral("Count")).value_or(QString()));

  // The input's last line as a value: blanks, quotes and odd characters included.
  const QString value
      = decoded.text.mid(decoded.text.lastIndexOf(u'\n') + 1).left(ini::kMaxValueLength - 2);
  document.setValue(section, key, value);
  check(document.value(section, key) == asStored(value));
  const ini::IniDocument reread = ini::IniDocument::parse(document.text());
  check(reread.value(section, key) == asStored(value));

  ini::TextEncoding encoding = decoded.encoding;
  (void)ini::encodeText(document.text(), encoding);
  return 0;
}
