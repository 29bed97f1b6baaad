#include "platform/stream_note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace vantorelle::platform {
namespace {

// $XDG_RUNTIME_DIR/vantorelle, or a folder of this user's own under /tmp; empty when neither
// is a folder that belongs to this user alone.
std::string NoteFolder() {
  std::string folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
    folder = std::string(runtime) + "/vantorelle";
  } else {
    folder = "/tmp/vantorelle-" + std::to_string(::getuid());
  }
  (void)::mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 0077) != 0) {
    return {};
  }
  return folder;
}

std::string NotePath(const std::string& devicePath) {
  const std::string folder = NoteFolder();
  if (folder.empty() || devicePath.empty()) return {};
  // One device under two names (a link in /dev/serial/by-id) has one note.
  char real[PATH_MAX];
  std::string name = ::realpath(devicePath.c_str(), real) != nullptr ? real : devicePath;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return folder + "/stream" + name;
}

}  // namespace

bool StreamNoteExists(const std::string& devicePath) {
  const std::string path = NotePath(devicePath);
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

void WriteStreamNote(const std::string& devicePath, bool open) {
  const std::string path = NotePath(devicePath);
  if (path.empty()) return;
  if (!open) {
    (void)::unlink(path.c_str());
    return;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace vantorelle::platform
