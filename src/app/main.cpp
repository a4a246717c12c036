// Jinglerack: builds the application and the main window, runs the event loop.
#include <QApplication>

#include "app/TApplication.h"
#include "app/TfmMain.h"

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  TfmMain fmMain(QCoreApplication::applicationFilePath());
  app.setMainWindow(&fmMain);
  fmMain.show();
  return app.exec();
}
