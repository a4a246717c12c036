// The ALSA output on ALSA's own "file" plugin over a "null" device: the test's ALSA
// configuration (ALSA_CONFIG_PATH) replaces the system's, so what the output plays lands in a
// file, sample for sample, on a machine without a sound card.
#include "audio/outputs/alsa/AlsaOutput.h"

#include "audio/outputs/AudioOutputOptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Frame n carries n on the left and -n on the right (scaled): any lost, repeated or reordered
// frame shows in the file.
class CountingRenderer final : public AudioRenderer {
 public:
  void render(float* out, unsigned int frames) override {
    for (unsigned int i = 0; i < frames; ++i) {
      const float value = float(m_next % 65536) / 65536.0f;
      out[2 * i] = value;
      out[2 * i + 1] = -value;
      ++m_next;
    }
    m_rendered += frames;
  }
  std::int64_t rendered() const { return m_rendered.load(); }

 private:
  std::int64_t m_next = 0;
  std::atomic<std::int64_t> m_rendered { 0 };
};

class AlsaOutputOnFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new QTemporaryDir;
    QFile config(s_dir->filePath(QStringLiteral("asound.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("pcm.jrfile {\n"
                                "  type file\n"
                                "  slave.pcm { type null }\n"
                                "  file \"%1\"\n"
                                "  format \"raw\"\n"
                                "}\n")
                     .arg(outputPath())
                     .toUtf8());
    config.close();
    // Read by libasound on its first use in this process: no ALSA call may come before.
    qputenv("ALSA_CONFIG_PATH", config.fileName().toLocal8Bit());
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  static QString outputPath() { return s_dir->filePath(QStringLiteral("played.raw")); }
  static AudioOutputOptions fileDevice() {
    AudioOutputOptions options;
    options.alsaDevice = QStringLiteral("jrfile");
    return options;
  }
  void SetUp() override { QFile::remove(outputPath()); }

  static inline QTemporaryDir* s_dir = nullptr;
};

TEST_F(AlsaOutputOnFile, PlaysEveryFrameInOrder) {
  CountingRenderer renderer;
  AlsaOutput output(fileDevice());
  QString why;
  ASSERT_TRUE(output.start(renderer, &why)) << qPrintable(why);
  EXPECT_EQ(output.sampleRate(), 48000);
  EXPECT_EQ(output.periodFrames(), 256u);
  EXPECT_EQ(output.name(), QStringLiteral("ALSA jrfile"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return renderer.rendered() >= 24000; }, 10000))
      << "the output stopped asking for frames";
  EXPECT_TRUE(output.alive());
  output.stop();

  QFile played(outputPath());
  ASSERT_TRUE(played.open(QIODevice::ReadOnly));
  const QByteArray bytes = played.readAll();
  const auto* samples = reinterpret_cast<const float*>(bytes.constData());
  const qsizetype frames = bytes.size() / qsizetype(2 * sizeof(float));
  ASSERT_GE(frames, 20000) << "the device received less than was rendered";
  for (qsizetype n = 0; n < frames; ++n) {
    const float value = float(n % 65536) / 65536.0f;
    ASSERT_EQ(samples[2 * n], value) << "frame " << n << " is not the one rendered";
    ASSERT_EQ(samples[2 * n + 1], -value) << "frame " << n << " lost its right channel";
  }
}

// The null device takes frames as fast as they come: without pacing, the output would render
// and write at full speed on a core of its own. It keeps to the device's clock instead.
TEST_F(AlsaOutputOnFile, KeepsToTheClockOnADeviceThatNeverWaits) {
  CountingRenderer renderer;
  AlsaOutput output(fileDevice());
  QString why;
  ASSERT_TRUE(output.start(renderer, &why)) << qPrintable(why);
  const auto started = std::chrono::steady_clock::now();
  QTest::qWait(1000);
  const double seconds
      = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::int64_t rendered = renderer.rendered();
  output.stop();
  // One buffer ahead of the clock at most; twice the clock leaves room for a slow start.
  EXPECT_LT(rendered, std::int64_t(2 * seconds * 48000))
      << rendered << " frames rendered in " << seconds << " s";
  EXPECT_GT(rendered, std::int64_t(0.25 * seconds * 48000)) << "the output hardly ran";
}

TEST_F(AlsaOutputOnFile, AMissingDeviceIsAClearFailure) {
  CountingRenderer renderer;
  AudioOutputOptions options;
  options.alsaDevice = QStringLiteral("nosuchdevice");
  AlsaOutput output(options);
  QString why;
  EXPECT_FALSE(output.start(renderer, &why));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_FALSE(output.alive());
  output.stop(); // stopping an output that never started is harmless

  options.backend = AudioOutputOptions::Backend::Alsa;
  QString reasons;
  EXPECT_EQ(startDeviceOutput(options, renderer, &reasons), nullptr);
  EXPECT_TRUE(reasons.startsWith(QStringLiteral("ALSA: "))) << qPrintable(reasons);
}

} // namespace
