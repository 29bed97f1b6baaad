#include "files/atomic_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

namespace vantorelle::files {
namespace {

namespace fs = std::filesystem;

// Follows a chain of symbolic links to the file they name, also when that file does not exist
// yet (a dangling link is saved through as well, creating its target).
fs::path FollowLinks(fs::path path) {
  std::error_code ec;
  for (int depth = 0; depth < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++depth) {
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) break;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

WriteReport Failure(WriteResult result, int error) {
  return {result, std::strerror(error)};
}

bool WriteAll(std::FILE* file, std::string_view data, int* error, const Durability& durability) {
  errno = 0;
  bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  ok = std::fflush(file) == 0 && ok;
  if (ok && durability.syncFile != nullptr && !durability.syncFile(file)) ok = false;
  if (!ok) *error = errno != 0 ? errno : EIO;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    *error = errno != 0 ? errno : EIO;
  }
  return ok;
}

// The specified way: open for writing (truncating, or appending with mode "ab") and write.
WriteReport WriteInPlace(const fs::path& target, std::string_view data, const char* mode = "wb",
                         const Durability& durability = {}) {
  WriteReport report;
  int error = 0;
  if (std::FILE* file = std::fopen(target.string().c_str(), mode); file == nullptr)
    report = Failure(WriteResult::OpenFailed, errno);
  else if (!WriteAll(file, data, &error, durability))
    report = Failure(WriteResult::WriteFailed, error);
  report.inPlace = true;
  return report;
}

// A temporary file that this program left behind when it was killed between writing and
// renaming: its name has the pattern of CreateTemporary, and no save takes ten minutes.
bool IsStaleTemporary(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  if (name.size() != 15 || !name.starts_with(".vt") || !name.ends_with(".tmp")) return false;
  if (name.find_first_not_of("0123456789abcdef", 3) != 11) return false;
  std::error_code ec;
  if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) return false;
  const auto written = entry.last_write_time(ec);
  return !ec && fs::file_time_type::clock::now() - written > std::chrono::minutes(10);
}

void RemoveStaleTemporaries(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsStaleTemporary(*it)) fs::remove(it->path(), ec);
  }
}

std::FILE* CreateTemporary(const fs::path& folder, fs::path* temp) {
  std::random_device random;
  char name[32];
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Short, whatever the target's name: a long file name must still be savable.
    std::snprintf(name, sizeof name, ".vt%08x.tmp", static_cast<unsigned>(random()));
    *temp = folder / name;
    // "x": never an existing file or a link someone placed there.
    if (std::FILE* file = std::fopen(temp->string().c_str(), "wbx")) return file;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N: a name for one of this process's open
// descriptors, whose file the caller chose by a redirection.
bool NamesOpenDescriptor(const fs::path& path) {
  const std::string name = path.lexically_normal().generic_string();
  return name == "/dev/stdout" || name == "/dev/stderr" || name.starts_with("/dev/fd/") ||
         name.starts_with("/proc/self/fd/");
}

}  // namespace

WriteReport WriteFileAtomically(const fs::path& requested, std::string_view data,
                                OwnerCopier copyOwner, Durability durability) {
  // Written as it is, appended: a rename would replace the file behind the descriptor (or fail
  // on a pipe), and truncating would cut what the caller's ">>" keeps.
  if (NamesOpenDescriptor(requested)) return WriteInPlace(requested, data, "ab");
  std::error_code ec;
  // What the system finds behind the name: a pipe, a terminal or a device is written as it is.
  if (const fs::file_status direct = fs::status(requested, ec);
      fs::exists(direct) && !fs::is_regular_file(direct) && !fs::is_directory(direct))
    return WriteInPlace(requested, data);
  const fs::path target = FollowLinks(requested);
  const fs::file_status status = fs::status(target, ec);
  const bool exists = fs::exists(status);
  if (exists) {
    if (fs::is_directory(status)) return Failure(WriteResult::OpenFailed, EISDIR);
    if (!fs::is_regular_file(status)) return WriteInPlace(target, data);
    // A file marked read-only for everyone (the Windows attribute; no write bit for anyone
    // here) is refused, also for an administrator or root, who could write it anyway.
    constexpr fs::perms kAnyWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((status.permissions() & kAnyWrite) == fs::perms::none)
      return Failure(WriteResult::OpenFailed, EACCES);
    // Opening for appending changes nothing but fails exactly where writing would.
    std::FILE* probe = std::fopen(target.string().c_str(), "ab");
    if (probe == nullptr) return Failure(WriteResult::OpenFailed, errno);
    std::fclose(probe);
    // Renaming would split the links: the other names would keep the old contents.
    if (fs::hard_link_count(target, ec) > 1) return WriteInPlace(target, data, "wb", durability);
  }

  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  RemoveStaleTemporaries(folder);
  fs::path temp;
  std::FILE* file = CreateTemporary(folder, &temp);
  if (file == nullptr)  // e.g. a folder only the file is writable in
    return WriteInPlace(target, data, "wb", durability);

  int error = 0;
  bool ok = WriteAll(file, data, &error, durability);
  if (ok && exists) {
    fs::permissions(temp, status.permissions(), fs::perm_options::replace, ec);
    if (copyOwner != nullptr) copyOwner(target, temp);
  }
  if (!ok) {
    fs::remove(temp, ec);
    WriteReport report = Failure(WriteResult::WriteFailed, error);
    report.oldKept = exists;
    return report;
  }
  fs::rename(temp, target, ec);
  if (ec) {
    // The data were written; the name could not be given to them (a name too long for the
    // file system, for example): nothing changed under the name asked for.
    const int renameError = ec.value() != 0 ? ec.value() : EIO;
    fs::remove(temp, ec);
    return Failure(WriteResult::OpenFailed, renameError);
  }
  if (durability.syncFolder != nullptr) durability.syncFolder(folder);
  return {};
}

}  // namespace vantorelle::files
