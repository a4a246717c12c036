// The program's side of an NSM session, against a session manager that the test plays over
// real UDP on this machine.
#include "session/NsmClient.h"

#include "NsmManager.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct NsmSession : ::testing::Test {
  QTemporaryDir dir;
  QString sessionPath = dir.filePath("Jinglerack.nJRTEST");
};

TEST_F(NsmSession, AnnouncesThenReceivesTheSessionToOpen) {
  NsmManager manager(sessionPath);
  NsmClient client(manager.url());
  ASSERT_TRUE(client.isValid()) << client.error().toStdString();
  // Blocks for up to 5000 ms while the announce goes out and the manager's open message comes
  // back.
  const auto open = client.announceAndWaitForOpen(QStringLiteral("jinglerack"), 5000);
  ASSERT_TRUE(open.has_value()) << client.error().toStdString();
  EXPECT_EQ(open->path, sessionPath);
  EXPECT_EQ(open->displayName, "Jinglerack");
  EXPECT_EQ(open->clientId, "nJRTEST");

  NsmManager::Message announce;
  ASSERT_TRUE(manager.waitFor("/nsm/server/announce", "", &announce));
  // The announce arguments are the name, an empty capability list, the executable, the API major
  // and minor numbers, and this process's id.
  EXPECT_EQ(announce.args,
      QStringList({ "Jinglerack", "", "jinglerack", "1", "2", QString::number(::getpid()) }))
      << "name, capabilities, executable, API 1.2 and the process id";

  // The reply to open is sent separately, after the open has been received. The manager then sees
  // a /reply that names /nsm/client/open.
  client.replyOpen();
  NsmManager::Message reply;
  ASSERT_TRUE(manager.waitFor("/reply", "/nsm/client/open", &reply));
  EXPECT_EQ(reply.args.value(1), "OK");
}

TEST_F(NsmSession, SavesWhenTheManagerSaysSoAndReportsAFailure) {
  NsmManager manager(sessionPath);
  NsmClient client(manager.url());
  ASSERT_TRUE(client.announceAndWaitForOpen(QStringLiteral("jinglerack"), 5000));
  client.replyOpen();
  QString failure;
  int saves = 0;
  client.listen([&] {
    ++saves;
    return failure;
  });

  manager.sendSave();
  NsmManager::Message reply;
  ASSERT_TRUE(manager.waitFor("/reply", "/nsm/client/save", &reply));
  EXPECT_EQ(saves, 1);

  failure = QStringLiteral("Impossible d'écrire dans Cards.dat");
  manager.sendSave();
  NsmManager::Message error;
  ASSERT_TRUE(manager.waitFor("/error", "/nsm/client/save", &error));
  // A failed save becomes an /error carrying the request path, code -1 and the callback's text.
  EXPECT_EQ(error.args, QStringList({ "/nsm/client/save", "-1", failure }));
  EXPECT_EQ(saves, 2);
}

TEST_F(NsmSession, ARefusalOrASilentManagerLeavesTheProgramOutsideTheSession) {
  {
    NsmManager refusing(sessionPath, /*refuse=*/true);
    NsmClient client(refusing.url());
    EXPECT_FALSE(client.announceAndWaitForOpen(QStringLiteral("jinglerack"), 5000));
    EXPECT_FALSE(client.error().isEmpty());
  }
  // Nobody listens on the port of a manager that is gone.
  QString goneUrl;
  { goneUrl = NsmManager(sessionPath).url(); }
  NsmClient client(goneUrl);
  // A short 300 ms wait is enough here, since nothing will ever answer.
  EXPECT_FALSE(client.announceAndWaitForOpen(QStringLiteral("jinglerack"), 300));
  EXPECT_FALSE(client.error().isEmpty());
  // Validity is decided when the client is constructed, so a malformed URL fails before anything
  // is sent.
  EXPECT_FALSE(NsmClient(QStringLiteral("not a url")).isValid());
}

} // namespace
