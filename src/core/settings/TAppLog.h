#pragma once
// Log options kept in the settings file. No part of the program logs anything: the values are
// read at start-up and written back at close so that the file keeps them.
#include <QString>

struct TAppLog {
  bool CanFocus = false; // not stored
  bool AskForSave = false;
  bool InsertDT = false;
  bool InsertComParams = false;
  bool InsertTx = false;
  bool InsertRx = false;
  bool InsertParamVerify = false;
  bool InsertExceptions = false;
  bool InsertComWarning = false;
  bool ShowEventInMainStatusBar = false;
  bool AcceptCommand = false;
  QString LastLineInserted; // not stored
};
