#pragma once
// The options dialog: the choice of the MIDI input device. A choice takes effect the moment it
// is made in the list (the port switches, the name is stored), and stays: the rig is live and
// the operator sees the port answer. The list follows the devices as they come and go while the
// dialog is open. The levelling is heard at once too, but Annuler (or closing the dialog) puts
// it back as it was when the dialog opened.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class ComMidiInModule;
class QCheckBox;
class Show;
class QComboBox;
class QPushButton;
class QTabWidget;
class QWidget;

// The loudness levelling's setting (UserPrefs.LoudnessTarget) and what makes a change take
// effect: a choice counts the moment it is made, and Annuler restores the setting as it was.
struct OptionsLoudnessBinding {
  std::optional<int>* target = nullptr;
  std::function<void()> changed;
};

class TfmOptions : public QDialog {
  Q_OBJECT
 public:
  // comMidiInDevName: the stored setting (UserPrefs.ComMidiInDevName).
  TfmOptions(QWidget* owner, ComMidiInModule& midiIn, QString& comMidiInDevName);

  // The command "Options": creates the dialog, fills it, runs it modally and frees it.
  static void ActAppOptionsExecute(QWidget* owner, ComMidiInModule& midiIn,
      QString& comMidiInDevName, OptionsLoudnessBinding loudness = {}, Show* show = nullptr);

  // Shows the levelling's setting on its page and edits it from then on.
  void bindLoudness(OptionsLoudnessBinding loudness);

  // The MIDI output's destination and the table of the pads' colours, below the input. Its
  // first entry, "Aucun port MIDI Out", sends nothing; the list follows the devices, keeping
  // the chosen one by name. A choice takes effect at once and is kept.
  void bindMidiOutput(Show& show);
  QComboBox* edComMidiOutDevName = nullptr;
  QComboBox* cbMidiFeedback = nullptr;

  // Fills the device list and selects the stored device, without switching the port.
  void Params_Get();

  QTabWidget* AdvPageControl1;
  QWidget* tbComMidi;
  QWidget* tbComSerial;
  QComboBox* edComMidiInDevName;
  QWidget* tbPlayer;
  QCheckBox* cbLevelling;
  QComboBox* edLoudnessTarget;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 public slots:
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void edComMidiInDevNameChange();
  void followDevices();
  // Lists the devices, or the no-device entry (false) when there is none.
  bool fillDeviceList();
  void selectDeviceNamed(const QString& name);

  void buildPlayerPage();
  void loudnessChange();

  OptionsLoudnessBinding m_loudness;
  std::optional<int> m_loudnessAtOpen;
  void fillOutputList();

  ComMidiInModule& m_midiIn;
  Show* m_show = nullptr;
  QString& m_comMidiInDevName;
};
