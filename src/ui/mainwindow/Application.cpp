#include "mainwindow/Application.h"

#include "mainwindow/TfmMain.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("jinglerack"));
}

bool Application::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  auto report = [this](const QString& message) {
    if (m_mainWindow) m_mainWindow->AppException(message);
  };
  RunGuarded(report, [&] { handled = QApplication::notify(receiver, event); });
  return handled;
}
