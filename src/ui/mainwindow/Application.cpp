#include "mainwindow/Application.h"

#include "ini/AtomicFile.h"
#include "mainwindow/TfmMain.h"

#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  prepareProcess();
  setApplicationName(QStringLiteral("jinglerack"));
  installFrenchTranslations(*this);
}

void Application::prepareProcess() {
  ini::ignoreFileSizeSignal();
}

namespace {

// Qt 6 asks the file dialogs' type column ("Folder", "Drive") under a context that
// Qt's French catalogue of this version does not hold yet; the dialog would mix English into
// French. Installed after the catalogue, this answers those few texts and leaves the rest to it.
class FileTypeTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
      int n) const override {
    (void)disambiguation;
    (void)n;
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
    static const QHash<QByteArray, QString> french {
      { "Folder", QStringLiteral("Dossier") },
      { "Drive", QStringLiteral("Lecteur") },
      { "File", QStringLiteral("Fichier") },
      { "%1 File", QStringLiteral("Fichier %1") },
    };
    return french.value(QByteArray(sourceText));
  }
};

} // namespace

QTranslator* Application::installFrenchTranslations(QCoreApplication& app) {
  // qtbase holds the texts of the file dialogs and of the standard buttons.
  auto* translator = new QTranslator(&app);
  if (!translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return nullptr;
  }
  app.installTranslator(translator);
  // A child of the catalogue: deleting that (as tests do) removes this one from the application.
  app.installTranslator(new FileTypeTexts(translator));
  return translator;
}

bool Application::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  auto report = [this](const QString& message) {
    if (m_mainWindow) m_mainWindow->AppException(message);
  };
  RunGuarded(report, [&] { handled = QApplication::notify(receiver, event); });
  return handled;
}
