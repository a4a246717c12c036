#pragma once
// "Rassembler le spectacle..." of the menu Fichier: asks for an empty folder, copies the show
// into it (ShowCollector) under a progress bar with "Annuler", and ends with a summary that
// lists the files that could not be found.
#include <QString>

class CardSet;
class UserDialogs;
class QWidget;

void ActCardsCollectExecute(
    CardSet& set, UserDialogs& dialogs, QWidget* parent, const QString& initialDir);
