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
  std::string name = devicePath;
  for (char& c : name) {
    if (c == '\\' || c == '/' || c == ':' || c == '.') c = '_';
  }
  return folder / ("stream-" + name);
}

}  // namespace

bool StreamNoteExists(const std::string& devicePath) {
  const auto path = NotePath(devicePath);
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

void WriteStreamNote(const std::string& devicePath, bool open) {
  const auto path = NotePath(devicePath);
  if (path.empty()) return;
  std::error_code ec;
  if (open) {
    std::ofstream(path).put('\n');
  } else {
    std::filesystem::remove(path, ec);
  }
}

}  // namespace vantorelle::platform
