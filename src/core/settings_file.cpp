#include "core/settings_file.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "core/atomic_file.h"

namespace vantorelle::core {

SettingsStore SettingsFile::Load() {
  damagedLines_ = 0;
  unreadable_ = false;
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return {};
  std::ifstream in(path_, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    unreadable_ = true;
    return {};
  }
  return SettingsStore::Parse(text, &damagedLines_);
}

bool SettingsFile::Save(const SettingsStore& store) {
  if (unreadable_) return false;
  std::error_code ec;
  if (damagedLines_ > 0 && std::filesystem::exists(path_, ec)) {
    auto backup = path_;
    backup += ".damaged";
    std::filesystem::copy_file(path_, backup, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) return false;
    damagedLines_ = 0;
  }
  std::filesystem::create_directories(path_.parent_path(), ec);
  return WriteFileAtomically(path_, store.Serialize()) == WriteResult::Ok;
}

}  // namespace vantorelle::core
