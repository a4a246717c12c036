#pragma once
// Debug options kept in the settings file.

struct TDebugPrefs {
  bool Enabled = false; // failures while saving the settings are shown
  bool ShowExceptions = false;
};
