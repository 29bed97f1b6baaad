#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/stream_note.h"

namespace vantorelle::platform {
namespace {

// %TEMP%\Vantorelle\stream-<device>, the device named without its \\.\ prefix; empty when the
// folder cannot be made.
std::filesystem::path NotePath(const std::string& devicePath) {
  char temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(sizeof temp, temp);
  if (n == 0 || n > MAX_PATH || devicePath.empty()) return {};
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(temp) / "Vantorelle";
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) return {};
  // These characters would split the name into folders or a drive. "COM10" gives "stream-COM10",
  // but "\\.\COM10" gives "stream-____COM10", a separate note.
  std::string name = devicePath;
  for (char& c : name) {
    if (c == '\\' || c == '/' || c == ':' || c == '.') c = '_';
  }
  return folder / ("stream-" + name);
}

}  // namespace

link::StreamNote ReadStreamNote(const std::string& devicePath) {
  const auto path = NotePath(devicePath);
  if (path.empty()) return link::StreamNote::None;
  std::ifstream in(path, std::ios::binary);
  if (!in) return link::StreamNote::None;
  // A note that exists says at least that a stream may be open, whatever else it holds.
  const int c = in.get();
  if (c == 'e') return link::StreamNote::EscapePending;
  if (c == 'k') return link::StreamNote::CommandCut;
  return link::StreamNote::Open;
}

void WriteStreamNote(const std::string& devicePath, link::StreamNote note) {
  const auto path = NotePath(devicePath);
  if (path.empty()) return;
  std::error_code ec;
  if (note == link::StreamNote::None) {
    std::filesystem::remove(path, ec);
  } else {
    // The letters must match those ReadStreamNote tests; 'o' needs no test there, since other
    // content reads as Open.
    const char c = note == link::StreamNote::EscapePending ? 'e'
                   : note == link::StreamNote::CommandCut  ? 'k'
                                                           : 'o';
    std::ofstream(path, std::ios::binary).put(c);
  }
}

link::StreamNote DeviceStreamNotes::read(const std::string& path) {
  return ReadStreamNote(path);
}

void DeviceStreamNotes::write(const std::string& path, link::StreamNote note) {
  WriteStreamNote(path, note);
}

}  // namespace vantorelle::platform
