#pragma once
// The application object. It is the last net under every event handler: a failure that
// escapes one reaches the main window's report, and the event loop goes on.
#include <QApplication>

class QTranslator;
class TfmMain;

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  void setMainWindow(TfmMain* window) { m_mainWindow = window; }
  bool notify(QObject* receiver, QEvent* event) override;

  // Process-wide settings made before anything else: a save beyond the file-size limit fails
  // with a message instead of ending the program (SIGXFSZ ignored).
  static void prepareProcess();
  // Qt's own texts (file dialogs, standard buttons) in French like the rest of the interface,
  // from Qt's translations when they are installed; nullptr when they are not.
  static QTranslator* installFrenchTranslations(QCoreApplication& app);

 private:
  TfmMain* m_mainWindow = nullptr;
};
