/*
 * Opens a non-blocking sequencer client with a write-only port subscribed to the system announce
 * port. Its poll descriptors go to Qt socket notifiers, so readAnnouncements() runs on the owner's
 * thread whenever events wait. That method drains every waiting event and emits portsChanged() at
 * most once per wake-up, and only when a client, port or subscription changed. Any failure while
 * constructing leaves m_seq null and no notifiers. feedsItself() walks the sequencer's current
 * clients and subscriptions through the same handle.
 */
#include "midi/AlsaSeqWatcher.h"

#include <QSocketNotifier>
#include <alsa/asoundlib.h>
#include <cerrno>
#include <poll.h>

namespace midi {

AlsaSeqWatcher::AlsaSeqWatcher(const QString& clientName, QObject* parent) : QObject(parent) {
  // Non-blocking mode makes snd_seq_event_input return -EAGAIN when the queue is empty, instead of
  // blocking the UI thread inside the drain loop.
  if (snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
    m_seq = nullptr;
    return;
  }
  snd_seq_set_client_name(m_seq, clientName.toUtf8().constData());
  // Written to by the announce port only: not readable, so no program lists it as a source.
  const int port = snd_seq_create_simple_port(m_seq, "announcements",
      SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0
      || snd_seq_connect_from(m_seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE)
          < 0) {
    snd_seq_close(m_seq);
    m_seq = nullptr;
    return;
  }
  const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
  // A negative descriptor count becomes an empty vector, which leaves the watcher with a sequencer
  // but no notifiers.
  std::vector<pollfd> fds(count > 0 ? count : 0);
  snd_seq_poll_descriptors(m_seq, fds.data(), fds.size(), POLLIN);
  for (const pollfd& fd : fds) {
    auto* notifier = new QSocketNotifier(fd.fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &AlsaSeqWatcher::readAnnouncements);
    m_notifiers.push_back(notifier);
  }
}

AlsaSeqWatcher::~AlsaSeqWatcher() {
  // The notifiers are disabled before the descriptors they watch are closed. They themselves are
  // deleted afterwards as QObject children.
  for (QSocketNotifier* notifier : m_notifiers)
    notifier->setEnabled(false);
  if (m_seq) snd_seq_close(m_seq);
}

void AlsaSeqWatcher::readAnnouncements() {
  bool changed = false;
  // Draining until -EAGAIN turns a burst, such as a device with several ports appearing, into a
  // single portsChanged().
  for (;;) {
    snd_seq_event_t* event = nullptr;
    const int result = snd_seq_event_input(m_seq, &event);
    if (result == -ENOSPC) { // the input overran: announcements were lost, relist anyway
      changed = true;
      continue;
    }
    if (result < 0 || !event) break; // -EAGAIN: nothing more waits
    switch (event->type) {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_PORT_CHANGE:
    case SND_SEQ_EVENT_PORT_SUBSCRIBED:
    case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
      changed = true;
      break;
    default:
      break;
    }
  }
  if (changed) emit portsChanged();
}

bool AlsaSeqWatcher::feedsItself(const QString& clientName) const {
  if (!m_seq) return false;
  const QByteArray own = clientName.toUtf8();
  snd_seq_client_info_t* client = nullptr;
  snd_seq_client_info_alloca(&client);
  snd_seq_client_info_t* destination = nullptr;
  snd_seq_client_info_alloca(&destination);
  snd_seq_port_info_t* port = nullptr;
  snd_seq_port_info_alloca(&port);
  snd_seq_query_subscribe_t* subscription = nullptr;
  snd_seq_query_subscribe_alloca(&subscription);
  // A client number of -1 makes snd_seq_query_next_client start at the first client.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(m_seq, client) >= 0) {
    // More than one client may carry the name, for example separate input and output clients.
    // Every client of that name is searched, and any readable port of one that is subscribed by a
    // client of the same name counts.
    if (own != snd_seq_client_info_get_name(client)) continue;
    snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(m_seq, port) >= 0) {
      if (!(snd_seq_port_info_get_capability(port) & SND_SEQ_PORT_CAP_READ)) continue;
      snd_seq_query_subscribe_set_root(subscription, snd_seq_port_info_get_addr(port));
      snd_seq_query_subscribe_set_type(subscription, SND_SEQ_QUERY_SUBS_READ);
      for (int index = 0;; ++index) {
        snd_seq_query_subscribe_set_index(subscription, index);
        // A failed query means the index has run past the port's last subscriber.
        if (snd_seq_query_port_subscribers(m_seq, subscription) < 0) break;
        const snd_seq_addr_t* to = snd_seq_query_subscribe_get_addr(subscription);
        if (snd_seq_get_any_client_info(m_seq, to->client, destination) >= 0
            && own == snd_seq_client_info_get_name(destination))
          return true;
      }
    }
  }
  return false;
}

} // namespace midi
