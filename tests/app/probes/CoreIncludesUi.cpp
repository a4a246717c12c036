// Must not build: the core layer cannot see the windows.
#include "mainwindow/TfmMain.h"
