/*
 * Holds the strings as inline constants, so each translation unit shares one object per name and a
 * text changes in one place. Texts with %1, %2… are filled by QString::arg, which replaces the
 * lowest-numbered marker still present, so a reworded text must keep each marker's number even
 * when the marker moves in the sentence. Message-box texts break lines with "\r"; terminal texts
 * use "\n". Section and key names are what files already on disk are read by: renaming one leaves
 * the values stored under the old name unread. loudnessNumber is the only function here.
 */
#pragma once
// Every text the user sees, and the key names of the card file and the settings file.
// Forms and logic use these by name; no French literal lives anywhere else.
#include <QString>
#include <QStringList>

namespace uRes {

// Main window
inline const QString kAppName = QStringLiteral("Jinglerack");
// Filled in marker order: .arg(a).arg(b) gives "Jinglerack - a - [b]".
inline const QString kTitleFormat = QStringLiteral("Jinglerack - %1 - [%2]");
// kCardsSuffix begins with a space so that it can follow a bare number, as in "12 cartouches";
// none and one have whole texts of their own.
inline const QString kNoCard = QStringLiteral("Aucune cartouche");
inline const QString kOneCard = QStringLiteral("1 cartouche");
inline const QString kCardsSuffix = QStringLiteral(" cartouches");
// The two position texts differ in width: the first has two hour digits, the idle one a single
// digit.
inline const QString kPlayerPosInitial = QStringLiteral("00:00:00.000");
inline const QString kPlayerPosIdle = QStringLiteral("0:00:00.000");
inline const QString kNoAudioOutput = QStringLiteral("Aucune sortie audio : %1"); // %1: the reason
// A fire the output took nothing of within 200 ms (its server frozen), withdrawn rather than
// heard late: on the status line (%1: the file's name), and on stderr (%1: its path, %2: the
// output).
inline const QString kPlayWithdrawnStatus
    = QStringLiteral("Non joué : la sortie audio ne répond pas (%1)");
// Unlike the status-line text, this stderr line starts with "jinglerack :" like the program's
// other terminal lines. The 200 ms figure is written into the text, so the text must change with
// any change of that delay.
inline const QString kPlayWithdrawnLog
    = QStringLiteral("jinglerack : « %1 » non joué : la sortie audio %2 n'a rien pris en 200 ms");
inline const QString kMidiInNoteInitial = QStringLiteral("Statut / réception note MIDI");
inline const QString kComStatus = QStringLiteral("Statut / réception port série RS232");
// The menu titles carry no "&" mnemonic marker, unlike the Oui and Non buttons below.
inline const QString kMenuFile = QStringLiteral("Fichier");
inline const QString kMenuEdit = QStringLiteral("Edition");
inline const QString kMenuHelp = QStringLiteral("Aide");

// Commands: captions and hints
inline const QString kActCardsLoadCaption = QStringLiteral("Ouvrir...");
inline const QString kActCardsLoadHint = QStringLiteral("Charger cartouche...");
// Each command has a caption and a hint; for Quitter and Options both are the same words, kept
// under two names so either can change alone.
inline const QString kActCardsSaveCaption = QStringLiteral("Sauver");
inline const QString kActCardsSaveHint = QStringLiteral("Sauver cartouche");
inline const QString kActCardsSaveAsCaption = QStringLiteral("Sauver sous...");
inline const QString kActCardsSaveAsHint = QStringLiteral("Sauver cartouche sous...");
inline const QString kActCardAddCaption = QStringLiteral("Créer");
inline const QString kActCardAddHint = QStringLiteral("Créer nouvelle cartouche");
inline const QString kActCardEditCaption = QStringLiteral("Modifier");
inline const QString kActCardEditHint = QStringLiteral("Modifier cartouche");
inline const QString kActCardDeleteCaption = QStringLiteral("Supprimer");
inline const QString kActCardDeleteHint = QStringLiteral("Supprimer cartouche");
inline const QString kActCardPlayCaption = QStringLiteral("Jouer");
inline const QString kActCardPlayHint = QStringLiteral("Jouer cartouche sélectionnée");
inline const QString kActAppCloseCaption = QStringLiteral("Quitter");
inline const QString kActAppCloseHint = QStringLiteral("Quitter");
inline const QString kActAppOptionsCaption = QStringLiteral("Options");
inline const QString kActAppOptionsHint = QStringLiteral("Options");
// The Stop command has only a caption, no hint of its own.
inline const QString kActCardStopCaption = QStringLiteral("Arrêter");
inline const QString kPuMnuCardAddCaption = QStringLiteral("Créer nouvelle cartouche");

// Current card: hints and pop-up captions naming the card (%1: its name)
inline const QString kCardEditNamed = QStringLiteral("Modifier cartouche [%1]");
// %1 is the card's name, placed inside the square brackets, as in "Supprimer cartouche
// [Générique]".
inline const QString kCardDeleteNamed = QStringLiteral("Supprimer cartouche [%1]");
inline const QString kCardPlayNamed = QStringLiteral("Jouer cartouche [%1]");

// Card template item captions, by item index
inline const QString kItemCaptions[14] = {
  QStringLiteral("Nom cartouche"),
  QStringLiteral("Commentaire 1"),
  QStringLiteral("Commentaire 2"),
  QStringLiteral("Fichier audio"),
  QStringLiteral("Image associée"),
  QStringLiteral("ctiLogoPicture"),
  QStringLiteral("Declenchement clavier"),
  QStringLiteral("Raccourci clavier"),
  QStringLiteral("Attendre confirmation"),
  QStringLiteral("Declenchement double-click"),
  QStringLiteral("Declenchement MidiIn"),
  QStringLiteral("Canal MIDI"),
  QStringLiteral("Note MIDI"),
  QStringLiteral("Déclenchement"),
};

// Trigger summary pieces
inline const QString kTrigClick = QStringLiteral("Click");
inline const QString kTrigDblClick = QStringLiteral("DblClk");
inline const QString kTrigMidi = QStringLiteral("Midi");
// The separator carries its own spaces, so two pieces joined with it read "Click + Midi".
inline const QString kTrigSeparator = QStringLiteral(" + ");
inline const QString kTrigNone = QStringLiteral("<aucun>");

// Card file: sections and keys
inline const QString kSecCardsCount = QStringLiteral("CardsCount");
// Count under [CardsCount] gives the number of Card_ sections to read; the check texts further
// down describe what a missing, non-numeric or cardless Count leads to.
inline const QString kKeyCount = QStringLiteral("Count");
// For example, card 7 is read from the section "Card_007".
inline const QString kSecCardFormat = QStringLiteral("Card_%1"); // number zero-padded to 3 digits
inline const QString kKeyName = QStringLiteral("Name");
inline const QString kKeyRem1 = QStringLiteral("Rem1");
inline const QString kKeyRem2 = QStringLiteral("Rem2");
inline const QString kKeyAudioFileName = QStringLiteral("AudioFileName");
inline const QString kKeyLogoFileName = QStringLiteral("LogoFileName");
// The two keyboard keys carry a "Card" prefix that the other keys lack; keys are matched on their
// exact text, so the prefix must stay.
inline const QString kKeyTrigEventKeyboard = QStringLiteral("CardTrigEventKeyboard");
inline const QString kKeyTrigEventKeyboardShortcut
    = QStringLiteral("CardTrigEventKeyboardShortcut");
inline const QString kKeyTrigEventClick = QStringLiteral("TrigEventClick");
// The click trigger and the need for a double click are two separate keys, matching the editor's
// two boxes kEdTrigClick and kEdTrigDblClick.
inline const QString kKeyTrigEventDblClickNeeded = QStringLiteral("TrigEventDblClickNeeded");
inline const QString kKeyTrigEventMidiIn = QStringLiteral("TrigEventMidiIn");
inline const QString kKeyTrigEventMidiInChannel = QStringLiteral("TrigEventMidiInChannel");
inline const QString kKeyTrigEventMidiInNote = QStringLiteral("TrigEventMidiInNote");
// AppPaths joins this name to the folder it chooses: the executable's folder, or the user's data
// folder for an installed copy.
inline const QString kDefaultCardsFile = QStringLiteral("Cards.dat");

// Card file commands
inline const QString kCardsFilter = QStringLiteral("Fichiers Cartouches (*.dat)|*.dat");
// Written without its dot.
inline const QString kCardsDefaultExt = QStringLiteral("dat");
inline const QString kConfirmTitle = QStringLiteral("Confirmer");
// Ends with "\r", so any text placed after it starts on a new line of the box.
inline const QString kConfirmSaveLine1 = QStringLiteral("Liste des cartouches modifiée.\r");
// The text itself puts straight double quotes around %1, so the path must be given bare.
inline const QString kConfirmSaveLine2
    = QStringLiteral("Sauvegarder dans \"%1\" avant de continuer ?");
// The "&" marks the letter Qt underlines and binds to Alt, here O and N; Annuler and OK have none.
inline const QString kButtonYes = QStringLiteral("&Oui");
inline const QString kButtonNo = QStringLiteral("&Non");
inline const QString kButtonCancel = QStringLiteral("Annuler");
inline const QString kButtonOK = QStringLiteral("OK");
// CannotWrite in Failures.h puts the path in %1, then appends kBackupKept when the write error
// names a backup path.
inline const QString kCannotWrite = QStringLiteral("Impossible d'écrire dans %1");
// The wording matches kCheckCannotRead; the two are kept under separate names so the window and
// the check tool can change apart.
inline const QString kCannotRead = QStringLiteral("Impossible de lire %1");
// "Sauver" of a show whose folder went away (a USB stick pulled): "Sauver sous..." follows.
inline const QString kCardsFolderGone
    = QStringLiteral("Le dossier de %1 n'existe plus.\rChoisissez où sauver les cartouches.");
// "Sauver sous..." onto a file that exists; "Non" is the default answer.
inline const QString kConfirmReplace
    = QStringLiteral("Le fichier %1 existe déjà.\rVoulez-vous le remplacer ?");
// "Sauver" on a Windows-1252 card file that cannot hold every character typed (%1: the file's
// name, %2: those characters).
inline const QString kEncodingTitle = QStringLiteral("Encodage du fichier de cartouches");
// %2 lists the characters Windows-1252 lacks. "\r\r" leaves an empty line before the two
// explanations, which start with the button captions word for word.
inline const QString kEncodingQuestion = QStringLiteral(
    "Le fichier \"%1\" est en Windows-1252, l'encodage du programme Windows, qui ne connaît pas "
    "ces caractères : %2\r\r"
    "Garder Windows-1252 : ils deviennent \"?\", comme le programme Windows les afficherait.\r"
    "Écrire en UTF-8 : rien n'est perdu ici, mais le programme Windows lira mal tous les noms et "
    "chemins accentués du fichier (\"Générique.wav\" y devient \"GÃ©nÃ©rique.wav\").");
// These captions are repeated inside kEncodingQuestion, so a change here must be made there too.
inline const QString kEncodingKeepWindows1252 = QStringLiteral("Garder Windows-1252");
inline const QString kEncodingWriteUtf8 = QStringLiteral("Écrire en UTF-8");
// Beside a card editor field holding such characters.
inline const QString kEdNotWindows1252 = QStringLiteral("Pas en Windows-1252 : %1");
// Follows kCannotWrite when the file was written in place and the write failed.
inline const QString kBackupKept
    = QStringLiteral("\rL'ancien contenu du fichier est conservé dans %1");

// Card commands
inline const QString kCardNewCaption = QStringLiteral("Cartouche - Nouvelle");
inline const QString kCardEditCaption = QStringLiteral("Cartouche - Modification");
// The text already puts double quotes around %1, the card's name.
inline const QString kConfirmDelete = QStringLiteral("Supprimer vraiment la cartouche \"%1\" ?");

// Card editor
inline const QString kEdMainParams = QStringLiteral("Paramètres principaux");
inline const QString kEdName = QStringLiteral("Nom de la cartouche");
inline const QString kEdRem1 = QStringLiteral("Commentaire 1");
inline const QString kEdRem2 = QStringLiteral("Commentaire 2");
inline const QString kEdLogo = QStringLiteral("Image associée :");
inline const QString kEdFileNotFound = QStringLiteral("Fichier non localisé");
// %1 takes a loudness text, such as the ones given beside kLoudnessFigure, which also serve the
// card editor.
inline const QString kEdLoudness = QStringLiteral("Volume : %1");
inline const QString kEdAudioFileName = QStringLiteral("Nom du fichier audio à jouer");
inline const QString kEdLogoFileName = QStringLiteral("Nom du fichier image associée");
inline const QString kEdTrigModes = QStringLiteral("Modes de déclenchement");
// Same "Description|*.ext" form as kCardsFilter, with several patterns after the bar separated by
// semicolons.
inline const QString kEdAudioFilter = QStringLiteral("Fichiers audio (wav, mp3)|*.wav; *.mp3");
inline const QString kEdLogoFilter
    = QStringLiteral("Images (bmp, gif, jpeg)|*.bmp; *.gif;*.jpg;*.jpeg");
inline const QString kEdTabClick = QStringLiteral("Clic");
inline const QString kEdTabMidi = QStringLiteral("MIDI");
inline const QString kEdTabKeyboard = QStringLiteral("Raccourcis clavier");
inline const QString kEdTabCom = QStringLiteral("RS232");
inline const QString kEdTrigClick = QStringLiteral("Déclenchement manuel par clic");
inline const QString kEdTrigDblClick = QStringLiteral("Double-clic requis");
inline const QString kEdTrigMidi = QStringLiteral("Déclenchement sur réception d'une note MIDI");
inline const QString kEdMidiChannel = QStringLiteral("Canal MIDI");
inline const QString kEdMidiNote = QStringLiteral("Note MIDI");
inline const QString kEdMidiLearn = QStringLiteral("Ecouter note...");
inline const QString kEdMidiLearnWaiting = QStringLiteral("Attente réception note...");
inline const QString kEdTrigKeyboard
    = QStringLiteral("Déclenchement manuel par touche de fonction (clavier ordinateur)");
inline const QString kEdKeyboardShortcut = QStringLiteral("Raccourci clavier");
inline const QString kEdTrigCom
    = QStringLiteral("Déclenchement par impulsion sur ligne RS232 (port COM)");
inline const QString kEdNewCardName = QStringLiteral("Nouvelle cartouche");
inline const QString kEdNewCardRem = QStringLiteral("-");
// Shows one note number in decimal, then in hexadecimal, then a third part; note 60 gives "60(dec)
// / 3C(hex) / …".
inline const QString kMidiNoteDetailsFormat = QStringLiteral("%1(dec) / %2(hex) / %3");

// MIDI input
inline const QString kMidiInOpened = QStringLiteral("Port Midi In ouvert");
inline const QString kMidiInClosed = QStringLiteral("Port Midi In fermé");
inline const QString kMidiInReception = QStringLiteral("Réception note MIDI");
inline const QString kNoMidiInDevice = QStringLiteral("Aucun port MIDI In détecté");
// The program's own MIDI output is connected to its input (by hand, in a patchbay).
inline const QString kMidiInLoopedBack
    = QStringLiteral("Entrée MIDI reliée à la sortie MIDI du programme : messages ignorés");

// Options dialog
inline const QString kOptionsCaption = QStringLiteral("Options");
inline const QString kOptionsTabMidi = QStringLiteral("Port MIDI");
inline const QString kOptionsTabSerial = QStringLiteral("Port série (RS232)");
// Options dialog: loudness levelling
inline const QString kOptionsTabPlayer = QStringLiteral("Lecture");
inline const QString kOptionsLevelling = QStringLiteral("Égaliser le volume des cartouches");
inline const QString kOptionsLoudnessTarget = QStringLiteral("Niveau visé :");
inline const QString kLoudnessTargetItem = QStringLiteral("%1 LUFS"); // −16 LUFS

// Settings file: sections and keys
inline const QString kSecAppLog = QStringLiteral("AppLog");
inline const QString kKeyAskForSave = QStringLiteral("AskForSave");
inline const QString kKeyInsertDT = QStringLiteral("InsertDT");
inline const QString kKeyInsertComParams = QStringLiteral("InsertComParams");
inline const QString kKeyInsertTx = QStringLiteral("InsertTx");
inline const QString kKeyInsertRx = QStringLiteral("InsertRx");
inline const QString kKeyInsertParamVerify = QStringLiteral("InsertParamVerify");
inline const QString kKeyInsertExceptions = QStringLiteral("InsertExceptions");
inline const QString kKeyInsertComWarning = QStringLiteral("InsertComWarning");
inline const QString kKeyShowEventInMainStatusBar = QStringLiteral("ShowEventInMainStatusBar");
inline const QString kKeyAcceptCommand = QStringLiteral("AcceptCommand");
inline const QString kSecCards = QStringLiteral("Cards");
inline const QString kKeyLogoStretch = QStringLiteral("LogoStretch");
inline const QString kSecCom = QStringLiteral("Com");
inline const QString kKeyComMidiInDevName = QStringLiteral("ComMidiInDevName");
// The backend names are spelt out in kLogUnknownBackend's text, which must follow any change to
// them.
inline const QString kSecJack = QStringLiteral("JACK");
inline const QString kKeyConnectOutputs = QStringLiteral("ConnectOutputs");
inline const QString kSecAudio = QStringLiteral("Audio");
inline const QString kKeyBackend = QStringLiteral("Backend");
inline const QString kSecPlayer = QStringLiteral("Player");
inline const QString kKeyLoudnessTarget = QStringLiteral("LoudnessTarget");
inline const QString kSecDebug = QStringLiteral("Debug");
inline const QString kKeyEnabled = QStringLiteral("Enabled");
inline const QString kKeyShowExceptions = QStringLiteral("ShowExceptions");
inline const QString kSecTest = QStringLiteral("Test");
inline const QString kKeyWriteTest = QStringLiteral("WriteTest");
// Both texts name "UserPrefs.SaveToFile" as they stand and differ only in the options group they
// report.
inline const QString kErrSaveAppLog
    = QStringLiteral("[Error] UserPrefs.SaveToFile - AppLog options");
inline const QString kErrSaveDebug = QStringLiteral("[Error] UserPrefs.SaveToFile - Debug options");

// Window geometry
inline const QString kSecFmMain = QStringLiteral("fmMain");
// Keys under [fmMain] for the main window's placement: four edges and a maximised flag.
inline const QString kKeyLeft = QStringLiteral("Left");
inline const QString kKeyTop = QStringLiteral("Top");
inline const QString kKeyRight = QStringLiteral("Right");
inline const QString kKeyBottom = QStringLiteral("Bottom");
inline const QString kKeyMaximized = QStringLiteral("Maximized");

// Card editor: the keys offered for the keyboard trigger, in the list's order; the keyboard
// trigger matches pressed keys against these same texts.
inline const QString kKeyboardShortcuts[24] = {
  QStringLiteral("F1"),
  QStringLiteral("F2"),
  QStringLiteral("F3"),
  QStringLiteral("F4"),
  QStringLiteral("F5"),
  QStringLiteral("F6"),
  QStringLiteral("F7"),
  QStringLiteral("F8"),
  QStringLiteral("F9"),
  QStringLiteral("F10"),
  QStringLiteral("F11"),
  QStringLiteral("F12"),
  QStringLiteral("CTRL+F1"),
  QStringLiteral("CTRL+F2"),
  QStringLiteral("CTRL+F3"),
  QStringLiteral("CTRL+F4"),
  QStringLiteral("CTRL+F5"),
  QStringLiteral("CTRL+F6"),
  QStringLiteral("CTRL+F7"),
  QStringLiteral("CTRL+F8"),
  QStringLiteral("CTRL+F9"),
  QStringLiteral("CTRL+F10"),
  QStringLiteral("CTRL+F11"),
  QStringLiteral("CTRL+F12"),
};

// Pre-show check (jinglerack-check): its output, in French
inline const QString kCheckUsage = QStringLiteral(
    "Usage : jinglerack-check [--json] [FICHIER]   (ou --help, --version)\n"
    "Vérifie un fichier de cartouches avant le spectacle (par défaut : Cards.dat à côté du "
    "programme).\n"
    "Code de sortie : 0 si tout va bien, 1 si des problèmes sont trouvés, 2 si le fichier ne "
    "peut pas être lu.");
// The same words as kCannotRead, under a separate name for jinglerack-check.
inline const QString kCheckCannotRead = QStringLiteral("Impossible de lire %1");
// What the program shows of a file from which it reads no card.
inline const QString kCheckNoCardsCount = QStringLiteral(
    "section [CardsCount] absente : le programme ouvrira ce fichier sans aucune cartouche "
    "(mur vide, « Aucune cartouche »)");
// %1 is Count's value as written in the file, shown even though it is not a number.
inline const QString kCheckCountNotNumber = QStringLiteral(
    "Count=%1 dans [CardsCount] n'est pas un nombre : le programme ouvrira ce fichier sans "
    "aucune cartouche (mur vide, « Aucune cartouche »)");
// Count holds a number that yields no card; the same ending as the two texts above keeps the
// tool's reports alike.
inline const QString kCheckCountNone = QStringLiteral(
    "Count=%1 dans [CardsCount] : le programme ouvrira ce fichier sans aucune cartouche (mur "
    "vide, « Aucune cartouche »)");
// A problem with the file as a whole, as opposed to kCheckProblemLine, which reports one card.
inline const QString kCheckFileProblemLine = QStringLiteral("PROBLÈME fichier : %1");
inline const QString kCheckHeader = QStringLiteral("Fichier : %1 - %2");
// %4 follows "touche :" and %5 follows "MIDI :", where the key and MIDI texts just below fit.
inline const QString kCheckCardLine = QStringLiteral("%1  %2  [%3]  touche : %4  MIDI : %5");
inline const QString kCheckNoKey = QStringLiteral("aucune");
inline const QString kCheckKeyOff = QStringLiteral("désactivée (%1)");
inline const QString kCheckMidiOn = QStringLiteral("canal %1, note %2");
// The dispatch fires a card on its channel and note whatever its MIDI box says.
inline const QString kCheckMidiOff
    = QStringLiteral("case décochée, mais se déclenche quand même sur canal %1, note %2");
// %1 is the card's number, %2 its name in French quotes, %3 the problem, which is one of the
// lower-case phrases below, such as kCheckNoAudio.
inline const QString kCheckProblemLine = QStringLiteral("PROBLÈME cartouche %1 « %2 » : %3");
inline const QString kCheckNoAudio = QStringLiteral("aucun fichier audio");
inline const QString kCheckAudioMissing = QStringLiteral("fichier audio introuvable : %1");
// %1 is the file, %2 why it cannot be read.
inline const QString kCheckAudioUnreadable = QStringLiteral("fichier audio illisible : %1 (%2)");
inline const QString kCheckPictureMissing = QStringLiteral("image introuvable : %1");
inline const QString kCheckPictureUnreadable
    = QStringLiteral("image illisible (BMP ou JPEG attendu) : %1");
// %1 is the key; %2 and %3 are the number and name of the card that has it first, the only one
// that fires.
inline const QString kCheckKeyTaken = QStringLiteral(
    "la touche %1 est déjà celle de la cartouche %2 « %3 » : seule la première se déclenche");
inline const QString kCheckMidiTaken = QStringLiteral(
    "canal MIDI %1, note %2 déjà pris par la cartouche %3 « %4 » : seule la première se "
    "déclenche");
// The range named in the text, F1 to F12 and CTRL+F1 to CTRL+F12, is the 24 entries of
// kKeyboardShortcuts; both must change together.
inline const QString kCheckUnknownKey = QStringLiteral(
    "touche « %1 » absente de la liste de l'éditeur (F1 à F12, CTRL+F1 à CTRL+F12) : elle ne "
    "se déclenchera pas comme prévu");
// %1 is a section name such as Card_004, given without brackets because the text adds them.
inline const QString kCheckMissingSection
    = QStringLiteral("section [%1] absente du fichier : cartouche par défaut");
// Why a sound file does not play, in the operator's words (AudioProblemText).
inline const QString kAudioCannotOpen = QStringLiteral("impossible d'ouvrir « %1 » : %2");
// AudioProblemText fills these texts with its regex captures, in order; the texts without markers
// match reasons that carry no figures.
inline const QString kAudioNotASound
    = QStringLiteral("ce n'est pas un fichier son que ce lecteur sait lire");
inline const QString kAudioNotARegularFile = QStringLiteral("ce n'est pas un fichier ordinaire");
inline const QString kAudioUnsupportedFormat
    = QStringLiteral("format non pris en charge (%1 canaux, %2 Hz)");
// %2 may be negative: AudioProblemText's pattern accepts "-?\d+" for the frame total and passes it
// on as text.
inline const QString kAudioDecodingError
    = QStringLiteral("erreur de décodage après %1 trames sur %2 : %3");
inline const QString kAudioNoData = QStringLiteral("aucune donnée audio");
// Four captures in order: frames decoded, their seconds, frames promised, their seconds. The
// seconds arrive as the captured text, so their decimals are unchanged.
inline const QString kAudioTruncated
    = QStringLiteral("tronqué : %1 trames se décodent (%2 s) là où l'en-tête en annonce %3 (%4 s)");
// Standard error, when a card plays before its file's loudness is measured.
inline const QString kLogUnityGain
    = QStringLiteral("« %1 » joué sans correction de volume : pas encore mesuré");
// Standard error, for an unknown [Audio] Backend= value.
inline const QString kLogUnknownBackend
    = QStringLiteral("[Audio] Backend=%1 n'est pas une sortie connue de ce programme "
                     "(auto, jack, pipewire, pulseaudio, alsa) : auto est utilisé");
// The check ends with one of two lines: no problem, or the problem count in %1.
inline const QString kCheckNoProblem = QStringLiteral("Aucun problème.");
inline const QString kCheckProblemCount = QStringLiteral("%1 problème(s) trouvé(s).");

// The program's command line, its refusals and the session it may run in (printed on the
// terminal, in French like the rest)
inline const QString kCmdUsage = QStringLiteral(
    "Usage : jinglerack [FICHIER]\n"
    "Lecteur de cartouches sonores pour le spectacle. Ouvre FICHIER (un fichier de "
    "cartouches) au démarrage, sinon Cards.dat à côté du programme.\n"
    "  --help     affiche cette aide\n"
    "  --version  affiche la version\n"
    "Sous un gestionnaire de sessions NSM (NSM_URL), les fichiers sont ceux de la session.");
// %1 is the option as typed, such as "--verbose".
inline const QString kCmdUnknownOption
    = QStringLiteral("jinglerack : option inconnue « %1 » (voir jinglerack --help).");
inline const QString kCmdOneCardFile = QStringLiteral(
    "jinglerack : un seul fichier de cartouches à la fois (voir jinglerack --help).");
// %1 is the path as given on the command line.
inline const QString kCmdNoSuchCardFile
    = QStringLiteral("jinglerack : fichier de cartouches introuvable : %1");
inline const QString kCmdCannotReadCardFile
    = QStringLiteral("jinglerack : impossible de lire le fichier de cartouches %1");
// main prints this to stderr with a newline and returns 1 when no display is named, and it gives
// the same text to NoDisplayGuard while the application is built.
inline const QString kCmdNoDisplay = QStringLiteral(
    "jinglerack : aucun affichage disponible ; lancez Jinglerack depuis une session de bureau "
    "(DISPLAY ou WAYLAND_DISPLAY).");
// %1 names what closed the program, %2 the recovery file's path; in kCmdRecoveryFailed, %2 is the
// reason instead, and kRecoveryNowhere is one such reason.
inline const QString kCmdRecoveryWritten = QStringLiteral(
    "jinglerack : fermé par %1 avec des modifications non sauvées, écrites dans %2");
inline const QString kCmdRecoveryFailed = QStringLiteral(
    "jinglerack : fermé par %1 ; les modifications non sauvées n'ont pas pu être écrites : %2");
inline const QString kCmdClosedWithFailure = QStringLiteral("jinglerack : fermé par %1 ; %2");
inline const QString kRecoveryNowhere
    = QStringLiteral("aucun dossier où écrire le fichier de récupération");
// %1 is the NSM_URL value; the text spells out the expected form.
inline const QString kNsmBadUrl = QStringLiteral(
    "NSM_URL n'est pas une adresse OSC en UDP ou en TCP (osc.udp://hôte:port/) : %1");
// %1 is a byte count, so 12 gives "valeur illisible de 12 octets".
inline const QString kNsmUnreadableValue = QStringLiteral("valeur illisible de %1 octets");
inline const QString kNsmNoSocket = QStringLiteral("impossible d'ouvrir un port OSC : %1");
// These session reasons lack the "jinglerack :" prefix that the whole lines kNsmIgnored, kNsmLost
// and kNsmStrangers carry, so they fit inside kNsmIgnored's brackets.
inline const QString kNsmRefused
    = QStringLiteral("le gestionnaire de sessions a refusé Jinglerack");
inline const QString kNsmNoOpen
    = QStringLiteral("le gestionnaire de sessions n'a pas ouvert de session à temps");
inline const QString kNsmIgnored
    = QStringLiteral("jinglerack : session NSM ignorée (%1) ; démarrage hors session.");
inline const QString kNsmLost = QStringLiteral("jinglerack : le gestionnaire de sessions a fermé "
                                               "la connexion ; la session est perdue, Jinglerack "
                                               "continue hors session.");
inline const QString kNsmCannotCreate
    = QStringLiteral("impossible de créer le dossier de session %1");
// %1 counts the ignored messages, %2 names where they came from.
inline const QString kNsmStrangers = QStringLiteral("jinglerack : %1 message(s) OSC ignoré(s), "
                                                    "venu(s) de %2 : seul le gestionnaire de "
                                                    "sessions est écouté.");

// A show that travels: finding its files, relinking them, collecting them into one folder
inline const QString kSecPaths = QStringLiteral("Paths");
inline const QString kKeySearchFolders = QStringLiteral("SearchFolders");
// "Fichiers manquants..." and "Rassembler le spectacle..." (menu Fichier)
inline const QString kActCardsMissingCaption = QStringLiteral("Fichiers manquants...");
inline const QString kActCardsMissingHint
    = QStringLiteral("Retrouver les sons et images introuvables dans un dossier");
inline const QString kActCardsCollectCaption = QStringLiteral("Rassembler le spectacle...");
inline const QString kActCardsCollectHint = QStringLiteral(
    "Copier le fichier de cartouches, ses sons et ses images dans un dossier vide");
inline const QString kMissingNone = QStringLiteral("Aucun fichier manquant.");
inline const QString kMissingChooseFolder = QStringLiteral("Chercher les fichiers manquants dans");
inline const QString kMissingSearching = QStringLiteral("Recherche des fichiers manquants...");
// %1 is the number of entries the search has gone through.
inline const QString kMissingSearchCount = QStringLiteral("%1 éléments parcourus");
inline const QString kMissingTitle = QStringLiteral("Fichiers manquants");
// %1 is the folder that was searched.
inline const QString kMissingIntro = QStringLiteral(
    "Fichiers introuvables et fichiers du même nom trouvés dans %1. OK écrit les chemins choisis "
    "dans les cartouches (à sauver ensuite avec « Sauver »).");
// %1 is the entry count at which the search stopped.
inline const QString kMissingTruncated
    = QStringLiteral("La recherche s'est arrêtée après %1 éléments : certains fichiers n'ont "
                     "peut-être pas été vus.");
// Headings for card, file, stored path and new path, in that array order.
inline const QString kMissingColumns[4] = { QStringLiteral("Cartouche"), QStringLiteral("Fichier"),
  QStringLiteral("Chemin enregistré"), QStringLiteral("Nouveau chemin") };
inline const QString kMissingSound = QStringLiteral("son");
inline const QString kMissingPicture = QStringLiteral("image");
inline const QString kMissingNotFound = QStringLiteral("(non trouvé)");
inline const QString kMissingLeaveAsIs = QStringLiteral("(laisser tel quel)");
// A folder where a show's files are looked for gave no answer within a second (a share whose
// server stopped answering): its files count as missing until it answers again.
inline const QString kFolderSilent
    = QStringLiteral("dossier de recherche %1 ne répond pas : ignoré pour l'instant");
inline const QString kCollectChooseFolder
    = QStringLiteral("Rassembler le spectacle dans un dossier vide");
inline const QString kCollectCopying = QStringLiteral("Copie de %1...");
// %1 is the chosen folder, refused because it is not empty.
inline const QString kCollectNotEmpty = QStringLiteral(
    "Le dossier %1 n'est pas vide : choisissez un dossier vide pour rassembler le spectacle.");
inline const QString kCollectCannotCreate = QStringLiteral("impossible de créer le dossier %1");
inline const QString kCollectVerifyFailed
    = QStringLiteral("la copie relue ne correspond pas à l'original");
// %1 is the file being written, %2 why it failed, %3 the target folder; the text states that what
// was copied there was removed and the original left untouched.
inline const QString kCollectFailed = QStringLiteral(
    "Rassemblement arrêté : impossible d'écrire %1 (%2). Tout ce qui avait été copié dans %3 a "
    "été retiré ; le spectacle d'origine n'a pas été touché.");
inline const QString kCollectDone
    = QStringLiteral("Spectacle rassemblé dans %1 : %2 fichier(s) copié(s) et vérifié(s).");
// kCollectMissing and kCollectRenamed start with "\n\n" and end with %1, so each opens a new
// paragraph after the preceding text and then takes its list of files.
inline const QString kCollectMissing
    = QStringLiteral("\n\nFichiers introuvables, non copiés :\n%1");
inline const QString kCollectRenamed
    = QStringLiteral("\n\nFichiers copiés sous un autre nom (nom impossible dans une carte) :\n%1");
// %1 is the name before the copy, %2 the name it was given.
inline const QString kCollectRenamedOne = QStringLiteral("%1 → %2");
// %1 is the card, shown in square brackets; %2 is the file it no longer reaches in the copy.
inline const QString kCollectUnreachable
    = QStringLiteral("la cartouche [%1] ne retrouve pas son fichier %2 dans la copie");
inline const QString kCollectCardCount
    = QStringLiteral("la copie relue n'a pas le même nombre de cartouches");
// %1 is the folder, left with nothing from the copy.
inline const QString kCollectCancelled
    = QStringLiteral("Rassemblement annulé : rien n'a été gardé dans %1.");

// jinglerack-check: how each file of a card was found
inline const QString kCheckFileLine = QStringLiteral("     %1 : %2 -> %3 (%4)");
inline const QString kCheckSoundLabel = QStringLiteral("son");
// Loudness in the check tool and the card editor: "-18.3 LUFS, crête -2.1 dBTP"
inline const QString kCheckLoudnessLine = QStringLiteral("     volume : %1");
inline const QString kLoudnessFigure = QStringLiteral("%1 LUFS, crête %2 dBTP");
inline const QString kLoudnessSilent = QStringLiteral("silence (aucun niveau mesurable)");
inline const QString kLoudnessNotMeasured = QStringLiteral("pas encore mesuré");
inline const QString kLoudnessUndecodable = QStringLiteral("non mesurable");
// On stderr when a levelled sound would have played above −1 dBFS: file, gain set, gain now.
inline const QString kLoudnessGainCut = QStringLiteral(
    "jinglerack : « %1 » aurait dépassé -1 dBFS : gain ramené de %2 à %3 dB, volume à remesurer");
// %1 is the card's loudness, %2 its distance from the show's median in LU, %3 that median.
inline const QString kCheckLoudnessOutlier
    = QStringLiteral("volume %1 LUFS, à %2 LU de la médiane du spectacle (%3 LUFS)");
// A figure in dB with one decimal, the sign shown when asked.
inline QString loudnessNumber(double value, bool sign = false) {
  // The 'f' format with one decimal always prints one digit after the point: 3.14 gives "3.1", and
  // -18 gives "-18.0".
  const QString text = QString::number(value, 'f', 1);
  // A "+" is added only to a value of zero or more, and only when sign is asked: (2.5, true) gives
  // "+2.5", (0, true) gives "+0.0", and (-1.2, true) stays "-1.2".
  return sign && value >= 0 ? QLatin1Char('+') + text : text;
}
inline const QString kCheckPictureLabel = QStringLiteral("image");
inline const QString kCheckFoundAsStored = QStringLiteral("tel qu'enregistré");
inline const QString kCheckFoundRelative = QStringLiteral("relatif au fichier de cartouches");
// %1 is the folder under which the file was found by the end of its path.
inline const QString kCheckFoundByTail = QStringLiteral("par sa fin sous %1");
inline const QString kCheckFoundMissing = QStringLiteral("introuvable");
// Starts with " ; " so that it follows another found text on the same line; %1 lists the other
// candidates.
inline const QString kCheckFoundAmbiguous
    = QStringLiteral(" ; AMBIGU : premier par ordre alphabétique, autres possibles : %1");
// %1 is the card's name, %2 the file that cannot be found.
inline const QString kCardPlayNamedMissing
    = QStringLiteral("Jouer cartouche [%1] - fichier introuvable : %2");

// The as-run log: how a sound was fired and how it ended, its columns, its settings, the
// status line's word when it cannot be written, and its dialog.
inline const QString kFiredClick = QStringLiteral("clic");
inline const QString kFiredDblClick = QStringLiteral("double clic");
// %1 is the key text, such as "F5".
inline const QString kFiredKey = QStringLiteral("touche %1");
// %1 is the channel, %2 the note.
inline const QString kFiredMidi = QStringLiteral("MIDI canal %1 note %2");
inline const QString kFiredOsc = QStringLiteral("OSC");
inline const QString kFiredWeb = QStringLiteral("Web");
inline const QString kFiredPlayCommand = QStringLiteral("Jouer");
inline const QString kEndedByItself = QStringLiteral("fin");
inline const QString kEndedCutByNext = QStringLiteral("coupé par la cartouche suivante");
inline const QString kEndedStopped = QStringLiteral("arrêté");
// Ten headings, from Date to Gain (dB); a QStringList here, unlike the fixed-size arrays above.
inline const QStringList kJournalColumns = { QStringLiteral("Date"), QStringLiteral("Heure"),
  QStringLiteral("Position"), QStringLiteral("Cartouche"), QStringLiteral("Fichier enregistré"),
  QStringLiteral("Fichier lu"), QStringLiteral("Déclenchement"), QStringLiteral("Fin"),
  QStringLiteral("Secondes jouées"), QStringLiteral("Gain (dB)") };
inline const QString kSecJournal = QStringLiteral("Journal");
inline const QString kKeyJournalFolder = QStringLiteral("Folder");
// %2 takes a reason; kJournalNotAFile, kJournalNotAFolder, kJournalDiskFull and kJournalBacklog
// are lower-case phrases that fit it.
inline const QString kJournalCannotWrite
    = QStringLiteral("Journal de diffusion non écrit : %1 (%2)");
inline const QString kJournalNotAFile = QStringLiteral("ce n'est pas un fichier ordinaire");
inline const QString kJournalNotAFolder = QStringLiteral("ce n'est pas un dossier");
inline const QString kJournalDiskFull = QStringLiteral("disque plein ou taille limite atteinte");
// %1 is the new time, %2 the earlier time it falls behind.
inline const QString kJournalClockBack
    = QStringLiteral("Journal de diffusion : l'horloge a reculé (%1 après %2)");
// %1 is the number of lines waiting to be written.
inline const QString kJournalBacklog
    = QStringLiteral("disque trop lent, %1 lignes en attente : lignes suivantes perdues");
inline const QString kActJournalCaption = QStringLiteral("Journal de diffusion...");
// %1 is the day, as in kJournalEmpty.
inline const QString kJournalDialogTitle = QStringLiteral("Journal de diffusion du %1");
inline const QString kJournalOpenFolder = QStringLiteral("Ouvrir le dossier");
inline const QString kJournalEmpty = QStringLiteral("Aucun son diffusé aujourd'hui (%1)");
// The text names the settings entry [Journal] Enabled=0 literally, so a rename of kSecJournal or
// kKeyEnabled must be repeated here.
inline const QString kJournalOff
    = QStringLiteral("Journal désactivé ([Journal] Enabled=0 dans les réglages)");

// OSC control: the status line after a remote's fire, the log lines, and the reasons of the
// /error replies a console shows its operator.
inline const QString kOscStatus = QStringLiteral("OSC");
// MIDI output and the cards' state on the controller.
inline const QString kKeyComMidiOutDevName = QStringLiteral("ComMidiOutDevName");
inline const QString kKeyMidiFeedback = QStringLiteral("MidiFeedback");
inline const QString kNoMidiOutDevice = QStringLiteral("Aucun port MIDI Out");
inline const QString kOptionsMidiOut = QStringLiteral("Sortie MIDI (état des cartouches) :");
inline const QString kOptionsMidiFeedback = QStringLiteral("Couleurs :");
inline const QString kSecOsc = QStringLiteral("OSC");
// These are the same words as the web remote's keys; only the section, [OSC] or [Web], tells them
// apart.
inline const QString kKeyOscPort = QStringLiteral("Port");
inline const QString kKeyOscListen = QStringLiteral("Listen");
inline const QString kOscListening = QStringLiteral("jinglerack : commande OSC sur %1");
// %1:%2 are the address and port asked for, %3 why listening failed; kWebCannotListen has the same
// form.
inline const QString kOscCannotListen
    = QStringLiteral("jinglerack : commande OSC impossible sur %1:%2 (%3)");
inline const QString kOscErrUnknownPath = QStringLiteral("chemin inconnu");
inline const QString kOscErrTypes = QStringLiteral("arguments attendus : %1");
// Positions count from 1: asking for position 9 with 8 cards gives "pas de cartouche à la position
// 9 (1 à 8)".
inline const QString kOscErrPosition = QStringLiteral("pas de cartouche à la position %1 (1 à %2)");
inline const QString kOscErrName = QStringLiteral("pas de cartouche nommée « %1 »");
// %1 is the limit on subscribers in all; kOscErrPeerSubscribers sets a limit for each sender.
inline const QString kOscErrSubscribers = QStringLiteral("trop d'abonnés (%1 au plus)");
inline const QString kOscErrPeerSubscribers
    = QStringLiteral("trop d'abonnements pour cet expéditeur (%1 au plus)");

// The web remote: the status line after its fire, the settings' keys, the log lines, its
// refusals, and the Options page "Télécommande".
inline const QString kWebStatus = QStringLiteral("Web");
inline const QString kSecWeb = QStringLiteral("Web");
inline const QString kKeyWebPort = QStringLiteral("Port");
inline const QString kKeyWebListen = QStringLiteral("Listen");
inline const QString kKeyWebKey = QStringLiteral("Key");
inline const QString kWebListening = QStringLiteral("jinglerack : télécommande web sur %1");
inline const QString kWebCannotListen
    = QStringLiteral("jinglerack : télécommande web impossible sur %1:%2 (%3)");
// The text quotes the two JSON messages the remote accepts, {"fire": position} and {"stop": true},
// with escaped quotes.
inline const QString kWebErrMessage
    = QStringLiteral("message incompris (attendu : {\"fire\": position} ou {\"stop\": true})");
inline const QString kWebOutputOk = QStringLiteral("Sortie audio prête");
inline const QString kOptionsWebPage = QStringLiteral("Télécommande");
inline const QString kOptionsWebEnabled = QStringLiteral("Activer la télécommande web");
inline const QString kOptionsWebPort = QStringLiteral("Port :");
inline const QString kOptionsWebListen = QStringLiteral("Écouter sur :");
inline const QString kOptionsWebListenHint = QStringLiteral(
    "127.0.0.1 : cet ordinateur seulement ; l'adresse d'une interface, ou * pour toutes : "
    "le réseau. N'ouvrez au réseau qu'un réseau de spectacle de confiance.");
inline const QString kOptionsWebAddress = QStringLiteral("Adresse à saisir sur la tablette :");
inline const QString kOptionsWebNewKey = QStringLiteral("Nouvelle clé");
inline const QString kOptionsWebOff = QStringLiteral("(télécommande désactivée)");
// Shown next to the new-key button: a new key disconnects every tablet that used the old one.
inline const QString kOptionsWebNewKeyHint
    = QStringLiteral("Une nouvelle clé déconnecte toutes les tablettes.");

} // namespace uRes
