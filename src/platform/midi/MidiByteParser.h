#pragma once
// Turns the bytes a MIDI driver hands over into whole messages. Drivers normally deliver one
// complete message at a time, but a controller or a sequencer may send running status, stray
// data bytes, unterminated system exclusive or cut-off messages: each is turned into sensible
// messages or dropped, never read past its end.
#include <cstddef>
#include <cstdint>

namespace midi {

struct MidiMessage {
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
};

class MidiByteParser {
 public:
  // Calls onMessage(const MidiMessage&) for each message found in one delivery of the driver.
  // A message still missing data bytes at the end of the delivery is dropped; running status
  // and an open system exclusive carry over to the next delivery.
  // Runs on the MIDI driver's thread: no locks, no allocation.
  template <class Emit> void parse(const std::uint8_t* bytes, std::size_t count, Emit&& onMessage) {
    for (std::size_t i = 0; i < count; ++i)
      feed(bytes[i], onMessage);
    m_pendingCount = 0;
    m_needed = 0;
  }

  void reset() { *this = MidiByteParser(); }

  // Data bytes that follow a status byte; 0 for messages made of the status alone.
  static int dataByteCount(std::uint8_t status) {
    if (status < 0x80) return 0;
    if (status < 0xC0) return 2;
    if (status < 0xE0) return 1;
    if (status < 0xF0) return 2;
    if (status == 0xF1 || status == 0xF3) return 1;
    if (status == 0xF2) return 2;
    return 0;
  }

  static bool isFiltered(std::uint8_t status) { return status == 0xF8 || status == 0xFE; }

 private:
  template <class Emit> void feed(std::uint8_t byte, Emit& onMessage) {
    if (byte >= 0xF8) { // real-time: may sit anywhere, even inside another message
      if (!isFiltered(byte)) onMessage(MidiMessage { byte, 0, 0 });
      return;
    }
    if (byte == 0xF0) {
      m_inSysex = true;
      m_runningStatus = 0;
      m_needed = 0;
      onMessage(MidiMessage { 0xF0, 0, 0 });
      return;
    }
    if (byte == 0xF7) { // end of exclusive, or a stray one
      m_inSysex = false;
      m_runningStatus = 0;
      m_needed = 0;
      return;
    }
    if (byte >= 0x80) {
      m_inSysex = false;
      m_runningStatus = byte < 0xF0 ? byte : 0; // system common messages cancel running status
      startMessage(byte, onMessage);
      return;
    }
    if (m_inSysex) return;
    if (m_needed == 0) {
      if (m_runningStatus == 0) return; // stray data byte
      startMessage(m_runningStatus, onMessage);
    }
    m_pending[m_pendingCount++] = byte;
    if (m_pendingCount == m_needed) {
      onMessage(
          MidiMessage { m_status, m_pending[0], m_needed == 2 ? m_pending[1] : std::uint8_t(0) });
      m_needed = 0;
      m_pendingCount = 0;
    }
  }

  template <class Emit> void startMessage(std::uint8_t status, Emit& onMessage) {
    m_status = status;
    m_needed = dataByteCount(status);
    m_pendingCount = 0;
    if (m_needed == 0) onMessage(MidiMessage { status, 0, 0 });
  }

  std::uint8_t m_runningStatus = 0;
  std::uint8_t m_status = 0;
  std::uint8_t m_pending[2] = { 0, 0 };
  int m_needed = 0;
  int m_pendingCount = 0;
  bool m_inSysex = false;
};

} // namespace midi
