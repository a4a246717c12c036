// MP3 files as editors and cutters write them, played on a pulled output: every frame to the
// last one, and the length right before the countdown starts.
#include "AudioFixtures.h"
#include "PulledPlayer.h"
#include "audio/engine/AudioEngine.h"
#include "audio/sources/AudioDecoder.h"
#include "audio/sources/AudioSource.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

using namespace AudioFixtures;

namespace {

void run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  ASSERT_TRUE(process.waitForFinished(60000) && process.exitCode() == 0)
      << program.toStdString() << ": " << process.readAllStandardError().toStdString();
}

long long framesOf(const QString& wav) {
  SF_INFO info {};
  SNDFILE* file = sf_open(wav.toLocal8Bit().constData(), SFM_READ, &info);
  if (!file) return -1;
  sf_close(file);
  return info.frames;
}

class Mp3Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // A loud first second then quiet: the first frame's bit rate says the file is much
    // shorter than it is. -t: no Xing/Info frame, as many editors and cutters write them.
    const QString loud = synth(dir(), "loud.wav", 48000, 2, { "1", "whitenoise", "vol", "0.9" });
    const QString quiet
        = synth(dir(), "quiet.wav", 48000, 2, { "7", "sine", "440", "vol", "0.02" });
    m_wav = dir() + "/show.wav";
    run("sox", { loud, quiet, m_wav });
    m_mp3 = dir() + "/show.mp3";
    run("lame", { "--quiet", "-V", "2", "-t", m_wav, m_mp3 });
    // The same file decoded by another decoder (libmad, through sox).
    const QString other = dir() + "/other.wav";
    run("sox", { m_mp3, other });
    m_otherFrames = framesOf(other);
    ASSERT_GT(m_otherFrames, 0);
  }
  QString dir() const { return m_dir.path(); }

  QTemporaryDir m_dir;
  QString m_wav, m_mp3;
  long long m_otherFrames = 0;
  PulledPlayer m_pulled;
};

// One MP3 frame plus the decoder delay: how far two decoders may differ on a file that does
// not say its delay and padding.
constexpr long long kDecoderSlackFrames = 1152 + 529;

TEST_F(Mp3Playback, AVbrFileWithoutXingFramePlaysWholeWithItsLengthKnownAtOnce) {
  m_pulled.player().Prepare(m_mp3);
  m_pulled.service();
  m_pulled.openAndPlay(m_mp3);
  const qint64 lengthAtFire = m_pulled.player().Length();
  const double otherMs = double(m_otherFrames) * 1000.0 / 48000.0;
  EXPECT_NEAR(double(lengthAtFire), otherMs, 40.0)
      << "the length before the first tick is the header's estimate, not the file's";

  int ends = 0;
  const Stereo out = m_pulled.pullToEnd(20 * 48000, &ends);
  ASSERT_EQ(ends, 1);
  const auto loud = [](float x) { return std::fabs(x) > 1e-4f; };
  const auto last = std::find_if(out.left.rbegin(), out.left.rend(), loud);
  const long long heard = out.left.rend() - last;
  EXPECT_NEAR(double(heard), double(m_otherFrames), double(kDecoderSlackFrames))
      << "the play stopped before the file's last frame";
  EXPECT_GE(heard, framesOf(m_wav) - 1152) << "the quiet part was not played to its end";
  EXPECT_NEAR(double(m_pulled.player().Length()), otherMs, 40.0);
  EXPECT_EQ(m_pulled.player().Position(), m_pulled.player().Length());
}

TEST_F(Mp3Playback, AFileOpenedAtFireTimeHasItsExactLengthOnceMeasured) {
  m_pulled.openAndPlay(m_mp3);
  m_pulled.pull(m_pulled.periodFrames()); // the engine measures it in the background
  EXPECT_NEAR(double(m_pulled.player().Length()), double(m_otherFrames) * 1000.0 / 48000.0, 40.0);
}

TEST_F(Mp3Playback, AFileWithItsLameHeaderPlaysGaplessToTheSample) {
  const QString tagged = dir() + "/tagged.mp3";
  run("lame", { "--quiet", "-V", "2", m_wav, tagged });
  m_pulled.openAndPlay(tagged);
  int ends = 0;
  const Stereo out = m_pulled.pullToEnd(20 * 48000, &ends);
  ASSERT_EQ(ends, 1);
  EXPECT_EQ(m_pulled.player().Length(), framesOf(m_wav) * 1000 / 48000)
      << "encoder delay and padding must not count";
}

// A path that blocks when opened (a FIFO with no writer, as a stalled share would) is refused
// at once, at fire time and when prepared, and holds up nothing.
// What this process has read from files so far (every read and pread, any thread).
long long bytesRead() {
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

// The length of an MP3 with a Xing/Info frame comes from that frame: opening it reads its first
// frames only. One of variable bit rate without it is read through once, in the background, and
// never again while it stays as it is.
TEST_F(Mp3Playback, OnlyAVariableBitRateFileWithoutLengthFrameIsReadThroughAndOnlyOnce) {
  // A minute: long enough that reading it through stands out from opening it. Loud noise first,
  // then a quiet sine: the bit rate changes on the way.
  const QString sine = synth(dir(), "sine.wav", 48000, 2, { "59", "sine", "440", "vol", "0.5" });
  const QString noise = synth(dir(), "noise.wav", 48000, 2, { "1", "whitenoise", "vol", "0.9" });
  const QString wav = dir() + "/minute.wav";
  run("sox", { noise, sine, wav });
  const QString tagged = dir() + "/tagged.mp3";
  const QString untagged = dir() + "/untagged.mp3";
  run("lame", { "--quiet", "-b", "128", wav, tagged });
  run("lame", { "--quiet", "-V", "2", "-t", wav, untagged });
  const long long taggedSize = QFileInfo(tagged).size();
  const long long untaggedSize = QFileInfo(untagged).size();
  AudioEngine& engine = m_pulled.player().engine();

  long long before = bytesRead();
  auto source = engine.open(tagged);
  engine.service();
  const long long taggedRead = bytesRead() - before;
  EXPECT_LT(taggedRead, taggedSize / 8) << "opening a file with a Xing frame read it through";
  EXPECT_TRUE(source->lengthKnownExactly());
  EXPECT_EQ(source->lengthMs(), 60000);
  engine.release(source);

  before = bytesRead();
  for (int i = 0; i < 3; ++i) {
    source = engine.open(untagged);
    engine.service();
    EXPECT_TRUE(source->lengthKnownExactly());
    engine.release(source);
  }
  const long long untaggedRead = bytesRead() - before;
  EXPECT_GE(untaggedRead, untaggedSize) << "the file without Xing frame was never measured";
  EXPECT_LT(untaggedRead, untaggedSize + untaggedSize / 2) << "it was read through more than once";
}

// sox and many older encoders write a constant bit rate without a Xing/Info frame: the length
// comes from the file's size and first frame, past the tags at either end, exact to one frame,
// and opening the file reads a small part of it.
TEST_F(Mp3Playback, AConstantBitRateFileWithoutLengthFrameIsNotReadThrough) {
  // An APEv2 tag (header and footer, no item) then an ID3v1 tag, as taggers append them.
  const auto appendTags = [](const QString& path) {
    const auto apeBlock = [](quint32 flags) {
      QByteArray block("APETAGEX");
      for (const quint32 field : { 2000u, 32u, 0u, flags })
        for (int shift = 0; shift < 32; shift += 8)
          block.append(char((field >> shift) & 0xFF));
      return block + QByteArray(8, '\0');
    };
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(apeBlock(0xA0000000u) + apeBlock(0x80000000u));
    file.write(QByteArray("TAG") + QByteArray(125, ' '));
  };
  struct Case {
    const char* what;
    QString seconds;
    int rate;
    int channels;
    QStringList encode; // {} : sox itself
    bool tagsAtTheEnd;
  };
  const Case cases[] = {
    { "sox, 128 kbit/s, 44.1 kHz stereo", "60", 44100, 2, {}, false },
    { "lame -t, 64 kbit/s, 48 kHz mono, ID3v2 and ID3v1 tags", "120", 48000, 1,
        { "-b", "64", "--add-id3v2", "--tt", "Titre", "--ta", "Artiste" }, false },
    { "lame -t, 32 kbit/s, 22.05 kHz (MPEG-2), APE and ID3v1 tags appended", "240", 22050, 2,
        { "-b", "32" }, true },
  };
  AudioEngine& engine = m_pulled.player().engine();
  int index = 0;
  for (const Case& c : cases) {
    const QString name = QStringLiteral("cbr%1").arg(++index);
    const QString mp3 = dir() + "/" + name + ".mp3";
    if (c.encode.isEmpty()) {
      run("sox",
          { "-n", "-r", QString::number(c.rate), "-c", QString::number(c.channels), "-C", "128",
              mp3, "synth", c.seconds, "sine", "440", "vol", "0.5" });
    } else {
      const QString wav = synth(
          dir(), name + ".wav", c.rate, c.channels, { c.seconds, "sine", "440", "vol", "0.5" });
      run("lame", QStringList { "--quiet", "-t" } + c.encode + QStringList { wav, mp3 });
    }
    if (c.tagsAtTheEnd) appendTags(mp3);
    const long long size = QFileInfo(mp3).size();

    const long long before = bytesRead();
    auto source = engine.open(mp3);
    engine.service();
    const long long read = bytesRead() - before;
    EXPECT_LT(read, size / 8) << c.what << ": opening it read it through";
    EXPECT_TRUE(source->lengthKnownExactly()) << c.what;
    const std::int64_t decoded = AudioDecoder::open(mp3)->findExactLength();
    ASSERT_GT(decoded, 0) << c.what;
    const int frameSamples = c.rate >= 32000 ? 1152 : 576;
    EXPECT_NEAR(double(source->knownLengthFrames()), double(decoded), frameSamples)
        << c.what << ": the length is not the decoded one to a frame";
    engine.release(source);
  }
}

TEST(BlockingFiles, AFifoIsRefusedWithoutBlocking) {
  QTemporaryDir dir;
  const QString fifo = dir.path() + "/stalled.wav";
  ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  PulledPlayer pulled;
  pulled.player().Prepare(fifo);
  pulled.service();
  pulled.player().setFileName(fifo);
  try {
    pulled.player().Open();
    ADD_FAILURE() << "a FIFO was opened";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
  }
  const QString wav = synth(dir.path(), "a.wav", 48000, 2, { "0.2", "sine", "440" });
  pulled.openAndPlay(wav);
  int ends = 0;
  pulled.pullToEnd(48000, &ends);
  EXPECT_EQ(ends, 1) << "a file after the FIFO did not play to its end";
}

} // namespace
