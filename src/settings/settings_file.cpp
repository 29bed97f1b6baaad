#include "settings/settings_file.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "files/atomic_file.h"

namespace vantorelle::settings {
namespace {

// The text of a file that Windows' registry editor exported: UTF-16LE after its byte-order
// mark, as UTF-8. False when the bytes are no UTF-16 (an odd length, a lone surrogate).
bool Utf16LeToUtf8(std::string_view bytes, std::string* out) {
  if (bytes.size() % 2 != 0) return false;
  out->clear();
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t c = static_cast<unsigned char>(bytes[i]) |
                      static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (c >= 0xD800 && c <= 0xDBFF) {  // a pair of surrogates
      if (i + 3 >= bytes.size()) return false;
      const std::uint32_t low = static_cast<unsigned char>(bytes[i + 2]) |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 3]))
                                    << 8;
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | c >> 6);
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | c >> 12);
      *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | c >> 18);
      *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

}  // namespace

SettingsStore SettingsFile::Load() {
  damagedLines_ = 0;
  unreadable_ = false;
  warning_.clear();
  std::error_code ec;
  const auto status = std::filesystem::status(path_, ec);  // through links
  if (!std::filesystem::exists(status)) return {};
  // Only a regular file is read: a FIFO would block every start, a device never end.
  if (!std::filesystem::is_regular_file(status)) {
    unreadable_ = true;
    warning_ = path_.string() + ": not a regular file; default settings are used";
    return {};
  }
  // Read with the C library: a stream would throw on a read error. Never more than the limit
  // and one byte, whatever the file claims as its size.
  std::FILE* file = std::fopen(path_.string().c_str(), "rb");
  std::string text;
  bool readOk = file != nullptr;
  if (file != nullptr) {
    char chunk[4096];
    std::size_t n = 0;
    while (text.size() <= MaxSize && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
      text.append(chunk, n);
    readOk = std::ferror(file) == 0;
    std::fclose(file);
  }
  if (!readOk) {
    unreadable_ = true;
    warning_ = path_.string() + ": cannot be read; default settings are used";
    return {};
  }
  if (text.size() > MaxSize) {
    // Far larger than any settings file this program writes: damaged. It is kept as
    // "<name>.damaged" before the next save.
    damagedLines_ = 1;
    warning_ = path_.string() + ": larger than 1 MiB, taken as damaged; default settings are used";
    return {};
  }
  if (text.starts_with("\xFF\xFE")) {
    // Exported by the registry editor of Windows ("Windows Registry Editor Version 5.00").
    std::string utf8;
    if (!Utf16LeToUtf8(std::string_view(text).substr(2), &utf8)) {
      damagedLines_ = 1;
      warning_ = path_.string() + ": not understood (broken UTF-16); default settings are used";
      return {};
    }
    text = std::move(utf8);
  } else if (text.starts_with("\xFE\xFF")) {
    damagedLines_ = 1;
    warning_ = path_.string() + ": not understood (UTF-16 big-endian); default settings are used";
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
  return files::WriteFileAtomically(path_, store.Serialize(), nullptr, durability_).result ==
         files::WriteResult::Ok;
}

}  // namespace vantorelle::settings
