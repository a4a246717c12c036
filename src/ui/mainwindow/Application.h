#pragma once
// The application object. It is the last net under every event handler: a failure that
// escapes one reaches the main window's report, and the event loop goes on.
#include <QApplication>

class TfmMain;

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  void setMainWindow(TfmMain* window) { m_mainWindow = window; }
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  TfmMain* m_mainWindow = nullptr;
};
