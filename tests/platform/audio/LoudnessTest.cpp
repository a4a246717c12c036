// Loudness levelling: files made at known levels measure what libebur128 says of them, play at
// the target on the pulled output (fired or started by a MIDI note), never above −1 dBTP, and
// untouched when not levelled; the figures' cache is used again, refreshed when a file changes,
// and survives being corrupt, truncated, unwritable or a FIFO.
#include "AudioFixtures.h"
#include "PulledPlayer.h"
#include "WaitUntil.h"
#include "audio/analysis/LoudnessMeter.h"
#include "audio/analysis/LoudnessService.h"
#include "audio/engine/AudioEngine.h"
#include "audio/sources/AudioSource.h"
#include "audio/sources/FileIdentity.h"
#include "cards/CardTemplate.h"
#include "show/Show.h"
#include "triggers/Levelling.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <ebur128.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace AudioFixtures;

namespace {

// Used for the phase of the 1 kHz test sines, where a full cycle is 2π over 48 samples at 48 kHz.
constexpr double kPi = 3.14159265358979323846;

// A float WAV whose samples `sample(frame, channel)` gives.
QString writeWav(const QString& path, int rate, int channels, std::size_t frames,
    const std::function<float(std::size_t, int)>& sample) {
  // Zeroed first so that libsndfile sees no stray frame count or section fields when it opens for
  // writing.
  SF_INFO info {};
  info.samplerate = rate;
  info.channels = channels;
  // 32-bit float samples keep each value `sample` returns as a float, so decode and measurement
  // see the same numbers the test computed.
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  // A throw rather than a gtest assertion, because this helper returns a value and is called
  // inside case-table initialisers.
  if (!file) throw std::runtime_error("cannot write " + path.toStdString());
  // Interleaved buffer: frame i, channel c sits at i * channels + c; for a 3 s stereo file that is
  // 144000 frames and 288000 floats.
  std::vector<float> data(frames * std::size_t(channels));
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      data[i * std::size_t(channels) + std::size_t(c)] = sample(i, c);
  sf_writef_float(file, data.data(), sf_count_t(frames));
  sf_close(file);
  // Returning the path lets a case table create the file and name it in one expression.
  return path;
}

// A 1 kHz sine at 48 kHz with the same sample on every channel; the tests take its integrated
// loudness as 20·log10(peak), so 0.1 gives −20 LUFS and 0.5 about −6.02 LUFS.
QString sine(const QString& path, double peak, int channels = 2, double seconds = 3.0) {
  return writeWav(path, 48000, channels, std::size_t(48000 * seconds), [peak](std::size_t i, int) {
    return float(peak * std::sin(2 * kPi * 1000.0 * double(i) / 48000.0));
  });
}

// Uniform white noise in [−amplitude, amplitude], stereo at 48 kHz; the fixed default seed writes
// the same samples on every run, so figures measured from it are repeatable.
QString noise(const QString& path, double amplitude, unsigned seed = 7, int seconds = 3) {
  // Interleaved left/right pairs: 3 s gives 48000 · 3 · 2 = 288000 values, halved below into
  // 144000 frames.
  std::vector<float> values(std::size_t(48000 * seconds * 2));
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(float(-amplitude), float(amplitude));
  for (float& v : values)
    v = uniform(random);
  // The lambda captures `values` by reference; that holds because writeWav calls it only before it
  // returns.
  return writeWav(path, 48000, 2, values.size() / 2,
      [&](std::size_t i, int c) { return values[i * 2 + std::size_t(c)]; });
}

// Integrated loudness in LUFS and the louder channel's true peak in dBTP, as the library reports
// them.
struct Measured {
  double integrated;
  double truePeak;
};

// What libebur128 itself says of stereo samples.
Measured measureStereo(const Stereo& sound, int rate = 48000) {
  // Integrated-loudness and true-peak modes only; the reference the engine's own figures are
  // checked against.
  ebur128_state* state = ebur128_init(2, unsigned(rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  // libebur128 takes interleaved frames, so the two planar channels are woven back together.
  std::vector<float> interleaved;
  for (std::size_t i = 0; i < sound.left.size(); ++i) {
    interleaved.push_back(sound.left[i]);
    interleaved.push_back(sound.right[i]);
  }
  // The frame count is the left channel's length; the right is assumed to be as long.
  ebur128_add_frames_float(state, interleaved.data(), sound.left.size());
  Measured result {};
  ebur128_loudness_global(state, &result.integrated);
  double left = 0, right = 0;
  ebur128_true_peak(state, 0, &left);
  ebur128_true_peak(state, 1, &right);
  // True peaks come back as linear amplitudes; the larger of the two is turned into dB, so silence
  // gives −infinity here.
  result.truePeak = 20 * std::log10(std::max(left, right));
  ebur128_destroy(&state);
  return result;
}

// Each test gets its own temporary folder, cache path and pulled output, so no figure, gain or
// sound carries over between tests.
class Loudness : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString dir() const { return m_dir.path(); }
  // The cache sits inside the temporary folder, so a test never reads a figure another test wrote.
  QString cacheFile() const { return dir() + "/cache/jinglerack/loudness.tsv"; }
  AudioEngine& engine() { return m_pulled.player().engine(); }
  // Measures the file now, on this thread, and gives the engine the gain that brings it to
  // `target`.
  void level(const QString& path, double target) {
    engine().setFileGains({ { path, loudness::levellingGain(loudness::measure(path), target) } });
  }

  QTemporaryDir m_dir;
  PulledPlayer m_pulled;
};

// Two figures compared per file: integrated loudness against a known value or the library's own,
// and true peak against the library within 0.3 dB.
TEST_F(Loudness, FilesMeasureWhatTheLibrarySaysOfTheSoundThatPlays) {
  struct Case {
    const char* what;
    QString path;
    double integrated; // NAN: what the library says of the file's decoded samples
    double tolerance;
  };
  const Case cases[] = {
    { "stereo sine, peak 0.5", sine(dir() + "/s05.wav", 0.5), 20 * std::log10(0.5), 0.1 },
    { "stereo sine, peak 0.1", sine(dir() + "/s01.wav", 0.1), -20.0, 0.1 },
    // A mono file plays on both sides: it measures as the stereo it becomes.
    { "mono sine, peak 0.1", sine(dir() + "/m01.wav", 0.1, 1), -20.0, 0.1 },
    { "noise", noise(dir() + "/noise.wav", 0.2), NAN, 0.01 },
    { "44.1 kHz MP3 of a sine, peak 0.25",
        encodeMp3(synth(dir(), "s44.wav", 44100, 2, { "3", "sine", "1000", "vol", "0.25" }),
            dir() + "/s44.mp3"),
        NAN, 0.1 },
  };
  for (const Case& c : cases) {
    const LoudnessFigure figure = loudness::measure(c.path);
    const Measured expected
        = measureStereo(decode(c.path), QFileInfo(c.path).suffix() == "mp3" ? 44100 : 48000);
    // NAN in a case means no closed-form value: the reference meter's reading of the decoded
    // samples is used instead.
    const double integrated = std::isnan(c.integrated) ? expected.integrated : c.integrated;
    EXPECT_NEAR(figure.integrated, integrated, c.tolerance) << c.what;
    EXPECT_NEAR(figure.truePeak, expected.truePeak, 0.3) << c.what << ": true peak";
  }
}

// Both files are one second at 48 kHz; the click is a single sample of 0.9 at frame 100 with
// silence around it.
TEST_F(Loudness, SilenceAndASingleClickGetNoGainNeverAnInfiniteOne) {
  const QString silence
      = writeWav(dir() + "/silence.wav", 48000, 2, 48000, [](auto, int) { return 0.f; });
  const QString click = writeWav(dir() + "/click.wav", 48000, 2, 48000,
      [](std::size_t i, int) { return i == 100 ? 0.9f : 0.f; });
  const LoudnessFigure quiet = loudness::measure(silence);
  EXPECT_FALSE(quiet.hasLoudness()) << "pure silence has no loudness figure";
  // With no loudness figure, the gain falls back to exactly 1 rather than a division by an absent
  // level.
  EXPECT_EQ(loudness::levellingGain(quiet, -16), 1.0f) << "silence is played at unity";
  const LoudnessFigure single = loudness::measure(click);
  const float clickGain = loudness::levellingGain(single, -14);
  EXPECT_TRUE(std::isfinite(clickGain));
  // 0.9 is about −0.92 dBFS, already above −1 dBTP, so the peak rule forbids any raise whatever
  // loudness the lone sample measures.
  EXPECT_LE(clickGain, 1.0f) << "a lone click at 0.9 is never raised above −1 dBTP";
}

// The level on the output: levelled files play at the target whatever their own level, whether
// the player fires them or a MIDI note starts them (head and rest at the same gain).
TEST_F(Loudness, LevelledFilesPlayAtTheTargetOnTheOutput) {
  struct Case {
    const char* what;
    QString path;
    double target;
  };
  const Case cases[] = {
    { "sine at −20 LUFS to −16", sine(dir() + "/a.wav", 0.1), -16 },
    { "sine at −6 LUFS to −23", sine(dir() + "/b.wav", 0.5), -23 },
    { "noise to −18", noise(dir() + "/c.wav", 0.05), -18 },
  };
  // 48000 · 3 = 144000 frames: the whole three-second file, so the measure covers all of it.
  constexpr std::size_t kFrames = 48000 * 3;
  for (const Case& c : cases) {
    // The gain is set before the file is opened, so both the fired and the noted plays below use
    // it.
    level(c.path, c.target);
    m_pulled.openAndPlay(c.path);
    const Stereo fired = m_pulled.pull(kFrames);
    // ±0.5 LU around the target; the −20 LUFS sine needs +4 dB, the −6 LUFS sine −17 dB.
    EXPECT_NEAR(measureStereo(fired).integrated, c.target, 0.5)
        << c.what << ", fired by the player";
    // Closing and pulling 4096 frames lets the output finish with the fired sound before the note
    // starts.
    m_pulled.player().Close();
    m_pulled.pull(4096);

    engine().setNoteSounds({ { 1, 60, c.path } });
    // Gives the decoder its turn so the note's head is decoded before the note fires; fireNote
    // returns 0 when no head is ready.
    m_pulled.service();
    ASSERT_NE(engine().fireNote(1, 60, 0), 0u) << c.what << ": the note's head is not ready";
    const Stereo noted = m_pulled.pull(kFrames);
    // Its decoded head and the rest at one gain: the very samples the player's fire gave.
    for (std::size_t i = 0; i < kFrames; ++i)
      ASSERT_EQ(noted.left[i], fired.left[i]) << c.what << ": the note's sound differs at " << i;
    // Silenced and drained so the next case's note is not mixed with this one's tail.
    engine().silence();
    m_pulled.pull(4096);
  }
}

TEST_F(Loudness, AFileWhosePeakWouldClipGetsLessGainAndStaysBelowMinusOneDbtp) {
  // A quiet sine (about −30 LUFS) with loud clicks: +16 dB would take the clicks far above 0 dBFS.
  const QString peaky = writeWav(dir() + "/peaky.wav", 48000, 2, 48000 * 3, [](std::size_t i, int) {
    return float(
        0.03 * std::sin(2 * kPi * 1000.0 * double(i) / 48000.0) + (i % 12000 == 6000 ? 0.8 : 0.0));
  });
  level(peaky, -14);
  // 10^(16/20) ≈ 6.31, the gain that loudness alone would ask for.
  EXPECT_LT(engine().fileGain(peaky), std::pow(10.0f, 16.0f / 20)) << "the gain was not lowered";
  m_pulled.openAndPlay(peaky);
  const Measured out = measureStereo(m_pulled.pull(48000 * 3));
  // 0.05 dB of slack for the difference between the engine's and the reference meter's true-peak
  // estimates.
  EXPECT_LE(out.truePeak, -1.0 + 0.05) << "the levelled file's true peak went above −1 dBTP";
  // With the gain held down by the clicks, the sine cannot reach −14 LUFS.
  EXPECT_LT(out.integrated, -14.0) << "it cannot reach the target without clipping";
}

TEST_F(Loudness, WithoutLevellingTheOutputIsTheFileBitForBit) {
  const QString path = noise(dir() + "/plain.wav", 0.5);
  const QString other = sine(dir() + "/other.wav", 0.1);
  // A gain for another path, to show that gains are kept per file and this one's samples stay
  // untouched.
  engine().setFileGains({ { other, 2.0f } });
  const Stereo file = decode(path);
  m_pulled.openAndPlay(path);
  const Stereo played = m_pulled.pull(48000);
  for (std::size_t i = 0; i < played.left.size(); ++i) {
    ASSERT_EQ(played.left[i], file.left[i]) << "left differs at frame " << i;
    ASSERT_EQ(played.right[i], file.right[i]) << "right differs at frame " << i;
  }
}

TEST_F(Loudness, TheCacheIsUsedAgainAndRefreshedWhenTheFileChanges) {
  const QString path = sine(dir() + "/cached.wav", 0.1);
  {
    // Built with `false`, this service is driven by hand: measure queues, pending counts the
    // queue, measureNow runs it on this thread.
    LoudnessService service(cacheFile(), false);
    service.measure({ path });
    EXPECT_EQ(service.pending(), 1);
    service.measureNow();
    ASSERT_TRUE(service.find(path));
    EXPECT_NEAR(service.find(path)->integrated, -20.0, 0.1);
  }
  {
    // A new service on the same cache file reads the figure the first one left when it was
    // destroyed.
    LoudnessService service(cacheFile(), false);
    ASSERT_TRUE(service.find(path)) << "the figure was not read back from the cache";
    service.measure({ path });
    // A file whose identity still matches its cached line is not queued again.
    EXPECT_EQ(service.pending(), 0) << "a file measured before is measured again";
  }
  // Rewritten at another level (and another time, as a copy would bear).
  sine(path, 0.5);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // The date is moved ten seconds on, so the identity differs even if the rewrite fell within the
  // file system's timestamp tick.
  ASSERT_TRUE(file.setFileTime(
      QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
  file.close();
  {
    LoudnessService service(cacheFile(), false);
    EXPECT_FALSE(service.find(path)) << "the figure of the old file was given for the new one";
    service.measure({ path });
    EXPECT_EQ(service.pending(), 1);
    service.measureNow();
    ASSERT_TRUE(service.find(path));
    EXPECT_NEAR(service.find(path)->integrated, 20 * std::log10(0.5), 0.1);
  }
  // Read back a fourth time to check that the refreshed figure, not the old one, was written out.
  LoudnessService again(cacheFile(), false);
  ASSERT_TRUE(again.find(path));
  EXPECT_NEAR(again.find(path)->integrated, 20 * std::log10(0.5), 0.1)
      << "the refreshed figure was not kept";
}

// A file rewritten while it is measured (a copy into place, an export over the old one): no
// figure is ever given for content it was not measured from, and the file, asked again as the
// show asks when its card fires, gets the figure of what it is now.
TEST_F(Loudness, AFileRewrittenWhileItIsMeasuredNeverGetsAFigureOfOtherContent) {
  // A minute: a measure takes a few hundred milliseconds, long enough to be caught midway.
  const QString path = noise(dir() + "/rewritten.wav", 0.05, 7, 60);
  // 20·log10(0.5) ≈ −6.02 LUFS, the figure of the content written over the noise.
  const double now = 20 * std::log10(0.5);
  // Built with one argument, this service measures in the background and is awaited with waitIdle.
  LoudnessService service(cacheFile());
  // The only acceptable states at any moment: no figure, or the figure of the new sine.
  const auto figureIsNowOrNone = [&] {
    const auto figure = service.find(path);
    return !figure || std::abs(figure->integrated - now) < 0.1;
  };
  service.measure({ path });
  // Twenty milliseconds so the background measure has started reading the minute-long noise before
  // it is rewritten.
  QThread::msleep(20);
  // One second long, so the file is both truncated and rewritten at another level.
  sine(path, 0.5, 2, 1.0); // truncated and written anew, at another level and size
  EXPECT_TRUE(figureIsNowOrNone()) << "the old content's figure given for the new";
  ASSERT_TRUE(service.waitIdle(60000)) << "the measure never ended";
  EXPECT_TRUE(figureIsNowOrNone()) << "a figure of the old or of half of each";
  // Asked again, as the show does when the card fires, so the new content must end up measured.
  service.measure({ path });
  ASSERT_TRUE(service.waitIdle(60000)) << "the measure never ended";
  ASSERT_TRUE(service.find(path)) << "the rewritten file has no figure";
  EXPECT_NEAR(service.find(path)->integrated, now, 0.1) << "the figure is not the new content's";
}

TEST_F(Loudness, AnUndecodableFileIsNotLevelledAndTheOthersAre) {
  const QString good = sine(dir() + "/good.wav", 0.1);
  const QString junk = dir() + "/junk.wav";
  QFile file(junk);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // 4000 bytes of 'x' with no audio header: the decoder cannot read it.
  file.write(QByteArray(4000, 'x'));
  file.close();
  Levelling levelling(engine(), cacheFile());
  levelling.setTarget(-16);
  levelling.setShowFiles({ good, junk });
  ASSERT_TRUE(levelling.service().waitIdle(60000)) << "the background measure never ended";
  // Runs this thread's pending events so that results from the background measure reach the engine
  // before the gains are read.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(levelling.service().undecodable(junk));
  EXPECT_EQ(engine().fileGain(junk), 1.0f) << "an undecodable file got a gain";
  // −20 LUFS to −16 is +4 dB, a linear gain of about 1.585.
  EXPECT_NEAR(engine().fileGain(good), std::pow(10.0f, 4.0f / 20), 0.01)
      << "the good file was not levelled";
  // Turning levelling off must return every file to unity, not just stop new measures.
  levelling.setTarget(std::nullopt);
  EXPECT_EQ(engine().fileGain(good), 1.0f) << "levelling off left a gain";
}

TEST_F(Loudness, ABadCacheFileNeverStopsTheMeasures) {
  const QString path = sine(dir() + "/f.wav", 0.1, 2, 1.0);
  // An empty regular file; the last case puts its cache under it, a path that cannot be created.
  QFile regular(dir() + "/regular");
  ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
  regular.close();
  struct Case {
    const char* what;
    QString cache;
    std::function<void(const QString&)> make;
  };
  // Returns a maker that writes fixed bytes to whatever path the case gives it; the "truncated"
  // line stops mid-record with no newline.
  const auto write = [](const QByteArray& bytes) {
    return [bytes](const QString& at) {
      QFile f(at);
      f.open(QIODevice::WriteOnly);
      f.write(bytes);
    };
  };
  const Case cases[] = {
    { "corrupt", dir() + "/corrupt.tsv", write(QByteArray("\x01\xff garbage\n\t\t\t\tnan\n")) },
    { "truncated", dir() + "/truncated.tsv",
        write("jinglerack-loudness 1\n48044\t1700000000000\t-20.0\t-1") },
    { "absurd figures", dir() + "/absurd.tsv",
        write("jinglerack-loudness 1\n-5\t0\tnan\t1e308\t%2Fx\n1\t2\tinf\t-inf\t\n") },
    { "a FIFO", dir() + "/fifo.tsv",
        [](const QString& at) { ::mkfifo(QFile::encodeName(at).constData(), 0600); } },
    { "a folder", dir() + "/folder.tsv", [](const QString& at) { QDir().mkpath(at); } },
    { "unwritable (under a file)", dir() + "/regular/loudness.tsv", [](const QString&) {} },
  };
  for (const Case& c : cases) {
    // Each case builds its bad cache first, then a service that must measure anyway.
    c.make(c.cache);
    {
      LoudnessService service(c.cache);
      // Whatever the bad file holds, it gives no figure for this file.
      EXPECT_FALSE(service.find(path)) << c.what;
      service.measure({ path });
      ASSERT_TRUE(service.waitIdle(60000)) << c.what << ": the measure never ended";
      EXPECT_TRUE(service.find(path)) << c.what << ": the file was not measured";
    } // saved here
  }
  // After the services have saved, the FIFO must still be a FIFO: the save goes elsewhere or not
  // at all, rather than over it.
  struct stat info { };
  ASSERT_EQ(::stat(QFile::encodeName(dir() + "/fifo.tsv").constData(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
  // The corrupt cache was replaced by a whole new file holding the fresh figure.
  LoudnessService reread(dir() + "/corrupt.tsv", false);
  EXPECT_TRUE(reread.find(path)) << "a corrupt cache was not rewritten whole";
}

// What the program writes on standard error meanwhile.
class StderrCapture {
 public:
  // Flushes stdio first so nothing buffered before the capture lands in the file, then saves
  // descriptor 2 and points it at the file.
  explicit StderrCapture(const QString& path) : m_path(path) {
    std::fflush(stderr);
    m_saved = ::dup(2);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  // Puts stderr back even if text() was never called, so later tests write to the terminal again.
  ~StderrCapture() { restore(); }
  // Restores first so all that was written is flushed into the file before it is read; later calls
  // read the same file with stderr already back.
  QByteArray text() {
    restore();
    QFile file(m_path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }

 private:
  void restore() {
    // m_saved is −1 once restored, so a second restore, from text() then the destructor, does
    // nothing.
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    m_saved = -1;
  }
  QString m_path;
  int m_saved = -1;
};

// A cache line for `path` as it is now on disk, with the given figures ("-20.000\t-17.000").
QByteArray cacheLine(const QString& path, const QByteArray& figures) {
  // Fields in order: size, modification time, inode, status change time, the two figures, then the
  // path percent-encoded with '/' left readable.
  const FileIdentity now = FileIdentity::of(path);
  return QByteArray::number(now.size) + '\t' + QByteArray::number(now.modified) + '\t'
      + QByteArray::number(now.inode) + '\t' + QByteArray::number(now.changed) + '\t' + figures
      + '\t' + path.toUtf8().toPercentEncoding("/") + '\n';
}

// An assertion in a void helper only ends the helper; the test carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The largest absolute sample over both channels, in linear scale: 0.89 for the −1 dBFS take.
double peakOf(const Stereo& sound) {
  float peak = 0;
  for (const auto* side : { &sound.left, &sound.right })
    for (const float x : *side)
      peak = std::max(peak, std::fabs(x));
  return peak;
}

// Waits until the system clock has moved past the file's last status change, so that the next
// change cannot fall on the same tick of the kernel's coarse clock.
void waitPastStatusChange(const QString& path) {
  // The status change time is in nanoseconds; dividing by a million gives milliseconds since the
  // epoch.
  const qint64 changedMs = FileIdentity::of(path).changed / 1000000;
  ASSERT_TRUE(
      waitUntil([&] { return QDateTime::currentMSecsSinceEpoch() > changedMs + 20; }, 2000));
}

// Each case writes a cache holding one line for the file as it is now, then checks whether the
// service keeps it or drops it and queues the file.
TEST_F(Loudness, CacheLinesNoMeasureCanGiveAreDroppedAndTheFileMeasuredAgain) {
  const QString path = sine(dir() + "/f.wav", 0.1, 2, 1.0); // −20 LUFS, −20 dBTP
  // Version 2 is the header the identity lines of cacheLine carry; the last case writes a version
  // 1 line.
  const QByteArray header = "jinglerack-loudness 2\n";
  QDir().mkpath(QFileInfo(cacheFile()).absolutePath());
  struct Case {
    const char* what;
    QByteArray cache;
    bool kept;
  };
  const Case cases[] = {
    { "a plausible line is used", header + cacheLine(path, "-20.000\t-20.000"), true },
    { "quieter than the gate (−400 LUFS gave +377 dB)", header + cacheLine(path, "-400.000\t-inf"),
        false },
    { "louder than full scale (100 LUFS gave −123 dB)", header + cacheLine(path, "100.000\t0.000"),
        false },
    { "a loudness without a peak", header + cacheLine(path, "-20.000\t-inf"), false },
    { "louder than its peak allows", header + cacheLine(path, "-5.000\t-30.000"), false },
    { "a line of the first version: size and date only",
        "jinglerack-loudness 1\n" + QByteArray::number(QFileInfo(path).size()) + '\t'
            + QByteArray::number(QFileInfo(path).lastModified().toMSecsSinceEpoch())
            + "\t-20.000\t-20.000\t" + path.toUtf8().toPercentEncoding("/") + '\n',
        false },
  };
  for (const Case& c : cases) {
    writeFile(cacheFile(), c.cache);
    LoudnessService service(cacheFile(), false);
    EXPECT_EQ(service.find(path).has_value(), c.kept) << c.what;
    service.measure({ path });
    // A kept figure leaves nothing to measure; a dropped one queues the file once.
    EXPECT_EQ(service.pending(), c.kept ? 0 : 1) << c.what << ": measured again or not";
    service.measureNow();
    ASSERT_TRUE(service.find(path)) << c.what;
    // Every case ends with the true figure, −20 LUFS, whether from the cache or a new measure.
    EXPECT_NEAR(service.find(path)->integrated, -20.0, 0.1) << c.what;
  }
}

TEST_F(Loudness, AGainStaysWithinMinus40AndPlus20DbWhateverTheFigure) {
  struct Case {
    LoudnessFigure figure;
    double target;
    double gainDb;
  };
  // Infinite figures, which the clamp test must still turn into unity rather than an infinite or
  // NaN gain.
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
    { { -20, -20 }, -16, 4 },
    { { -69, -68 }, -16, 20 }, // +53 dB asked
    { { 3, 2.5 }, -50, -40 }, // −53 dB asked
    { { -400, -inf }, -16, 0 }, // no measure gives these: unity
    { { 100, 0 }, -16, 0 },
    { { -20, inf }, -16, 0 },
  };
  // Cases: −20 to −16 gives +4 dB; +53 dB asked is held at +20; −53 dB asked is held at −40; the
  // three impossible figures give 0 dB.
  for (const Case& c : cases)
    EXPECT_NEAR(loudness::levellingGainDb(c.figure, c.target), c.gainDb, 1e-9)
        << c.figure.integrated << " LUFS, " << c.figure.truePeak << " dBTP to " << c.target;
}

// A quiet take measured, then a loud take of the same length put in its place with the old
// one's date, as `cp -p`, `rsync -t` or `touch -r` leave it: the old gain never applies to it.
TEST_F(Loudness, ANewTakeUnderTheOldDateNeverPlaysAtTheOldTakesGain) {
  struct Case {
    const char* what;
    QStringList replace; // run as: program arguments... with the new take and the path
  };
  const Case cases[] = {
    { "cp -p (written into the same inode)", { "cp", "-p" } },
    { "touch -r then mv, as rsync -t (a new inode)", { "mv" } },
  };
  int index = 0;
  for (const Case& c : cases) {
    // −50 LUFS: +34 dB asked to reach −16, +20 dB given.
    const QString path = sine(dir() + QStringLiteral("/jingle%1.wav").arg(++index), 0.00316);
    // A fresh Levelling per case on the shared cache file, so the old take's figure is in the
    // cache when the new take arrives.
    Levelling levelling(engine(), cacheFile());
    levelling.setTarget(-16);
    levelling.setShowFiles({ path });
    ASSERT_TRUE(waitUntil([&] { return engine().fileGain(path) != 1.0f; }, 60000))
        << c.what << ": not levelled";
    ASSERT_NEAR(20 * std::log10(engine().fileGain(path)), 20.0, 0.01) << c.what << ": +34 dB asked";

    const QFileInfo old(path);
    // Same default length and channels as the old take, so the replacement has the same size.
    const QString take = sine(dir() + "/take.wav", 0.89); // −1 dBFS
    const auto run = [](const QString& program, const QStringList& arguments) {
      QProcess process;
      process.start(program, arguments);
      return process.waitForFinished(10000) && process.exitCode() == 0;
    };
    // The new take gets the old take's dates before the copy or move, so both keep them.
    ASSERT_TRUE(run("touch", { "-r", path, take }));
    // Waiting past the old status change makes the replacement's status change time differ from
    // the cached one.
    waitPastStatusChange(path);
    // Either "cp -p take path" or "mv take path", with the new take and the path appended to the
    // case's command.
    ASSERT_TRUE(run(c.replace.front(), c.replace.mid(1) + QStringList { take, path })) << c.what;
    const QFileInfo now(path);
    ASSERT_EQ(now.size(), old.size()) << c.what << ": the new take is not the same size";
    ASSERT_EQ(now.lastModified(), old.lastModified()) << c.what << ": the date was not kept";

    EXPECT_FALSE(levelling.service().find(path)) << c.what << ": the old take's figure given";
    EXPECT_FALSE(LoudnessService(cacheFile(), false).find(path))
        << c.what << ": the cache file gives the old take's figure";
    // Firing checks the file's identity before it opens; the old gain must be gone by then.
    levelling.firing(path); // as the show does before it opens the card's file
    EXPECT_EQ(engine().fileGain(path), 1.0f) << c.what << ": the old gain is still applied";
    m_pulled.openAndPlay(path);
    // At unity the take's peak is 0.89; the 0.0001 margin covers rounding in decode.
    EXPECT_LE(peakOf(m_pulled.pull(48000)), 0.8901) << c.what << ": played louder than the file";
    m_pulled.player().Close();
    m_pulled.pull(4096);

    // −1 LUFS to −16 is −15 dB, a gain of about 0.178, well under 0.5.
    EXPECT_TRUE(waitUntil([&] { return engine().fileGain(path) < 0.5f; }, 60000))
        << c.what << ": the new take was not measured and levelled";
    EXPECT_NEAR(20 * std::log10(engine().fileGain(path)), -15.0, 0.2) << c.what;
  }
}

// A figure that matches the file's identity but not its content (a cache written by hand, a
// file system that keeps no status change time): the sound is cut to −1 dBFS at once, stderr
// says so, and the file is measured again.
TEST_F(Loudness, ALevelledSoundNeverPlaysAboveMinusOneDbfsWhateverItsFigure) {
  const QString loud = sine(dir() + "/loud.wav", 0.89); // −1 LUFS, −1 dBTP
  QDir().mkpath(QFileInfo(cacheFile()).absolutePath());
  // A figure of −50 LUFS for a file that really measures −1: matching identity, wrong content.
  writeFile(cacheFile(), "jinglerack-loudness 2\n" + cacheLine(loud, "-50.000\t-50.000"));
  Levelling levelling(engine(), cacheFile());
  levelling.setTarget(-16);
  levelling.setShowFiles({ loud });
  // The wrong figure asks +34 dB, held at +20: a linear gain of 10 on a 0.89 sine.
  ASSERT_NEAR(20 * std::log10(engine().fileGain(loud)), 20.0, 0.01)
      << "the wrong figure was not used";

  StderrCapture log(dir() + "/stderr.txt");
  m_pulled.openAndPlay(loud);
  const Stereo out = m_pulled.pull(48000);
  const QByteArray said = log.text();
  // The tiny factor allows for float rounding at the ceiling itself.
  EXPECT_LE(peakOf(out), AudioSource::kLevelledCeiling * 1.000001) << "a sample went above −1 dBFS";
  // Cut to the ceiling and no further: 0.89 × 10 would be 8.9, and the output must still be above
  // 0.8.
  EXPECT_GT(peakOf(out), 0.8) << "the sound was cut more than needed";
  // The warning names the file and the −1 dBFS ceiling it would have passed.
  EXPECT_TRUE(said.contains("loud.wav » aurait dépassé -1 dBFS")) << said.constData();
  m_pulled.player().Close();
  m_pulled.pull(4096);

  // The file is measured again in the background; the true −1 LUFS figure gives −15 dB.
  ASSERT_TRUE(waitUntil([&] { return engine().fileGain(loud) < 0.5f; }, 60000))
      << "the file was not measured again and levelled";
  ASSERT_TRUE(levelling.service().find(loud));
  EXPECT_NEAR(levelling.service().find(loud)->integrated, -1.0, 0.1);
  EXPECT_NEAR(20 * std::log10(engine().fileGain(loud)), -15.0, 0.2);
}

TEST_F(Loudness, TheShowMeasuresItsCardsWhileLevellingIsOnAndSaysWhatPlaysUnmeasured) {
  const QString quiet = sine(dir() + "/quiet.wav", 0.1); // −20 LUFS: +4 dB to −16
  const QString loud = sine(dir() + "/loud.wav", 0.5); // −6 LUFS: −10 dB
  const QString stray = sine(dir() + "/stray.wav", 0.2, 2, 0.5);
  // The settings file sits beside the executable path set below and turns levelling on at −16
  // LUFS.
  QFile ini(dir() + "/jinglerack.ini");
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[Player]\nLoudnessTarget=-16\n");
  ini.close();
  ShowSetup setup;
  setup.executablePath = dir() + "/jinglerack";
  // No real audio output, so the show runs without a sound server.
  setup.audio.backend = AudioOutputOptions::Backend::None;
  setup.loudnessCacheFile = cacheFile();
  Show show(setup);
  show.cardSet().lstCards.append()->setItemText(ctiAudioFileName, quiet);
  QCoreApplication::processEvents();
  // The card was added before the settings were loaded, while levelling was off, so nothing is
  // queued.
  EXPECT_EQ(show.levelling().service().pending(), 0) << "files measured while levelling is off";

  show.LoadSettings();
  ASSERT_EQ(show.levelling().target(), -16);
  AudioEngine& engine = show.MediaPlayer1().engine();
  ASSERT_TRUE(waitUntil([&] { return engine.fileGain(quiet) != 1.0f; }, 60000))
      << "the show's card was not measured and levelled";
  EXPECT_NEAR(20 * std::log10(engine.fileGain(quiet)), 4.0, 0.1);

  // A card added is measured too.
  show.cardSet().lstCards.append()->setItemText(ctiAudioFileName, loud);
  ASSERT_TRUE(waitUntil([&] { return engine.fileGain(loud) != 1.0f; }, 60000))
      << "an added card was not measured";
  // −6 LUFS to −16 is −10 dB.
  EXPECT_NEAR(20 * std::log10(engine.fileGain(loud)), -10.0, 0.1);

  StderrCapture log(dir() + "/stderr.txt");
  show.playback().Player_Play(stray);
  // The stray file is not a card and was never measured; the quiet card was levelled above.
  show.playback().Player_Play(quiet);
  const QByteArray said = log.text();
  EXPECT_TRUE(said.contains("stray.wav » joué sans correction de volume : pas encore mesuré"))
      << said.constData();
  // A measured file fired must not be reported, so the message names only files played without a
  // figure.
  EXPECT_FALSE(said.contains("quiet.wav")) << "a measured file was said to be unmeasured";
}

} // namespace
