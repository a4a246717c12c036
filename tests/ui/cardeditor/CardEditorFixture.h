#pragma once
// A card set with its actions, scripted questions, and picture and audio files made on the
// spot, for the tests of the card editor and of the commands that open it.
#include "ScriptedDialogs.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "commands/AppActions.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

struct CardEditorFixture : ::testing::Test {
  CardSet set;
  AppActions actions { set };
  ScriptedDialogs dialogs;
  QTemporaryDir dir;
  TCard& tmp = set.Cards.CardTmp;

  struct CardValues {
    QString name {}, rem1 {}, rem2 {}, audio {}, logo {};
    bool keyboard = false;
    QString key {};
    bool click = true, dblClick = false, midi = true;
    int channel = 1, note = 60;
  };

  cardwall::Card* addCard(const CardValues& v) {
    cardwall::Card* card = set.lstCards.append();
    card->setCaption(v.name);
    card->setItemText(ctiRem1, v.rem1);
    card->setItemText(ctiRem2, v.rem2);
    card->setItemText(ctiAudioFileName, v.audio);
    card->setItemText(ctiLogoFileName, v.logo);
    card->setItemBool(ctiTrigEventKeyboard, v.keyboard);
    card->setItemText(ctiTrigEventKeyboardShortcut, v.key);
    card->setItemBool(ctiTrigEventClick, v.click);
    card->setItemBool(ctiTrigEventDblClickNeeded, v.dblClick);
    card->setItemBool(ctiTrigEventMidiIn, v.midi);
    card->setItemInt(ctiTrigEventMidiChannel, v.channel);
    card->setItemInt(ctiTrigEventMidiNote, v.note);
    return card;
  }

  // A one-colour picture in the format its extension names (BMP, JPEG).
  QString makePicture(const QString& name, int width, int height, QColor colour = Qt::red) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path)) << "could not write the test picture " << name.toStdString();
    return path;
  }

  // A two-frame GIF, red then blue, made by ImageMagick.
  QString makeAnimatedGif(const QString& name) {
    const QString path = dir.filePath(name);
    const int rc = QProcess::execute(
        QStringLiteral("convert"), { "-size", "30x20", "xc:red", "xc:blue", "-loop", "0", path });
    EXPECT_EQ(rc, 0) << "ImageMagick's convert is needed to make the GIF";
    return path;
  }

  QString makeFile(const QString& name, const QByteArray& content = "x") {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }
};
