// Joining a session at start-up: whatever NSM_URL holds and whatever the manager answers, the
// program either joins or runs outside the session with one line that says why.
#include "session/NsmSession.h"

#include "FileTestSupport.h"
#include "NsmManager.h"
#include "base/uRes.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testfiles;

namespace {

TEST(NsmSession, HostileAddressesLeaveTheProgramOutsideTheSessionWithAReason) {
  // The cases are an unsupported scheme, no scheme at all, a 10000-byte host, 10000 bytes of text,
  // a host made of bytes that are not UTF-8, and a host under .invalid, which never resolves.
  const QByteArray cases[] = {
    "osc.unix:///tmp/x",
    "garbage",
    "osc.udp://" + QByteArray(10000, 'a') + ":1234/",
    QByteArray(10000, 'x'),
    "osc.udp://\xff\xfe\xfd:1234/",
    "osc.udp://no-such-host.invalid:1234/",
  };
  for (const QByteArray& url : cases) {
    // Each case gets only 300 ms, since none of them can reach a manager.
    const NsmStart start = StartNsmSession(url, "jinglerack", 300);
    EXPECT_EQ(start.client, nullptr) << url.left(40).constData();
    EXPECT_TRUE(start.notice.startsWith("jinglerack : session NSM ignorée ("))
        << url.left(40).constData();
    EXPECT_FALSE(start.notice.contains("()")) << "a reason is always given";
    // The notice stays under 300 characters even for the 10000-byte inputs.
    EXPECT_LT(start.notice.size(), 300) << "the value itself is not copied out when unreadable";
  }
  // A short, readable value such as the unix URL is quoted in the notice.
  const NsmStart unix = StartNsmSession("osc.unix:///tmp/x", "jinglerack", 300);
  EXPECT_TRUE(unix.notice.contains("osc.unix:///tmp/x")) << unix.notice.toStdString();
  // An empty NSM_URL means no session and an empty notice, so nothing is printed at start-up.
  EXPECT_EQ(StartNsmSession(QByteArray(), "jinglerack", 300).notice, QString())
      << "no NSM_URL: no session and nothing to say";
}

TEST(NsmSession, ASessionFolderThatCannotBeMadeIsRefusedWithItsName) {
  QTemporaryDir dir;
  // A plain file takes the parent folder's name, so the session folder under it cannot be created.
  writeBytes(dir.filePath("blocker"), "a file where the session's parent folder should be");
  const QString session = dir.filePath("blocker/Jinglerack.nJRTEST");
  NsmManager manager(session);
  const NsmStart start = StartNsmSession(manager.url().toUtf8(), "jinglerack", 5000);
  EXPECT_EQ(start.client, nullptr);
  // The notice is the creation failure wrapped in the ignored-session text.
  EXPECT_EQ(start.notice, uRes::kNsmIgnored.arg(uRes::kNsmCannotCreate.arg(session)));
  NsmManager::Message error;
  // The manager also gets an /error in answer to its open, with the same text at argument 2.
  ASSERT_TRUE(manager.waitFor("/error", "/nsm/client/open", &error));
  EXPECT_EQ(error.args.value(2), uRes::kNsmCannotCreate.arg(session)) << "the manager is told too";
}

TEST(NsmSession, ACloseSignalEndsTheWaitForTheManager) {
  // A manager that never answers: the port of one that is gone.
  QString goneUrl;
  { goneUrl = NsmManager(QStringLiteral("/nowhere")).url(); }
  // The callback returns true at once. The wait therefore stops as interrupted long before the
  // 30000 ms timeout.
  const NsmStart start
      = StartNsmSession(goneUrl.toUtf8(), "jinglerack", 30000, [] { return true; });
  EXPECT_TRUE(start.interrupted);
  EXPECT_EQ(start.client, nullptr);
}

} // namespace
