// A show folder replaced while the program runs: the folder put in place of the old one is
// watched again, so a file rewritten in it plays as it now is from the next note; and a head
// whose file changed unseen ends at the head rather than go on with another file's frames.
#include "AudioFixtures.h"
#include "PulledPlayer.h"
#include "audio/engine/AudioEngine.h"
#include "audio/sources/FileWatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace AudioFixtures;

namespace {

class WatchedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("show"));
  }
  QString show() const { return m_dir.path() + "/show"; }
  QString card() const { return show() + "/card.wav"; }
  AudioEngine& engine() { return m_pulled.player().engine(); }
  // Writes the card's file anew: another tone and length each time.
  void writeCard(const char* seconds, const char* frequency) {
    synth(show(), "card.wav", 48000, 2, { seconds, "sine", frequency, "vol", "0.5" });
  }
  void replaceFolder() {
    ASSERT_TRUE(QDir(m_dir.path()).rename("show", "old"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("show"));
  }
  static Stereo firedTheUsualWay(const QString& path, std::size_t frames) {
    PulledPlayer usual;
    usual.openAndPlay(path);
    return usual.pull(frames);
  }

  QTemporaryDir m_dir;
  PulledPlayer m_pulled;
};

TEST_F(WatchedFolder, AFileRewrittenInAFolderPutInPlaceOfTheOldOnePlaysAsItNowIs) {
  writeCard("2", "300");
  engine().setNoteSounds({ { 1, 60, card() } });
  m_pulled.service();
  replaceFolder();
  writeCard("2", "500");
  m_pulled.service(); // the old folder's events: its heads go and are decoded from the new one
  writeCard("1.5", "700"); // rewritten in the new folder
  m_pulled.service();

  const std::size_t compared = AudioEngine::kHeadFrames * 2;
  const Stereo expected = firedTheUsualWay(card(), compared);
  ASSERT_NE(engine().fireNote(1, 60, 0), 0u);
  const Stereo out = m_pulled.pull(compared);
  for (std::size_t i = 0; i < compared; ++i) {
    ASSERT_EQ(out.left[i], expected.left[i]) << "frame " << i << " is not the new file's";
    ASSERT_EQ(out.right[i], expected.right[i]) << "frame " << i << " is not the new file's";
  }
}

TEST_F(WatchedFolder, ANoteFiredFromAHeadOlderThanItsFileEndsAtTheHead) {
  writeCard("2", "300");
  engine().setNoteSounds({ { 1, 60, card() } });
  m_pulled.service();
  const Stereo head = decode(card());
  writeCard("2", "700");

  // Fired before the decoder thread has heard of the change: the old head is what the note has.
  ASSERT_NE(engine().fireNote(1, 60, 0), 0u);
  int ends = 0;
  const Stereo out = m_pulled.pullToEnd(48000 * 3, &ends);
  const std::size_t headFrames = AudioEngine::kHeadFrames;
  ASSERT_GE(out.left.size(), headFrames);
  EXPECT_TRUE(std::equal(out.left.begin(), out.left.begin() + long(headFrames), head.left.begin()));
  EXPECT_TRUE(std::all_of(out.left.begin() + long(headFrames), out.left.end(), [](float s) {
    return s == 0;
  })) << "the sound went on past its head with another file's frames";

  // The next note plays the file as it now is, from its first frame.
  const Stereo expected = firedTheUsualWay(card(), headFrames);
  ASSERT_NE(engine().fireNote(1, 60, 0), 0u);
  const Stereo next = m_pulled.pull(headFrames);
  EXPECT_TRUE(std::equal(next.left.begin(), next.left.end(), expected.left.begin()))
      << "the next note did not play the rewritten file";
}

struct FolderLoss {
  const char* what;
  bool deleted; // else renamed away
  friend std::ostream& operator<<(std::ostream& out, const FolderLoss& c) { return out << c.what; }
};

class FolderLost : public ::testing::TestWithParam<FolderLoss> { };

TEST_P(FolderLost, TheFolderIsWatchedAgainOnceItIsBack) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir root(dir.path());
  ASSERT_TRUE(root.mkdir("show"));
  const QString file = dir.path() + "/show/card.wav";
  synth(dir.path() + "/show", "card.wav", 48000, 2, { "0.1", "sine", "300" });
  FileWatch watch;
  ASSERT_GE(watch.fd(), 0);
  watch.watch(file);

  if (GetParam().deleted) {
    ASSERT_TRUE(QDir(dir.path() + "/show").removeRecursively());
  } else {
    ASSERT_TRUE(root.rename("show", "old"));
  }
  bool overflow = false;
  EXPECT_EQ(watch.takeChanged(&overflow), std::vector<QString> { file });
  EXPECT_TRUE(watch.watchFoldersBack().empty()) << "no folder is there yet";

  ASSERT_TRUE(root.mkdir("show"));
  EXPECT_EQ(watch.watchFoldersBack(), std::vector<QString> { file });
  watch.takeChanged(&overflow);
  if (!GetParam().deleted) {
    // The old folder's events are its own now, not the watched path's.
    QFile(dir.path() + "/old/card.wav").remove();
    EXPECT_TRUE(watch.takeChanged(&overflow).empty());
  }
  synth(dir.path() + "/show", "card.wav", 48000, 2, { "0.1", "sine", "500" });
  const std::vector<QString> changed = watch.takeChanged(&overflow);
  EXPECT_NE(std::find(changed.begin(), changed.end(), file), changed.end())
      << "a file written in the folder put back was not seen";
}

INSTANTIATE_TEST_SUITE_P(Ways, FolderLost,
    ::testing::Values(FolderLoss { "deleted", true }, FolderLoss { "renamedAway", false }),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
