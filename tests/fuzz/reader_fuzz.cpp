// libFuzzer target: one record piece into a reader. READER selects it at build time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/clock.h"
#include "core/programmer.h"
#include "core/settings_store.h"
#include "files/image_files.h"

namespace {
vantorelle::core::NullHost host;
vantorelle::core::VirtualClock clock;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* programmer = new vantorelle::core::Programmer(host, clock);
  static auto* files = new vantorelle::files::ImageFiles(*programmer);
  const std::string text(reinterpret_cast<const char*>(data), size);
#if READER == 0
  files->ReadHexLine(text);
#elif READER == 1
  files->ReadEepLine(text);
#elif READER == 2
  files->ReadSRecordLine(text);
#else
  vantorelle::core::SettingsStore::Parse(text).Serialize();
#endif
  return 0;
}
