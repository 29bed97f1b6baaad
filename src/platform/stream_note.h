#pragma once

#include <string>

#include "link/serial_port.h"

namespace vantorelle::platform {

// A note per serial device that outlives the program: a programming stream was started on the
// device and the board has not been seen at rest since, and whether the last byte sent was the
// first 0xA5 of a doubled pair. A program killed (or a line cut) inside its stream leaves it
// behind, so the next program that opens the device knows how to end that stream without
// writing a byte. Kept in the user's runtime folder; a note that cannot be written costs
// nothing but that knowledge.
//
// A note left on a device that is gone (an adapter pulled inside a stream, back under another
// name; an emulator's terminal made anew) follows the adapter by its identity, its name under
// /dev/serial/by-id: the device of that identity takes it over. A device that cannot be told
// apart from the gone one (either has no identity) ends a possible stream first, and the note
// stays for the others, since with several boards any of them may be the one left streaming.
// Such a note goes once its own device is seen at rest, or after a day (NoteLifetimeSeconds).
#ifdef _WIN32
link::StreamNote ReadStreamNote(const std::string& devicePath);
void WriteStreamNote(const std::string& devicePath, link::StreamNote note);
#else
inline constexpr long NoteLifetimeSeconds = 24 * 60 * 60;

// identity is the device's AdapterIdentity (serial_ports.h), which the port looks up once
// when it opens the device; empty for a device that has none.
link::StreamNote ReadStreamNote(const std::string& devicePath, const std::string& identity);
void WriteStreamNote(const std::string& devicePath, const std::string& identity,
                     link::StreamNote note);
#endif

// The notes above as the link keeps them, for the system's serial ports.
class DeviceStreamNotes : public link::StreamNotes {
 public:
  link::StreamNote read(const std::string& path) override;
  void write(const std::string& path, link::StreamNote note) override;

 private:
  // The adapter's identity, looked up once per connection: the note is written around every
  // command text and data byte 0xA5.
  std::string path_, identity_;
};

}  // namespace vantorelle::platform
