#include "mainwindow/Application.h"

#include "ini/AtomicFile.h"
#include "mainwindow/TfmMain.h"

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

QTranslator* Application::installFrenchTranslations(QCoreApplication& app) {
  // qtbase holds the texts of the file dialogs and of the standard buttons.
  auto* translator = new QTranslator(&app);
  if (!translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return nullptr;
  }
  app.installTranslator(translator);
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
