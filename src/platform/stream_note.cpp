#include "platform/stream_note.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/serial_ports.h"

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

constexpr std::size_t kNoteMax = 2 * PATH_MAX + 2;

// A note's state (its first byte), the device it was left on, and that device's identity:
// "<state><device>\n<identity>" (a note written before identities ends after the device).
struct NoteFile {
  link::StreamNote note = link::StreamNote::None;
  std::string device;
  std::string identity;
  std::time_t written = 0;
};

NoteFile ReadNoteFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string content(kNoteMax, '\0');
  const ssize_t n = ::read(fd, content.data(), content.size());
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  ::close(fd);
  NoteFile file;
  file.written = stated ? st.st_mtime : 0;
  // A note that exists says at least that a stream may be open, whatever else it holds.
  const char c = n >= 1 ? content[0] : 'o';
  file.note = c == 'e'   ? link::StreamNote::EscapePending
              : c == 'k' ? link::StreamNote::CommandCut
                         : link::StreamNote::Open;
  if (n > 1) {
    content.resize(static_cast<std::size_t>(n));
    const auto end = content.find('\n');
    file.device = content.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    if (end != std::string::npos) file.identity = content.substr(end + 1);
  }
  return file;
}

bool Gone(const std::string& device) {
  struct stat st {};
  return !device.empty() && ::stat(device.c_str(), &st) != 0 && errno == ENOENT;
}

// The notes left on devices that are gone. One left by an adapter of this identity is taken
// over (moved, so that one program alone takes it): the adapter is back under another name.
// Otherwise one that may have been this device's (either side has no identity) is returned, the
// newest, and stays, since another board may be the one it was left on. A note older than its
// lifetime is removed.
link::StreamNote NoteOfAGoneDevice(const std::string& folder, const std::string& ownPath,
                                   const std::string& ownDevice, const std::string& identity) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return link::StreamNote::None;
  link::StreamNote found = link::StreamNote::None;
  std::time_t newest = 0;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!name.starts_with("stream")) continue;
    const std::string path = folder + "/" + name;
    if (path == ownPath) continue;
    const NoteFile file = ReadNoteFile(path);
    if (!Gone(file.device)) continue;
    if (now - file.written > NoteLifetimeSeconds) {
      (void)::unlink(path.c_str());
      continue;
    }
    if (!identity.empty() && file.identity == identity) {
      if (std::rename(path.c_str(), ownPath.c_str()) == 0) {
        found = file.note;
        // Now this device's note: it names this device, which is there.
        if (::truncate(ownPath.c_str(), 0) == 0) WriteStreamNote(ownDevice, identity, found);
        ::closedir(dir);
        return found;
      }
      continue;
    }
    if ((file.identity.empty() || identity.empty()) &&
        (found == link::StreamNote::None || file.written >= newest)) {
      found = file.note;
      newest = file.written;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

link::StreamNote ReadStreamNote(const std::string& devicePath, const std::string& identity) {
  const std::string folder = NoteFolder();
  const std::string device = RealDevice(devicePath);
  const std::string path = NotePath(folder, device);
  if (path.empty()) return link::StreamNote::None;
  if (::access(path.c_str(), F_OK) == 0) return ReadNoteFile(path).note;
  return NoteOfAGoneDevice(folder, path, device, identity);
}

void WriteStreamNote(const std::string& devicePath, const std::string& identity,
                     link::StreamNote note) {
  const std::string device = RealDevice(devicePath);
  const std::string path = NotePath(NoteFolder(), device);
  if (path.empty()) return;
  if (note == link::StreamNote::None) {
    (void)::unlink(path.c_str());
    return;
  }
  // Written in place, with no read first: the note changes around every command text and every
  // data byte 0xA5, so it is cheap. After the state it names its device and the device's
  // identity, so that the note can follow the adapter when this name is gone; they are always
  // as long for one device.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return;
  const char c = note == link::StreamNote::EscapePending ? 'e'
                 : note == link::StreamNote::CommandCut  ? 'k'
                                                         : 'o';
  const std::string content = c + device + '\n' + identity;
  // A note that could not be written costs only its knowledge, as a missing folder does.
  if (::pwrite(fd, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size()))
    (void)::unlink(path.c_str());
  ::close(fd);
}

link::StreamNote DeviceStreamNotes::read(const std::string& path) {
  path_ = path;
  identity_ = AdapterIdentity(path);
  return ReadStreamNote(path, identity_);
}

void DeviceStreamNotes::write(const std::string& path, link::StreamNote note) {
  if (path != path_) {
    path_ = path;
    identity_ = AdapterIdentity(path);
  }
  WriteStreamNote(path, identity_, note);
}

}  // namespace vantorelle::platform
