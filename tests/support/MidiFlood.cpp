// A controller that floods: a JACK client in a process of its own that sends bursts of control
// changes on its MIDI output "out" every cycle until its server stops or it is terminated. Used
// to restart a server under a flood, as a controller behind a bridge keeps sending meanwhile.
// Usage: jr_midi_flood CLIENT_NAME
#include <atomic>
#include <chrono>
#include <csignal>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <thread>

namespace {

std::atomic<bool> g_done { false };
std::atomic<jack_port_t*> g_port { nullptr };

int process(jack_nframes_t frames, void*) {
  jack_port_t* port = g_port.load();
  if (!port) return 0;
  void* buffer = jack_port_get_buffer(port, frames);
  jack_midi_clear_buffer(buffer);
  unsigned char burst[1 + 2 * 100] = { 0xB0 };
  for (int i = 0; i < 100; ++i) {
    burst[1 + 2 * i] = 7;
    burst[2 + 2 * i] = static_cast<unsigned char>(i);
  }
  jack_midi_event_write(buffer, 0, burst, sizeof burst);
  return 0;
}

void shutdown(void*) {
  g_done = true;
}

void terminate(int) {
  g_done = true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::signal(SIGTERM, &terminate);
  jack_status_t status {};
  jack_client_t* client = jack_client_open(argv[1], JackNoStartServer, &status);
  if (!client) return 1;
  jack_set_process_callback(client, &process, nullptr);
  jack_on_shutdown(client, &shutdown, nullptr);
  // The port appears once the client is active: JACK refuses to connect a port of a client not
  // activated yet, and the test connects as soon as it sees the port.
  if (jack_activate(client) != 0) return 1;
  g_port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!g_port) return 1;
  while (!g_done)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Ends without closing a client whose server may be gone: the process takes it along.
  return 0;
}
