/*
 * Builds a show in a fresh temporary folder: the constructor copies the program in, makes each
 * card's tone with sox (then lame for .mp3 names), and writes the card file that names those
 * sounds. The first failing step stores its reason in m_error and ends the constructor, so callers
 * must check error() before using the folder.
 */
#include "ShowFolder.h"

#include "ChildProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace e2e {

namespace {
// Long enough that no sound ends by itself while the test waits for the next one.
constexpr int kToneSeconds = 30;
} // namespace

ShowFolder::ShowFolder(const QString& programPath, const std::vector<ToneCard>& cards)
    : m_dir(QDir::tempPath() + QStringLiteral("/jr-e2e-XXXXXX")) {
  if (!m_dir.isValid()) {
    m_error = QStringLiteral("no temporary folder: %1").arg(m_dir.errorString());
    return;
  }
  if (!QFile::copy(programPath, program())) {
    m_error = QStringLiteral("cannot copy the program %1").arg(programPath);
    return;
  }
  for (const ToneCard& card : cards)
    if (!makeTone(card)) return;
  writeCardFile(cards);
}

QString ShowFolder::program() const {
  return m_dir.filePath(QStringLiteral("jinglerack"));
}
QString ShowFolder::cardFile() const {
  return m_dir.filePath(QStringLiteral("Cards.dat"));
}
QString ShowFolder::settingsFile() const {
  return m_dir.filePath(QStringLiteral("jinglerack.ini"));
}

bool ShowFolder::makeTone(const ToneCard& card) {
  const QString target = m_dir.filePath(card.fileName);
  const bool mp3 = card.fileName.endsWith(QLatin1String(".mp3"));
  // For an MP3 card sox first writes name.mp3.wav, e.g. moyen.mp3.wav, which lame encodes into
  // moyen.mp3 and which is then removed.
  const QString wav = mp3 ? target + QStringLiteral(".wav") : target;
  // No input file (-n): a stereo sine of kToneSeconds at the card's rate, synthesized 6 dB below
  // full scale.
  const QStringList synth = { QStringLiteral("-n"), QStringLiteral("-r"),
    QString::number(card.sampleRate), QStringLiteral("-c"), QStringLiteral("2"), wav,
    QStringLiteral("synth"), QString::number(kToneSeconds), QStringLiteral("sine"),
    QString::number(card.frequencyHz), QStringLiteral("gain"), QStringLiteral("-6") };
  if (runCommand(QStringLiteral("sox"), synth) != 0) {
    m_error = QStringLiteral("sox cannot make %1").arg(wav);
    return false;
  }
  if (mp3) {
    if (runCommand(QStringLiteral("lame"),
            { QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"), wav, target })
        != 0) {
      m_error = QStringLiteral("lame cannot make %1").arg(target);
      return false;
    }
    QFile::remove(wav);
  }
  return true;
}

bool ShowFolder::writeCardFile(const std::vector<ToneCard>& cards) {
  QFile file(cardFile());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    m_error = QStringLiteral("cannot write %1").arg(cardFile());
    return false;
  }
  QTextStream out(&file);
  // Card sections are numbered from 1 with three digits: the second card is [Card_002].
  out << "[CardsCount]\nCount=" << cards.size() << "\n";
  int number = 0;
  for (const ToneCard& card : cards) {
    out << QStringLiteral("[Card_%1]\n").arg(++number, 3, 10, QLatin1Char('0'))
        << "Name=" << card.name << "\nRem1=" << card.frequencyHz << " Hz\nRem2=-\n"
        << "AudioFileName=" << m_dir.filePath(card.fileName) << "\nLogoFileName=\n"
        << "CardTrigEventKeyboard=" << (card.functionKey.isEmpty() ? 0 : 1) << "\n"
        << "CardTrigEventKeyboardShortcut=" << card.functionKey << "\n"
        << "TrigEventClick=" << int(card.click) << "\n"
        << "TrigEventDblClickNeeded=" << int(card.doubleClick) << "\n"
        << "TrigEventMidiIn=1\nTrigEventMidiInChannel=1\n"
        << "TrigEventMidiInNote=" << card.midiNote << "\n";
  }
  return true;
}

} // namespace e2e
