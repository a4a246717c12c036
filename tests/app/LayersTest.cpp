// The program's logic and the platform layer must build without QtWidgets, so that they can
// be tested without a window and reused by the command-line tools.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

QSet<QString> widgetHeaderNames() {
  const QString headers = QLibraryInfo::path(QLibraryInfo::HeadersPath);
  QSet<QString> names;
  for (const QString& name : QDir(headers + QStringLiteral("/QtWidgets")).entryList(QDir::Files))
    names.insert(name);
  // QtWidgets keeps forwarding headers for classes that moved to QtGui (qaction.h...).
  for (const QString& name : QDir(headers + QStringLiteral("/QtGui")).entryList(QDir::Files))
    names.remove(name);
  return names;
}

} // namespace

TEST(Layers, CoreAndPlatformIncludeNoWidgetHeader) {
  const QSet<QString> widgetHeaders = widgetHeaderNames();
  ASSERT_GT(widgetHeaders.size(), 100) << "the QtWidgets headers were not found";

  QFile list(QStringLiteral(JR_BUILD_DIR "/lower_layer_sources.txt"));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << "the list of core and platform files is missing";
  const QStringList files
      = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_GT(files.size(), 5);

  static const QRegularExpression include(
      QStringLiteral(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])"), QRegularExpression::MultilineOption);
  QStringList offenders;
  for (const QString& path : files) {
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) continue; // generated files such as moc output
    const QString text = QString::fromUtf8(source.readAll());
    for (auto it = include.globalMatch(text); it.hasNext();) {
      const QString header = it.next().captured(1);
      if (header.startsWith(QLatin1String("QtWidgets")) || widgetHeaders.contains(header))
        offenders << QFileInfo(path).fileName() + QStringLiteral(" includes ") + header;
    }
  }
  EXPECT_TRUE(offenders.isEmpty()) << "widgets leak into the core or platform layer:\n"
                                   << offenders.join(QLatin1Char('\n')).toStdString();
}
