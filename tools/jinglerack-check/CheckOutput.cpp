/*
 * Turns a CheckReport and its loudness figures into either French text lines or indented JSON, so
 * both outputs carry the same data. The text version prints a header with the card count. Each
 * card then gets a card line, a sound-file line, a loudness line when the sound was measured, and
 * a picture-file line. Problem lines and a closing total follow. The JSON version uses stable keys
 * instead of uRes wording. CheckErrorJson gives scripts the same top-level "file" and "ok" fields
 * when the file could not be read.
 */
#include "CheckOutput.h"

#include "base/uRes.h"
#include "cards/CardSet.h"
#include "triggers/Levelling.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

// Pads to at least three digits: 7 gives "007", while 1234 stays "1234" because the width is only
// a minimum.
QString number3(int position) {
  return QStringLiteral("%1").arg(position, 3, 10, QLatin1Char('0'));
}

QString howFound(const cardpaths::ResolvedPath& path) {
  using namespace uRes;
  using cardpaths::FoundBy;
  QString how;
  switch (path.how) {
  case FoundBy::None:
    return QString();
  case FoundBy::AsStored:
    how = kCheckFoundAsStored;
    break;
  case FoundBy::RelativeToCardFile:
    how = kCheckFoundRelative;
    break;
  case FoundBy::TailUnderFolder:
    how = kCheckFoundByTail.arg(path.folder);
    break;
  case FoundBy::Missing:
    how = kCheckFoundMissing;
    break;
  }
  // The ambiguity note is added after any way of finding, Missing included, so the operator sees
  // every candidate file.
  if (!path.ambiguous.isEmpty())
    how += kCheckFoundAmbiguous.arg(path.ambiguous.join(QStringLiteral(", ")));
  return how;
}

// One line per named file: the stored name, the file opened, and how it was found.
QString fileLine(const QString& what, const cardpaths::ResolvedPath& path) {
  // None means the card names no file, so no line is printed at all rather than a line with "-".
  if (path.how == cardpaths::FoundBy::None) return QString();
  return uRes::kCheckFileLine.arg(
             what, path.stored, path.found() ? path.file : QStringLiteral("-"), howFound(path))
      + QLatin1Char('\n');
}

QJsonObject fileJson(const cardpaths::ResolvedPath& path) {
  // Indexed by the enum's integer value, so this order has to follow FoundBy's declaration order.
  static const char* const kHow[]
      = { "none", "as-stored", "relative-to-card-file", "tail-under-folder", "missing" };
  QJsonObject file { { "stored", path.stored }, { "resolved", path.file },
    { "foundBy", kHow[int(path.how)] } };
  if (path.how == cardpaths::FoundBy::TailUnderFolder) file.insert("folder", path.folder);
  if (!path.ambiguous.isEmpty())
    file.insert("ambiguous", QJsonArray::fromStringList(path.ambiguous));
  return file;
}

// Rounds to two decimals, so -23.456 becomes -23.46. NaN or infinite figures become JSON null,
// since JSON has no number for them.
QJsonValue figureJson(double value) {
  return std::isfinite(value) ? QJsonValue(std::round(value * 100) / 100) : QJsonValue();
}

// Null when the sound was not resolved or has no measured figure. This is the same condition under
// which the text report skips its loudness line.
QJsonValue loudnessJson(const ShowLoudness& loudness, const cardpaths::ResolvedPath& audio) {
  const auto found = loudness.figures.find(audio.file);
  if (!audio.found() || found == loudness.figures.end()) return QJsonValue();
  return QJsonObject { { "integrated", figureJson(found->second.integrated) },
    { "truePeak", figureJson(found->second.truePeak) } };
}

QString countText(int count) {
  // The same count text as the main window's title.
  const QString title = CardSet::TitleText(QString(), count);
  // Keeps what lies between the last '[' and the final character of the title. A title "x [5 y]"
  // gives "5 y".
  return title.mid(title.lastIndexOf(QLatin1Char('[')) + 1).chopped(1);
}

} // namespace

QString CheckReportText(
    const QString& fileName, const CheckReport& report, const ShowLoudness& loudness) {
  using namespace uRes;
  QString text = kCheckHeader.arg(fileName, countText(static_cast<int>(report.cards.size())));
  text += QLatin1Char('\n');
  for (const CheckedCard& c : report.cards) {
    // An empty key prints kCheckNoKey. A key whose keyboard trigger is off is still shown, wrapped
    // in kCheckKeyOff.
    const QString key = c.key.isEmpty() ? kCheckNoKey
        : c.keyboard                    ? c.key
                                        : kCheckKeyOff.arg(c.key);
    const QString midi = (c.midi ? kCheckMidiOn : kCheckMidiOff).arg(c.channel).arg(c.note);
    text += kCheckCardLine.arg(number3(c.position), c.name, c.summary, key, midi);
    text += QLatin1Char('\n');
    text += fileLine(kCheckSoundLabel, c.audio);
    if (const auto found = loudness.figures.find(c.audio.file);
        c.audio.found() && found != loudness.figures.end())
      text += kCheckLoudnessLine.arg(Levelling::figureText(found->second)) + QLatin1Char('\n');
    text += fileLine(kCheckPictureLabel, c.logo);
  }
  for (const CheckProblem& p : report.problems) {
    // Position 0 marks a problem with the file as a whole, which has no card number or name to
    // print.
    text += p.position == 0 ? kCheckFileProblemLine.arg(p.message)
                            : kCheckProblemLine.arg(number3(p.position), p.name, p.message);
    text += QLatin1Char('\n');
  }
  text
      += report.problems.empty() ? kCheckNoProblem : kCheckProblemCount.arg(report.problems.size());
  text += QLatin1Char('\n');
  return text;
}

QByteArray CheckReportJson(
    const QString& fileName, const CheckReport& report, const ShowLoudness& loudness) {
  QJsonArray cards;
  for (const CheckedCard& c : report.cards)
    cards.append(QJsonObject { { "position", c.position }, { "name", c.name },
        { "trigger", c.summary }, { "keyboard", c.keyboard }, { "key", c.key }, { "midi", c.midi },
        { "midiChannel", c.channel }, { "midiNote", c.note }, { "audioFile", c.audioFileName },
        { "pictureFile", c.logoFileName }, { "audio", fileJson(c.audio) },
        { "picture", fileJson(c.logo) }, { "loudness", loudnessJson(loudness, c.audio) } });
  QJsonArray problems;
  for (const CheckProblem& p : report.problems)
    problems.append(QJsonObject { { "position", p.position }, { "name", p.name },
        { "kind", p.kind }, { "message", p.message } });
  // "ok" is true only with no problems, which matches main's exit status 0. "loudnessMedian" is
  // null when no card had an integrated loudness.
  const QJsonObject root { { "file", fileName }, { "ok", report.problems.empty() },
    { "cards", cards }, { "problems", problems },
    { "loudnessMedian", loudness.median ? figureJson(*loudness.median) : QJsonValue() } };
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray CheckErrorJson(const QString& fileName, const QString& error) {
  return QJsonDocument(QJsonObject { { "file", fileName }, { "ok", false }, { "error", error } })
      .toJson(QJsonDocument::Indented);
}
