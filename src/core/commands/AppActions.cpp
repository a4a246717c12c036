/*
 * Builds the program's commands as QActions owned by this object, and context-menu entries that
 * stand for add, edit, delete, play and stop. Each entry triggers its command and follows its
 * enabled state, so only the commands need enabling. follow connects to a CardSet and to Playback,
 * keeping the card-named texts and the enabled states current as the current card, the file paths
 * and playback change.
 */
#include "commands/AppActions.h"

#include "base/uRes.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "triggers/Playback.h"

#include <utility>

AppActions::AppActions(QObject* parent) : QObject(parent) {
  using namespace uRes;
  ActCardsLoad = makeAction(kActCardsLoadCaption, kActCardsLoadHint);
  ActCardsSave = makeAction(kActCardsSaveCaption, kActCardsSaveHint);
  ActCardsSaveAs = makeAction(kActCardsSaveAsCaption, kActCardsSaveAsHint);
  ActCardAdd = makeAction(kActCardAddCaption, kActCardAddHint);
  ActCardEdit = makeAction(kActCardEditCaption, kActCardEditHint);
  ActCardDelete = makeAction(kActCardDeleteCaption, kActCardDeleteHint);
  ActCardPlay = makeAction(kActCardPlayCaption, kActCardPlayHint);
  ActAppClose = makeAction(kActAppCloseCaption, kActAppCloseHint);
  ActAppOptions = makeAction(kActAppOptionsCaption, kActAppOptionsHint);
  // Stop has no hint.
  ActCardStop = makeAction(kActCardStopCaption, QString());

  puMnuCardAdd = makeEntry(ActCardAdd, kPuMnuCardAddCaption);
  // Edit, delete, play and stop entries take their command's caption; add has a menu caption of
  // its own.
  puMnuCardEdit = makeEntry(ActCardEdit, ActCardEdit->text());
  puMnuCardDelete = makeEntry(ActCardDelete, ActCardDelete->text());
  puMnuCardPlay = makeEntry(ActCardPlay, ActCardPlay->text());
  Arrter2 = makeEntry(ActCardStop, ActCardStop->text());
}

AppActions::AppActions(CardSet& cards, QObject* parent) : AppActions(parent) {
  follow(cards);
}

QAction* AppActions::makeAction(const QString& caption, const QString& hint) {
  // Owned by this object and deleted with it.
  auto* action = new QAction(caption, this);
  action->setToolTip(hint);
  action->setIconVisibleInMenu(true);
  return action;
}

QAction* AppActions::makeEntry(QAction* command, const QString& caption) {
  auto* entry = new QAction(command->icon(), caption, this);
  // The enabled state is copied now and then followed, but the icon is copied only once, which is
  // why setIcons sets entries' icons one by one.
  entry->setEnabled(command->isEnabled());
  connect(entry, &QAction::triggered, command, &QAction::trigger);
  connect(command, &QAction::enabledChanged, entry, &QAction::setEnabled);
  return entry;
}

void AppActions::setIcons(const CommandIcons& icons) {
  // Save and save-as share one image; Stop, Options and the stop entry get none here.
  const std::pair<QAction*, const QIcon*> images[] = { { ActCardsLoad, &icons.open },
    { ActCardsSave, &icons.save }, { ActCardsSaveAs, &icons.save }, { ActCardAdd, &icons.add },
    { puMnuCardAdd, &icons.add }, { ActCardEdit, &icons.edit }, { puMnuCardEdit, &icons.edit },
    { ActCardDelete, &icons.remove }, { puMnuCardDelete, &icons.remove },
    { ActCardPlay, &icons.play }, { puMnuCardPlay, &icons.play }, { ActAppClose, &icons.quit } };
  for (const auto& [action, icon] : images)
    action->setIcon(*icon);
}

void AppActions::ResetCardTexts() {
  using namespace uRes;
  // The commands' own captions never change: only tooltips and the menu entries name a card.
  ActCardEdit->setToolTip(kActCardEditHint);
  ActCardDelete->setToolTip(kActCardDeleteHint);
  ActCardPlay->setToolTip(kActCardPlayHint);
  puMnuCardEdit->setText(kActCardEditCaption);
  puMnuCardDelete->setText(kActCardDeleteCaption);
  puMnuCardPlay->setText(kActCardPlayCaption);
}

void AppActions::NameCurrentCard(const cardwall::Card* card, const QString& missingSound) {
  // No current card restores the general texts.
  if (!card) {
    ResetCardTexts();
    return;
  }
  using namespace uRes;
  const QString name = card->caption();
  ActCardEdit->setToolTip(kCardEditNamed.arg(name));
  puMnuCardEdit->setText(kCardEditNamed.arg(name));
  ActCardDelete->setToolTip(kCardDeleteNamed.arg(name));
  puMnuCardDelete->setText(kCardDeleteNamed.arg(name));
  // A sound that cannot be found is said where the operator looks before firing.
  ActCardPlay->setToolTip(missingSound.isEmpty() ? kCardPlayNamed.arg(name)
                                                 : kCardPlayNamedMissing.arg(name, missingSound));
  puMnuCardPlay->setText(kCardPlayNamed.arg(name));
}

void AppActions::follow(CardSet& cards) {
  // The current card is read again at each signal, never kept.
  const auto nameCurrent = [this, &cards] {
    const cardwall::Card* card = cards.CurrentCard;
    NameCurrentCard(card,
        card && cards.Card_SoundMissing(*card) ? card->itemText(ctiAudioFileName) : QString());
  };
  connect(&cards, &CardSet::currentCardChanged, this, nameCurrent);
  // A change of paths can find or lose a sound, so the play tooltip is rebuilt then too.
  connect(&cards, &CardSet::filePathsChanged, this, nameCurrent);
  connect(&cards, &CardSet::cardActionsUpdated, this, [this](bool hasCard) {
    // Enabling these commands also enables their menu entries through enabledChanged.
    ActCardEdit->setEnabled(hasCard);
    ActCardDelete->setEnabled(hasCard);
    ActCardPlay->setEnabled(hasCard);
  });
}

void AppActions::follow(Playback& playback) {
  connect(&playback, &Playback::commandStateChanged, this, [this](bool play, bool stop) {
    // Play and stop are enabled separately, as Playback reports them.
    ActCardPlay->setEnabled(play);
    ActCardStop->setEnabled(stop);
  });
}
