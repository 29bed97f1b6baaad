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

link::StreamNote ReadStreamNote(const std::string& devicePath) {
  const std::string path = NotePath(devicePath);
  if (path.empty()) return link::StreamNote::None;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return link::StreamNote::None;
  char c = 0;
  const ssize_t n = ::read(fd, &c, 1);
  ::close(fd);
  // A note that exists says at least that a stream may be open, whatever else it holds.
  if (n == 1 && c == 'e') return link::StreamNote::EscapePending;
  if (n == 1 && c == 'k') return link::StreamNote::CommandCut;
  return link::StreamNote::Open;
}

void WriteStreamNote(const std::string& devicePath, link::StreamNote note) {
  const std::string path = NotePath(devicePath);
  if (path.empty()) return;
  if (note == link::StreamNote::None) {
    (void)::unlink(path.c_str());
    return;
  }
  // One byte written in place: the note changes around every command text and every data byte
  // 0xA5, so it is cheap.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return;
  const char c = note == link::StreamNote::EscapePending ? 'e'
                 : note == link::StreamNote::CommandCut  ? 'k'
                                                         : 'o';
  // A note that could not be written costs only its knowledge, as a missing folder does.
  if (::pwrite(fd, &c, 1, 0) != 1) (void)::unlink(path.c_str());
  ::close(fd);
}

}  // namespace vantorelle::platform
