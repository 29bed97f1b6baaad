#pragma once

#include <string>

namespace vantorelle::platform {

// A note per serial device that outlives the program: a programming stream was started on the
// device and its end-of-data marker has not gone out. A program killed inside its stream leaves
// it behind, so the next program that opens the device knows to let the board's escape lapse
// before it ends the stream. Kept in the user's runtime folder; a note that cannot be written
// costs nothing but that knowledge.
bool StreamNoteExists(const std::string& devicePath);
void WriteStreamNote(const std::string& devicePath, bool open);

}  // namespace vantorelle::platform
