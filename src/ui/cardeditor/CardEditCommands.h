#pragma once
// The commands "Créer", "Modifier" and "Supprimer" of the main window, with the card editor
// they open, and the hand-off of received MIDI messages to the learn mode of that editor.
#include <QString>
#include <functional>
#include <memory>

class CardSet;
class Levelling;
class QWidget;
class TfmCard;
class UserDialogs;
struct TMyMidiEvent;

class CardEditCommands {
 public:
  // Runs the editor modally and gives its result (QDialog::Accepted or QDialog::Rejected).
  using RunDialog = std::function<int(TfmCard& dialog)>;

  // The editor is a child of parent; the delete question and the browse dialogs go through
  // dialogs.
  CardEditCommands(CardSet& set, UserDialogs& dialogs, QWidget* parent);
  ~CardEditCommands();

  // Tests drive the editor here instead of running it modally.
  void setRunDialog(RunDialog run) { m_run = std::move(run); }
  // The editor shows the audio file's loudness as the levelling measures it.
  void setLevelling(Levelling* levelling) { m_levelling = levelling; }

  // "Créer": a new card from the editor's defaults, appended on OK.
  void ActCardAddExecute();
  // "Modifier": the current card through the editor, written back on OK.
  void ActCardEditExecute();
  // "Supprimer": the current card, after the question.
  void ActCardDeleteExecute();

  // Offers the message's first data byte to the open editor, Add or Edit, whatever the kind
  // of message; the editor takes it only while it learns a note.
  void MidiIn_OfferToLearn(const TMyMidiEvent& event);

  // The editor of a running Add or Edit command, else null.
  TfmCard* fmCardEdit() const { return m_fmCardEdit; }

 private:
  std::unique_ptr<TfmCard> createDialog(const QString& caption);

  CardSet& m_set;
  UserDialogs& m_dialogs;
  QWidget* m_parent;
  RunDialog m_run;
  TfmCard* m_fmCardEdit = nullptr;
  Levelling* m_levelling = nullptr;
};
