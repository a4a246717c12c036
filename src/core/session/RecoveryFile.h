#pragma once
// Where unsaved card changes go when the program must close without asking (a signal from the
// system or a session manager): a new file beside the card file, never the card file itself,
// which only the operator's "Sauver" may replace.
#include <QDateTime>
#include <QString>

class CardSet;

// Writes the card set into a new recovery file and returns its path. It goes beside the card
// file ("Cards.dat" gives "Cards.recovery-20261213-223015.dat"), or into dataFolder when the
// set has no file or that folder cannot be written; a name already taken gets "-2", "-3"...
// The set keeps its file name and its modified flag. Throws EJinglerack when neither place can
// be written.
QString Cards_WriteRecoveryFile(
    CardSet& set, const QString& dataFolder, const QDateTime& now = QDateTime::currentDateTime());

// The close step that replaces the unsaved-changes prompt when nobody can answer it: with
// unsaved changes, writes the recovery file. Returns the line to print for the operator (its
// path, or why it could not be written), empty when there was nothing to keep. reason names
// what closed the program ("SIGTERM").
QString Cards_SaveForRecovery(CardSet& set, const QString& reason, const QString& dataFolder);

// Where recovery files go when the card file's folder cannot take them.
QString RecoveryDataFolder();
