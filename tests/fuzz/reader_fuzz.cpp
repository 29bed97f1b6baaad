// libFuzzer targets: one record piece into a reader, the settings parser, or a whole file
// through the record loaders. READER selects the target at build time.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/image_files.h"
#include "core/clock.h"
#include "core/programmer.h"
#include "files/image_readers.h"
#include "settings/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  [[maybe_unused]] static auto* image = new vantorelle::files::Image;
  const std::string text(reinterpret_cast<const char*>(data), size);
#if READER == 0
  vantorelle::files::IntelHexRecords(*image, false, 0).Read(text);
#elif READER == 1
  // An EEPROM region near the buffer's end: offsets past it must be refused, not stored.
  vantorelle::files::IntelHexRecords(*image, true, 0x1F000).Read(text);
#elif READER == 2
  vantorelle::files::SRecords(*image).Read(text);
#elif READER == 3
  vantorelle::settings::SettingsStore::Parse(text).Serialize();
#else
  // Whole files through the Load command: piece reading, both record loaders and the hand-over.
  static const int fd = ::memfd_create("image", 0);
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    return 0;
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  static auto* host = new vantorelle::core::NullHost;
  static auto* virtualClock = new vantorelle::core::VirtualClock;
  static auto* programmer = new vantorelle::core::Programmer(*host, *virtualClock);
  static auto* files = new vantorelle::commands::ImageFiles(*programmer);
  files->LoadHexFile(path, true);
  files->LoadSRecordFile(path, true);
#endif
  return 0;
}
