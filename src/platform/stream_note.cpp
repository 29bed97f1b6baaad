#include "platform/stream_note.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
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

// One device under two names (a link in /dev/serial/by-id) is one device.
std::string RealDevice(const std::string& devicePath) {
  char real[PATH_MAX];
  return ::realpath(devicePath.c_str(), real) != nullptr ? real : devicePath;
}

std::string NotePath(const std::string& folder, const std::string& device) {
  if (folder.empty() || device.empty()) return {};
  std::string name = device;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return folder + "/stream" + name;
}

constexpr std::size_t kNoteMax = PATH_MAX + 1;

// A note's state (its first byte) and the device it was left on (the rest, when written).
struct NoteFile {
  link::StreamNote note = link::StreamNote::None;
  std::string device;
};

NoteFile ReadNoteFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string content(kNoteMax, '\0');
  const ssize_t n = ::read(fd, content.data(), content.size());
  ::close(fd);
  NoteFile file;
  // A note that exists says at least that a stream may be open, whatever else it holds.
  const char c = n >= 1 ? content[0] : 'o';
  file.note = c == 'e'   ? link::StreamNote::EscapePending
              : c == 'k' ? link::StreamNote::CommandCut
                         : link::StreamNote::Open;
  if (n > 1) file.device = content.substr(1, static_cast<std::size_t>(n) - 1);
  return file;
}

// A note left on a device that is gone (an adapter pulled inside a stream, which comes back
// under another name) passes to the device opened now: the board it was left on is most likely
// the one reached now, and ending a stream on a board at rest costs nothing. The note is moved,
// so that one program alone takes it.
link::StreamNote AdoptOrphanNote(const std::string& folder, const std::string& ownPath,
                                 const std::string& ownDevice) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return link::StreamNote::None;
  link::StreamNote adopted = link::StreamNote::None;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!name.starts_with("stream")) continue;
    const std::string path = folder + "/" + name;
    if (path == ownPath) continue;
    const NoteFile file = ReadNoteFile(path);
    struct stat st {};
    if (file.device.empty() || ::stat(file.device.c_str(), &st) == 0 || errno != ENOENT) continue;
    if (std::rename(path.c_str(), ownPath.c_str()) == 0) {
      adopted = file.note;
      // Now this device's note: it names this device, which is there.
      if (::truncate(ownPath.c_str(), 0) == 0) WriteStreamNote(ownDevice, adopted);
      break;
    }
  }
  ::closedir(dir);
  return adopted;
}

}  // namespace

link::StreamNote ReadStreamNote(const std::string& devicePath) {
  const std::string folder = NoteFolder();
  const std::string device = RealDevice(devicePath);
  const std::string path = NotePath(folder, device);
  if (path.empty()) return link::StreamNote::None;
  if (::access(path.c_str(), F_OK) == 0) return ReadNoteFile(path).note;
  return AdoptOrphanNote(folder, path, device);
}

void WriteStreamNote(const std::string& devicePath, link::StreamNote note) {
  const std::string device = RealDevice(devicePath);
  const std::string path = NotePath(NoteFolder(), device);
  if (path.empty()) return;
  if (note == link::StreamNote::None) {
    (void)::unlink(path.c_str());
    return;
  }
  // Written in place, with no read first: the note changes around every command text and every
  // data byte 0xA5, so it is cheap. After the state it names its device, so that the note can
  // pass to another device when this one is gone; one device's name is always as long.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return;
  const char c = note == link::StreamNote::EscapePending ? 'e'
                 : note == link::StreamNote::CommandCut  ? 'k'
                                                         : 'o';
  const std::string content = c + device;
  // A note that could not be written costs only its knowledge, as a missing folder does.
  if (::pwrite(fd, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size()))
    (void)::unlink(path.c_str());
  ::close(fd);
}

}  // namespace vantorelle::platform
