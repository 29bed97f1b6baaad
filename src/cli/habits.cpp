/*
 * Answers option habits from other programmers with one line of advice, returned as text; nothing
 * is run or printed here. HabitHint matches the option exactly and hands a -U value to ForUpdate,
 * which takes it apart with Split and rebuilds it as a command line. ChipGivenAsPort works apart
 * from these two and looks the port's text up in the chip catalogue. An empty optional means there
 * is no advice to give.
 */
#include "cli/habits.h"

#include <vector>

#include "core/device_catalogue.h"
#include "core/text.h"

namespace vantorelle::cli {
namespace {

// Keeps empty parts, so a field's position stays its meaning: "flash::a.hex" gives "flash", "" and
// "a.hex", and an empty text gives one empty part. The parts are views into text and must not
// outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// avrdude's -U MEMORY:OP:FILE[:FORMAT] as the command that does it here.
std::string ForUpdate(std::string_view value) {
  const auto parts = Split(value, ':');
  if (parts.size() < 3)
    return "hint: there is no -U here; the command says what to do: program FILE, read FILE, "
           "verify FILE";
  const std::string memory = core::Lower(std::string(parts[0]));
  const std::string file(parts[2]);
  if (memory != "flash")
    return "hint: these chips have flash and lock bits only; the lock bits are set with "
           "-l N lock";
  std::string command;
  // Only the first letter of the operation counts. An empty operation becomes a blank, since it
  // has no first character to read, and ends in the default branch.
  switch (parts[1].empty() ? ' ' : parts[1][0]) {
    case 'w':
      command = "program " + file;
      break;
    case 'r':
      command = "read " + file;
      break;
    case 'v':
      command = "verify " + file;
      break;
    default:
      return "hint: there is no -U here; the command says what to do: program FILE, read FILE, "
             "verify FILE";
  }
  // The file's format: read from a file with -i, written to one with -f.
  std::string format;
  if (parts.size() > 3) {
    const std::string_view f = parts[3];
    // A format letter without a counterpart in this list adds no option; the hint then names the
    // command alone. "flash:w:a.hex:i" ends as "-i hex program a.hex", "flash:r:a.bin:r" as "-f
    // bin read a.bin".
    const char* name = f == "i" ? "hex" : f == "s" ? "srec" : f == "r" ? "bin" : nullptr;
    if (name != nullptr)
      format = std::string(command.starts_with("read") ? "-f " : "-i ") + name + " ";
  }
  return "hint: there is no -U here: use vantorelle-cli -p PORT -d CHIP " + format + command;
}

}  // namespace

std::optional<std::string> HabitHint(std::string_view option, std::string_view value) {
  if (option == "-P") {
    return "hint: the board's port is -p here: -p " +
           (value.empty() ? std::string("PORT") : std::string(value));
  }
  if (option == "-c") {
    return "hint: there is no programmer type to choose: vantorelle-cli drives the Vantorelle "
           "board alone; give its port with -p and the chip with -d";
  }
  if (option == "-U") return ForUpdate(value);
  return std::nullopt;
}

// The text is put in upper case before the lookup, so "at89c2051" is recognised too, and the hint
// shows the name in that form.
std::optional<std::string> ChipGivenAsPort(std::string_view port) {
  const std::string name = core::Upper(std::string(port));
  if (!core::FindChip(name)) return std::nullopt;
  return "hint: " + name + " is a chip: give it with -d " + name +
         ", and the board's port with -p (vantorelle-cli ports lists them)";
}

}  // namespace vantorelle::cli
