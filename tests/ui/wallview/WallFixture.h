#pragma once
// A wall of a few cards with the program's template, shown offscreen at a fixed size.
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "cardwall/CardWall.h"
#include "wallview/CardWallView.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// Event logs compare as one line, readable in a failure message.
inline std::string joined(const QStringList& events) {
  return events.join(" | ").toStdString();
}

class WallFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    wall.setTemplate(CardTemplateItems());
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    for (int i = 0; i < 3; ++i) {
      cardwall::Card* card = wall.append();
      card->setCaption(QStringLiteral("Carte %1").arg(i));
      card->setItemText(ctiAudioFileName, QStringLiteral("/sons/carte%1.wav").arg(i));
      card->setItemText(ctiTrigEventTypeStr, QStringLiteral("Click"));
      card->setItemPicture(ctiLogoPicture, &picture);
    }
    view = std::make_unique<cardwall::CardWallView>(&wall);
    view->resize(900, 700);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }

  QWidget* viewport() const { return view->viewport(); }
  QImage screenshot() const { return viewport()->grab().toImage(); }

  cardwall::CardWall wall;
  std::unique_ptr<cardwall::CardWallView> view;
};
