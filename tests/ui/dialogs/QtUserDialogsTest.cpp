// The real message boxes and file dialogs behind UserDialogs, run offscreen and answered by
// clicking and typing into them.
#include "dialogs/QtUserDialogs.h"

#include "FileTestSupport.h"
#include "mainwindow/Application.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Acts on the next modal window once it shows; a window still open five seconds later (an
// unexpected second box) is closed so that the test fails instead of hanging.
void whenModalShows(std::function<void(QWidget*)> act) {
  // Both timers have no parent and live on the heap because this function returns before the
  // dialog opens. Each one deletes itself with deleteLater once its job is done.
  auto* poll = new QTimer;
  auto* watchdog = new QTimer;
  // The watchdog fires once. It runs only after act has answered the window, and by then a test
  // that behaves has already returned from the dialog call.
  watchdog->setSingleShot(true);
  QObject::connect(watchdog, &QTimer::timeout, [watchdog] {
    // This loops because closing one modal window can reveal another under it. Dialogs are
    // rejected so that their exec returns; any other widget is closed.
    while (QWidget* modal = QApplication::activeModalWidget()) {
      ADD_FAILURE() << "an unexpected window stayed open: " << modal->windowTitle().toStdString();
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
      else
        modal->close();
    }
    watchdog->deleteLater();
  });
  // The dialog's exec blocks the test, so the window is found by polling every 10 ms. The timer
  // fires inside that nested event loop, which lets act run while the call under test is still
  // waiting.
  QObject::connect(poll, &QTimer::timeout, [poll, watchdog, act] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // Polling stops before act runs, so only the first modal window found is acted on. Any later
      // one is left to the watchdog.
      poll->stop();
      poll->deleteLater();
      act(modal);
      // The watchdog starts after act, so its five seconds count from the moment the window was
      // answered.
      watchdog->start(5000); // the window must close now; a second one must not appear
    }
  });
  poll->start(10);
}

// Button texts are compared exactly, including the & mnemonic marker, so callers must ask for
// "&Non" and not "Non". The first match in findChildren order is returned, or nullptr when none
// matches.
QPushButton* buttonNamed(QWidget* box, const QString& text) {
  for (QPushButton* button : box->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

TEST(QtUserDialogs, TheConfirmationBoxOffersOuiNonAnnulerInFrench) {
  QtUserDialogs dialogs;
  QString title, text;
  QStringList buttons;
  // The callback runs inside confirmYesNoCancel's modal loop, so title, text and buttons are
  // filled before that call returns. It captures by reference because these locals outlive the
  // box.
  whenModalShows([&](QWidget* box) {
    title = box->windowTitle();
    text = static_cast<QMessageBox*>(box)->text();
    for (QAbstractButton* b : static_cast<QMessageBox*>(box)->buttons())
      buttons << b->text();
    buttonNamed(box, "&Non")->click();
  });
  const auto answer = dialogs.confirmYesNoCancel("Confirmer", "Ligne 1.\rLigne 2 ?");
  EXPECT_EQ(answer, UserDialogs::Answer::No);
  EXPECT_EQ(title, "Confirmer");
  EXPECT_EQ(text, "Ligne 1.\nLigne 2 ?") << "the CR must show as a line break";
  // The list is sorted so the comparison does not depend on the order in which buttons() lists the
  // box's buttons.
  buttons.sort();
  EXPECT_EQ(buttons, (QStringList { "&Non", "&Oui", "Annuler" }));

  // Rejecting the box stands for closing it from the title bar or with Escape. QtUserDialogs is
  // expected to map that to Cancel.
  whenModalShows([](QWidget* box) { static_cast<QDialog*>(box)->reject(); });
  EXPECT_EQ(dialogs.confirmYesNoCancel("Confirmer", "x"), UserDialogs::Answer::Cancel)
      << "closing the box is Annuler";
}

// Space is the stop key and operators press it by reflex: on the unsaved-changes box, Enter and
// space must answer "Annuler", never "&Oui".
TEST(QtUserDialogs, EnterOrSpaceOnTheConfirmationBoxChangeNothing) {
  QtUserDialogs dialogs;
  // Qt reports Return (main keyboard) and Enter (keypad) as different keys, so both are checked.
  for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space }) {
    QString focused;
    whenModalShows([&](QWidget* box) {
      QWidget* focus = box->focusWidget();
      // The focused button's text is read before the key press closes the box. If focus is not on
      // a push button, focused stays empty and the check below fails.
      if (auto* button = qobject_cast<QPushButton*>(focus)) focused = button->text();
      // When nothing has focus, the key is sent to the box itself so that it still reaches the
      // dialog.
      QTest::keyClick(focus ? focus : box, key);
    });
    EXPECT_EQ(dialogs.confirmYesNoCancel("Confirmer", "Sauvegarder ?"), UserDialogs::Answer::Cancel)
        << "key " << key;
    EXPECT_EQ(focused, "Annuler") << "the focused button";
  }
}

// The question before a file is replaced: only a click on "&Oui" replaces it; Enter, space and
// Escape keep the other file.
TEST(QtUserDialogs, TheReplaceQuestionAnswersNonToEnterSpaceAndEscape) {
  QtUserDialogs dialogs;
  // Escape is tested here because this box has no "Annuler" button, yet Escape must still answer
  // No.
  for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape }) {
    QString focused;
    whenModalShows([&](QWidget* box) {
      QWidget* focus = box->focusWidget();
      if (auto* button = qobject_cast<QPushButton*>(focus)) focused = button->text();
      QTest::keyClick(focus ? focus : box, key);
    });
    EXPECT_FALSE(dialogs.confirmYesNo("Le fichier x.dat existe déjà.\rVoulez-vous le remplacer ?"))
        << "key " << key;
    // Only Return, Enter and Space act through the focused button, so the focus is required to be
    // on "&Non" only for those keys.
    if (key != Qt::Key_Escape) {
      EXPECT_EQ(focused, "&Non") << "the focused button";
    }
  }
  // The box is answered with a real click on "&Oui". The sorted button list must hold exactly the
  // two answers, with no cancel button.
  QStringList buttons;
  whenModalShows([&](QWidget* box) {
    for (QAbstractButton* b : static_cast<QMessageBox*>(box)->buttons())
      buttons << b->text();
    buttonNamed(box, "&Oui")->click();
  });
  EXPECT_TRUE(dialogs.confirmYesNo("x")) << "a click on Oui replaces";
  buttons.sort();
  EXPECT_EQ(buttons, (QStringList { "&Non", "&Oui" }));
}

// Qt's own dialogs and buttons speak French, as the program loads Qt's French translations.
TEST(QtUserDialogs, QtsOwnTextsAreInFrench) {
  // This returns the translator it installed, or nullptr when Qt's French files cannot be loaded.
  // The test removes and deletes it again so that later tests in the same process see Qt's default
  // texts.
  QTranslator* translator = Application::installFrenchTranslations(*qApp);
  ASSERT_NE(translator, nullptr) << "Qt's French translations (qt6-translations-l10n) are missing";
  QStringList buttons;
  QString fileLabel;
  whenModalShows([&](QWidget* dialog) {
    // The save dialog's button box holds its accept and cancel buttons. Ampersands are stripped so
    // that "&Enregistrer" compares as "Enregistrer".
    for (QPushButton* b : dialog->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
      buttons << b->text().remove(QLatin1Char('&'));
    // The label is looked up by object name. If no such label exists, fileLabel stays empty and
    // the "fichier" check fails.
    if (auto* label = dialog->findChild<QLabel*>("fileNameLabel")) fileLabel = label->text();
    static_cast<QDialog*>(dialog)->reject();
  });
  // Only what the callback collects matters here, so the returned name is ignored.
  QtUserDialogs().saveFileName("Cards.dat", "Fichiers Cartouches (*.dat)|*.dat", "dat", "/tmp");
  QMessageBox box(QMessageBox::Warning, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
  const QString cancel = box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&'));
  // The type column of the file dialogs, as their model asks it.
  QTemporaryDir folder;
  // The provider's type() gives the description for a directory, which the French translation
  // turns into "Dossier".
  const QString folderType = QAbstractFileIconProvider().type(QFileInfo(folder.path()));
  // The translator is removed as soon as every text has been read, but it is deleted only after
  // the checks.
  qApp->removeTranslator(translator);
  EXPECT_TRUE(buttons.contains("Annuler")) << buttons.join(", ").toStdString();
  EXPECT_TRUE(buttons.contains("Enregistrer")) << buttons.join(", ").toStdString();
  EXPECT_TRUE(fileLabel.contains("fichier")) << fileLabel.toStdString();
  EXPECT_EQ(cancel, "Annuler");
  EXPECT_EQ(folderType, "Dossier");
  delete translator;
}

TEST(QtUserDialogs, SaveAppendsTheDefaultExtensionAndOverwritesWithoutAsking) {
  QTemporaryDir dir;
  testfiles::writeBytes(dir.filePath("existing.dat"), "x");
  QtUserDialogs dialogs;
  const QString filter = "Fichiers Cartouches (*.dat)|*.dat";
  whenModalShows([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("show");
    static_cast<QDialog*>(dialog)->accept();
  });
  // The typed name "show" has no extension, so the default suffix "dat" is appended, giving
  // show.dat in the start folder.
  EXPECT_EQ(dialogs.saveFileName("Cards.dat", filter, "dat", dir.path()), dir.filePath("show.dat"));

  whenModalShows([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("existing.dat");
    static_cast<QDialog*>(dialog)->accept();
  });
  // No overwrite question may appear. If one did, the watchdog armed by this whenModalShows would
  // close it and record a failure.
  EXPECT_EQ(
      dialogs.saveFileName("Cards.dat", filter, "dat", dir.path()), dir.filePath("existing.dat"));

  whenModalShows([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
  // A rejected dialog yields an empty optional rather than an empty string.
  EXPECT_EQ(dialogs.saveFileName("Cards.dat", filter, "dat", dir.path()), std::nullopt);
}

TEST(QtUserDialogs, OpenStartsAtThePresetFileAndAcceptsANameThatDoesNotExist) {
  QTemporaryDir dir;
  QDir(dir.path()).mkdir("shows");
  const QString preset = dir.filePath("shows/Cards.dat");
  testfiles::writeBytes(preset, "x");
  QtUserDialogs dialogs;
  QString startFolder;
  whenModalShows([&](QWidget* dialog) {
    startFolder = static_cast<QFileDialog*>(dialog)->directory().absolutePath();
    static_cast<QDialog*>(dialog)->accept();
  });
  // Accepting without typing returns the preset itself, which shows that the preset file was
  // preselected.
  EXPECT_EQ(dialogs.openFileName(preset, "Fichiers Cartouches (*.dat)|*.dat", dir.path()), preset);
  // The dialog starts in the preset file's own folder, not in the default folder passed as the
  // third argument.
  EXPECT_EQ(startFolder, dir.filePath("shows"));

  whenModalShows([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("new.dat");
    static_cast<QDialog*>(dialog)->accept();
  });
  // With an empty preset, the typed name is resolved in the default folder. new.dat does not
  // exist, but the open dialog still accepts it.
  EXPECT_EQ(dialogs.openFileName("", "Fichiers Cartouches (*.dat)|*.dat", dir.path()),
      dir.filePath("new.dat"));
}

TEST(QtUserDialogs, FiltersBecomeQtNameFilters) {
  // The part after | holds the patterns; they replace the parenthesised text of the description.
  EXPECT_EQ(QtUserDialogs::QtNameFilters("Fichiers Cartouches (*.dat)|*.dat"),
      QStringList { "Fichiers Cartouches (*.dat)" });
  // Here "(bmp, gif, jpeg)" is replaced by the patterns, and the separators "; " and ";" both
  // become single spaces.
  EXPECT_EQ(QtUserDialogs::QtNameFilters("Images (bmp, gif, jpeg)|*.bmp; *.gif;*.jpg;*.jpeg"),
      QStringList { "Images (*.bmp *.gif *.jpg *.jpeg)" });
}

} // namespace
