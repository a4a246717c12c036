#pragma once
// "Fichiers manquants..." of the menu Fichier: lists the cards whose files cannot be found,
// asks for a folder, searches it (a progress bar with "Annuler", the window still served
// between slices), proposes a file for each, and on OK writes the chosen ones into the cards.
#include <QString>

class CardSet;
class UserDialogs;
class QWidget;

void ActCardsMissingExecute(
    CardSet& set, UserDialogs& dialogs, QWidget* parent, const QString& initialDir);
