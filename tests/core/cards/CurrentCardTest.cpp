// The current card: what "Modifier", "Supprimer" and "Jouer" act on, and how their hints and
// pop-up entries name it.
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "commands/AppActions.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The actions are built on the set, so every change to the current card shows in their hints,
// pop-up texts and enabling.
struct CurrentCardFixture : ::testing::Test {
  CardSet set;
  AppActions actions { set };

  cardwall::Card* addCard(const QString& name) {
    cardwall::Card* card = set.lstCards.append();
    card->setCaption(name);
    return card;
  }
  // Hints of the three commands followed by their pop-up entries, in the same order as namedTexts
  // and plainTexts.
  QStringList cardTexts() const {
    return { actions.ActCardEdit->toolTip(), actions.ActCardDelete->toolTip(),
      actions.ActCardPlay->toolTip(), actions.puMnuCardEdit->text(),
      actions.puMnuCardDelete->text(), actions.puMnuCardPlay->text() };
  }
  static QStringList namedTexts(const QString& name) {
    return { "Modifier cartouche [" + name + "]", "Supprimer cartouche [" + name + "]",
      "Jouer cartouche [" + name + "]", "Modifier cartouche [" + name + "]",
      "Supprimer cartouche [" + name + "]", "Jouer cartouche [" + name + "]" };
  }
  // The texts when no card is current: the hint and the pop-up entry of a command differ, unlike
  // in namedTexts.
  const QStringList plainTexts { "Modifier cartouche", "Supprimer cartouche",
    "Jouer cartouche sélectionnée", "Modifier", "Supprimer", "Jouer" };
};

} // namespace

TEST_F(CurrentCardFixture, SelectMakesCurrentMarksAndNamesTheCard) {
  addCard(QStringLiteral("Intro"));
  cardwall::Card* jingle = addCard(QStringLiteral("Jingle"));
  // Disabled first, so only Card_Select can have enabled it again.
  actions.ActCardEdit->setEnabled(false);

  set.Card_Select(jingle);
  EXPECT_EQ(set.CurrentCard, jingle);
  EXPECT_EQ(set.CurrentCardIndex, 1);
  EXPECT_EQ(set.lstCards.selectedIndex(), 1);
  EXPECT_EQ(cardTexts(), namedTexts(QStringLiteral("Jingle")));
  EXPECT_TRUE(actions.ActCardEdit->isEnabled());
  EXPECT_TRUE(actions.puMnuCardEdit->isEnabled()) << "pop-up entries follow their command";
  // Only hints and pop-up entries carry the name; the command's own caption does not.
  EXPECT_EQ(actions.ActCardEdit->text(), QStringLiteral("Modifier")) << "captions stay plain";
}

TEST_F(CurrentCardFixture, UnselectClearsButLeavesEnablingToTheCaller) {
  set.Card_Select(addCard(QStringLiteral("Jingle")));
  set.Card_Unselect();
  EXPECT_EQ(set.CurrentCard, nullptr);
  EXPECT_EQ(set.CurrentCardIndex, -1);
  EXPECT_EQ(set.lstCards.selectedIndex(), -1);
  EXPECT_TRUE(actions.ActCardPlay->isEnabled()) << "Card_Unselect does not touch the enabling";
  EXPECT_EQ(cardTexts(), plainTexts) << "no text names a card that is no longer current";

  // UpdateCardActions sets the enabling from the current card, and with none current, turns the
  // three card commands off.
  set.UpdateCardActions();
  EXPECT_FALSE(actions.ActCardEdit->isEnabled());
  EXPECT_FALSE(actions.ActCardDelete->isEnabled());
  EXPECT_FALSE(actions.ActCardPlay->isEnabled());
  EXPECT_TRUE(actions.ActCardAdd->isEnabled()) << "only the three card commands follow the card";
}

TEST_F(CurrentCardFixture, RenamingTheCurrentCardRenamesItsHints) {
  // An empty caption still gives the brackets, as namedTexts(QString()) shows.
  cardwall::Card* card = addCard(QString());
  set.Card_Select(card);
  EXPECT_EQ(cardTexts(), namedTexts(QString()));
  // Renaming the current card updates every text without another Card_Select.
  card->setCaption(QStringLiteral("Générique"));
  EXPECT_EQ(cardTexts(), namedTexts(QStringLiteral("Générique")));
}

TEST_F(CurrentCardFixture, ApplyLogoStretchSetsEveryItemsSizing) {
  // The set's LogoStretch flag only takes effect on the template's picture sizing when
  // Cards_ApplyLogoStretch is called.
  set.Cards.LogoStretch = true;
  set.Cards_ApplyLogoStretch();
  EXPECT_EQ(set.lstCards.templateItem(ctiLogoPicture).sizing, cardwall::PictureSizing::Stretch);
  set.Cards.LogoStretch = false;
  set.Cards_ApplyLogoStretch();
  EXPECT_EQ(set.lstCards.templateItem(ctiLogoPicture).sizing, cardwall::PictureSizing::Natural);
}

TEST_F(CurrentCardFixture, LoadLogoTakesBmpAndJpegByExtensionOnly) {
  QTemporaryDir dir;
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::red);
  auto save = [&](const QString& name, const char* format) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, format)) << name.toStdString();
    return path;
  };
  struct Case {
    QString path;
    bool loads;
  };
  // The extension decides which files are tried: a BMP named .gif is refused. The content must
  // still match it: PNG data named .jpg is refused too.
  const std::vector<Case> table = {
    { save("logo.bmp", "BMP"), true }, { save("logo.jpg", "JPEG"), true },
    { save("photo.JPEG", "JPEG"), true }, { save("photo.jpeg", "JPEG"), true },
    { save("anim.gif", "BMP"), false }, // GIF pictures are not shown on the wall
    { save("noextension", "BMP"), false }, { save("logo.png", "PNG"), false },
    { save("png-in-disguise.jpg", "PNG"), false }, { dir.filePath("missing.bmp"), false },
    { dir.path(), false }, // a folder is no picture
  };
  for (const Case& c : table) {
    // A fresh card each row, so a picture from one row cannot carry over into the next.
    cardwall::Card* card = addCard(QStringLiteral("x"));
    // Marker text that shows whether Card_LoadLogo wrote the path.
    card->setItemText(ctiLogoFileName, QStringLiteral("as written by the caller"));
    set.Card_LoadLogo(card, c.path);
    EXPECT_EQ(card->hasItemPicture(ctiLogoPicture), c.loads) << c.path.toStdString();
    EXPECT_EQ(card->itemText(ctiLogoFileName),
        c.loads ? c.path : QStringLiteral("as written by the caller"))
        << "item 4 changes on success only: " << c.path.toStdString();
  }
  // Checked only by not crashing; the card table above is not touched.
  set.Card_LoadLogo(nullptr, table[0].path); // no card: nothing happens
}
