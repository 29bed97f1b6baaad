#pragma once

#include <string>

#include "link/serial_port.h"

namespace vantorelle::platform {

// A note per serial device that outlives the program: a programming stream was started on the
// device and the board has not been seen at rest since, and whether the last byte sent was the
// first 0xA5 of a doubled pair. A program killed (or a line cut) inside its stream leaves it
// behind, so the next program that opens the device knows how to end that stream without
// writing a byte. A note left on a device that is gone (an adapter pulled inside a stream,
// back under another name) passes, once, to the next device a program opens. Kept in the
// user's runtime folder; a note that cannot be written costs nothing but that knowledge.
link::StreamNote ReadStreamNote(const std::string& devicePath);
void WriteStreamNote(const std::string& devicePath, link::StreamNote note);

}  // namespace vantorelle::platform
