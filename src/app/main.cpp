// Jinglerack: builds the application, the MIDI module and the main window, runs the event loop.
#include "mainwindow/Application.h"
#include "mainwindow/TfmMain.h"
#include "triggers/ComMidiInModule.h"

#include <QApplication>

int main(int argc, char** argv) {
  Application app(argc, argv);
  // The MIDI module lives before and after the window: it closes the port at the very end.
  ComMidiInModule midi;
  MainWindowSetup setup;
  setup.executablePath = QCoreApplication::applicationFilePath();
  TfmMain fmMain(setup, midi);
  app.setMainWindow(&fmMain);
  fmMain.show();
  const int result = app.exec();
  app.setMainWindow(nullptr);
  return result;
}
