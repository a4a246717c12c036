#pragma once
// Watches the ALSA sequencer's announce port, where the sequencer tells every client and port
// that starts, stops or changes: a controller plugged in or pulled out, a program that opens or
// closes its ports, a connection made or undone. The UI thread hears of it through the
// sequencer's poll descriptors.
#include <QObject>
#include <vector>

class QSocketNotifier;
typedef struct _snd_seq snd_seq_t;

namespace midi {

class AlsaSeqWatcher : public QObject {
  Q_OBJECT
 public:
  // A sequencer that will not open leaves the watcher idle (isValid() false).
  explicit AlsaSeqWatcher(const QString& clientName, QObject* parent = nullptr);
  ~AlsaSeqWatcher() override;

  bool isValid() const { return m_seq != nullptr; }

  // Whether a readable port of a client named `clientName` sends to a client of that name: the
  // program's own output subscribed (by hand, in a patchbay) to its own input.
  bool feedsItself(const QString& clientName) const;

 signals:
  void portsChanged();

 private:
  void readAnnouncements();

  snd_seq_t* m_seq = nullptr;
  std::vector<QSocketNotifier*> m_notifiers;
};

} // namespace midi
