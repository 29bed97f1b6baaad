/*
 * Fills a temporary file beside the target and renames it into place once its data is written,
 * flushed and closed.
 */
#include "core/atomic_file.h"

#include <cstdio>
#include <random>
#include <string>
#include <system_error>

namespace vantorelle::core {

WriteResult WriteFileAtomically(const std::filesystem::path& target, std::string_view data) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::random_device random;
  std::filesystem::path temp;
  std::FILE* file = nullptr;
  // Exclusive creation fails on a name already taken, so up to 16 random names are tried; a folder
  // that cannot be written fails them all.
  for (int attempt = 0; attempt < 16 && file == nullptr; ++attempt) {
    temp = folder / ("." + target.filename().string() + ".tmp" + std::to_string(random()));
    file = std::fopen(temp.c_str(), "wbx");  // x: never reuse an existing file
  }
  if (file == nullptr) return WriteResult::OpenFailed;
  bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  // The call stands before ok, so flush and close run even after a short write.
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temp, target, ec);
    ok = !ec;
  }
  if (!ok) std::filesystem::remove(temp, ec);
  return ok ? WriteResult::Ok : WriteResult::WriteFailed;
}

}  // namespace vantorelle::core
