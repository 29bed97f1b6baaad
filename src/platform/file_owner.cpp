#include "platform/file_owner.h"

#include <fcntl.h>

#include <cstdio>

#include "platform/file_sync.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantorelle::platform {

void CopyOwner([[maybe_unused]] const std::filesystem::path& from,
               [[maybe_unused]] const std::filesystem::path& to) {
#ifndef _WIN32
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return;
  if (::chown(to.c_str(), st.st_uid, st.st_gid) == 0) return;
  // Not the owner's to give away: the group at least, where this user belongs to it. A file
  // that keeps the saver's group is still saved.
  if (::chown(to.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) return;
#endif
  // On Windows a file replaced by a rename takes the folder's inherited permissions, as a
  // newly written file would.
}

bool WritePrivateFile(const std::filesystem::path& path, std::string_view text) {
#ifdef _WIN32
  std::FILE* f = _wfopen(path.c_str(), L"wbx");
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (f == nullptr && fd >= 0) ::close(fd);
#endif
  if (f == nullptr) return false;
  // The key on the disk, and its folder's new entry too: a key lost to a power cut after it
  // was handed out would leave its signed jobs without their signer.
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() &&
                       std::fflush(f) == 0 && DurableWrites().syncFile(f);
  if (std::fclose(f) == 0 && written) {
    SyncFolderOf(path.string());
    return true;
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return false;
}

}  // namespace vantorelle::platform
