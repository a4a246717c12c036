#include "commands/AppActions.h"

#include "base/uRes.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "commands/AppIcons.h"
#include "triggers/Playback.h"

AppActions::AppActions(QObject* parent) : QObject(parent) {
  using namespace uRes;
  ActCardsLoad = makeAction(kActCardsLoadCaption, kActCardsLoadHint, appicons::open());
  ActCardsSave = makeAction(kActCardsSaveCaption, kActCardsSaveHint, appicons::save());
  ActCardsSaveAs = makeAction(kActCardsSaveAsCaption, kActCardsSaveAsHint, appicons::save());
  ActCardAdd = makeAction(kActCardAddCaption, kActCardAddHint, appicons::add());
  ActCardEdit = makeAction(kActCardEditCaption, kActCardEditHint, appicons::edit());
  ActCardDelete = makeAction(kActCardDeleteCaption, kActCardDeleteHint, appicons::remove());
  ActCardPlay = makeAction(kActCardPlayCaption, kActCardPlayHint, appicons::play());
  ActAppClose = makeAction(kActAppCloseCaption, kActAppCloseHint, appicons::quit());
  ActAppOptions = makeAction(kActAppOptionsCaption, kActAppOptionsHint, QIcon());
  ActCardStop = makeAction(kActCardStopCaption, QString(), QIcon());

  puMnuCardAdd = makeEntry(ActCardAdd, kPuMnuCardAddCaption);
  puMnuCardEdit = makeEntry(ActCardEdit, ActCardEdit->text());
  puMnuCardDelete = makeEntry(ActCardDelete, ActCardDelete->text());
  puMnuCardPlay = makeEntry(ActCardPlay, ActCardPlay->text());
  Arrter2 = makeEntry(ActCardStop, ActCardStop->text());
}

AppActions::AppActions(CardSet& cards, QObject* parent) : AppActions(parent) {
  follow(cards);
}

QAction* AppActions::makeAction(const QString& caption, const QString& hint, const QIcon& icon) {
  auto* action = new QAction(icon, caption, this);
  action->setToolTip(hint);
  action->setIconVisibleInMenu(true);
  return action;
}

QAction* AppActions::makeEntry(QAction* command, const QString& caption) {
  auto* entry = new QAction(command->icon(), caption, this);
  entry->setEnabled(command->isEnabled());
  connect(entry, &QAction::triggered, command, &QAction::trigger);
  connect(command, &QAction::enabledChanged, entry, &QAction::setEnabled);
  return entry;
}

void AppActions::ResetCardTexts() {
  using namespace uRes;
  ActCardEdit->setToolTip(kActCardEditHint);
  ActCardDelete->setToolTip(kActCardDeleteHint);
  ActCardPlay->setToolTip(kActCardPlayHint);
  puMnuCardEdit->setText(kActCardEditCaption);
  puMnuCardDelete->setText(kActCardDeleteCaption);
  puMnuCardPlay->setText(kActCardPlayCaption);
}

void AppActions::NameCurrentCard(const cardwall::Card* card, const QString& missingSound) {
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
  const auto nameCurrent = [this, &cards] {
    const cardwall::Card* card = cards.CurrentCard;
    NameCurrentCard(card,
        card && cards.Card_SoundMissing(*card) ? card->itemText(ctiAudioFileName) : QString());
  };
  connect(&cards, &CardSet::currentCardChanged, this, nameCurrent);
  connect(&cards, &CardSet::filePathsChanged, this, nameCurrent);
  connect(&cards, &CardSet::cardActionsUpdated, this, [this](bool hasCard) {
    ActCardEdit->setEnabled(hasCard);
    ActCardDelete->setEnabled(hasCard);
    ActCardPlay->setEnabled(hasCard);
  });
}

void AppActions::follow(Playback& playback) {
  connect(&playback, &Playback::commandStateChanged, this, [this](bool play, bool stop) {
    ActCardPlay->setEnabled(play);
    ActCardStop->setEnabled(stop);
  });
}
