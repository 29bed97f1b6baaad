#include "platform/file_owner.h"

#include <fcntl.h>

#include <cstdio>

#include "platform/file_sync.h"
#ifdef _WIN32
#include <windows.h>
// windows.h first: these build on its types.
#include <io.h>
#include <sddl.h>

#include <memory>
#include <string>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantorelle::platform {
#ifdef _WIN32
namespace {

// The user this process runs as, as an SDDL SID string ("S-1-5-21-..."); empty when unknown.
std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size != 0 ? size : 1]);
  std::wstring sid;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
      sid = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid;
}

// A new file whose rights are its user's alone, the equivalent of mode 0600: a protected list
// (nothing inherited from the folder) with one entry, full access for this user.
std::FILE* CreatePrivate(const std::filesystem::path& path) {
  const std::wstring sid = UserSid();
  if (sid.empty()) return nullptr;
  const std::wstring sddl = L"D:P(A;;FA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return nullptr;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(descriptor);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (f == nullptr) _close(fd);
  return f;
}

}  // namespace
#endif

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
  std::FILE* f = CreatePrivate(path);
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
