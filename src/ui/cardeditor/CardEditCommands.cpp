#include "cardeditor/CardEditCommands.h"

#include "base/uRes.h"
#include "cardeditor/TfmCard.h"
#include "cards/CardSet.h"
#include "editor/CardCommands.h"
#include "midi/MidiInput.h"

namespace {

// Publishes the open editor for the learn hand-off, and withdraws it however the command ends.
class PublishedEditor {
 public:
  PublishedEditor(TfmCard*& slot, TfmCard* dialog) : m_slot(slot) { m_slot = dialog; }
  ~PublishedEditor() { m_slot = nullptr; }
  PublishedEditor(const PublishedEditor&) = delete;
  PublishedEditor& operator=(const PublishedEditor&) = delete;

 private:
  TfmCard*& m_slot;
};

// Gives the edited card the "being edited" look while its editor is open.
class EditingMark {
 public:
  EditingMark(cardwall::CardWall& wall, int position) : m_wall(wall) {
    m_wall.setEditingIndex(position);
  }
  ~EditingMark() { m_wall.setEditingIndex(-1); }
  EditingMark(const EditingMark&) = delete;
  EditingMark& operator=(const EditingMark&) = delete;

 private:
  cardwall::CardWall& m_wall;
};

} // namespace

CardEditCommands::CardEditCommands(CardSet& set, UserDialogs& dialogs, QWidget* parent)
    : m_set(set), m_dialogs(dialogs), m_parent(parent),
      m_run([](TfmCard& dialog) { return dialog.exec(); }) {
}

CardEditCommands::~CardEditCommands() = default;

std::unique_ptr<TfmCard> CardEditCommands::createDialog(const QString& caption) {
  auto dialog = std::make_unique<TfmCard>(m_set, m_dialogs, m_parent);
  dialog->setWindowTitle(caption);
  dialog->setLevelling(m_levelling);
  return dialog;
}

void CardEditCommands::ActCardAddExecute() {
  m_set.Card_Unselect();
  {
    std::unique_ptr<TfmCard> dialog = createDialog(uRes::kCardNewCaption);
    // The position the new card will take; the editor copies it into Cards.CardTmp.
    m_set.CurrentCardIndex = m_set.lstCards.count();
    dialog->Card_NewParams();
    const PublishedEditor published(m_fmCardEdit, dialog.get());
    if (m_run(*dialog) == QDialog::Accepted) {
      Card_SetParams(m_set, Card_New(m_set));
    } else if (!m_set.CurrentCard) {
      // Without a current card the index says "none", not "the card to come". A card fired
      // while the editor was open is current, and keeps its index.
      m_set.CurrentCardIndex = -1;
    }
  }
  m_set.UpdateCardActions();
}

void CardEditCommands::ActCardEditExecute() {
  // The editor writes back to the card it opened on: a fire while it is open (click, key,
  // MIDI, OSC) makes another card current but must not receive these fields.
  cardwall::Card* card = m_set.CurrentCard;
  if (!card) return;
  std::unique_ptr<TfmCard> dialog = createDialog(uRes::kCardEditCaption);
  const PublishedEditor published(m_fmCardEdit, dialog.get());
  const EditingMark mark(m_set.lstCards, m_set.CurrentCardIndex);
  dialog->Card_GetParams();
  if (m_run(*dialog) == QDialog::Accepted) Card_SetParams(m_set, card);
}

void CardEditCommands::ActCardDeleteExecute() {
  ::ActCardDeleteExecute(m_set, m_dialogs);
}

void CardEditCommands::MidiIn_OfferToLearn(const TMyMidiEvent& event) {
  if (m_fmCardEdit) m_fmCardEdit->CheckTrigEventMidiInLearn(event.Data1);
}
