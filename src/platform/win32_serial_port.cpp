#include "platform/win32_serial_port.h"

#include "platform/system_message_win32.h"

namespace vantorelle::platform {
namespace {

// Whether a call failed because the device is no longer there (a USB adapter unplugged).
bool Gone(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_DEVICE_NOT_CONNECTED ||
         error == ERROR_DEV_NOT_EXIST || error == ERROR_BAD_COMMAND || error == ERROR_GEN_FAILURE;
}

std::string GoneText(const std::string& path, bool opening) {
  return (opening ? path + ": it" : "the line " + path) +
         " went away during the run: its board or USB adapter was unplugged or lost power; plug "
         "it in again, see 'vantorelle-cli ports' for the name it comes back under, and run "
         "again";
}

// "COM1".."COM9" and beyond open through the device namespace, which every COM number needs
// from COM10 on; anything else is a path as given.
std::string DeviceName(const std::string& name) {
  // Four characters at least, so "COM" alone, where the search for a non-digit finds nothing, does
  // not pass. "com10" becomes "\\.\com10"; "COM1x" stays as it is.
  const bool com = name.size() >= 4 && (name[0] == 'C' || name[0] == 'c') &&
                   (name[1] == 'O' || name[1] == 'o') && (name[2] == 'M' || name[2] == 'm') &&
                   name.find_first_not_of("0123456789", 3) == std::string::npos;
  return com ? "\\\\.\\" + name : name;
}

}  // namespace

std::optional<core::Failure> Win32SerialPort::open(const std::string& path) {
  close();
  path_ = path;
  // Reading and writing, no sharing, an existing device only, no overlapped operation.
  handle_ = CreateFileA(DeviceName(path_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                        OPEN_EXISTING, 0, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A port this one had open earlier in the run and that is gone now went away.
    if (path_ == openedBefore_ && Gone(error)) return core::Failure{GoneText(path_, true)};
    std::string why = path_ + ": " + SystemMessage(error);
    if (error == ERROR_ACCESS_DENIED) why += " (is another program using the port?)";
    return core::Failure{why};
  }
  openedBefore_ = path_;
  return std::nullopt;
}

std::string Win32SerialPort::configure(std::int32_t readTimeoutMs) {
  if (handle_ == INVALID_HANDLE_VALUE) return {};
  // Every result is ignored: a port that refuses the time-outs or the rate still counts as open.
  haveSaved_ = GetCommTimeouts(handle_, &saved_) != 0;
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = 0;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = static_cast<DWORD>(readTimeoutMs);
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = 0;
  SetCommTimeouts(handle_, &t);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  std::string problem;
  if (!GetCommState(handle_, &dcb) || !BuildCommDCBA("baud=56700 parity=N data=8 stop=1", &dcb) ||
      !SetCommState(handle_, &dcb)) {
    problem = Gone(GetLastError()) ? GoneText(path_, false)
                                   : "the adapter on " + path_ +
                                         " does not take 56700 baud: use an adapter that "
                                         "does, or check its driver";
  }
  PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);  // nothing left from an earlier exchange
  return problem;
}

// Covers the time-outs, not the rate or frame. It must run before close(), which does not call it
// and drops the handle.
void Win32SerialPort::restoreLineState() {
  if (handle_ != INVALID_HANDLE_VALUE && haveSaved_) SetCommTimeouts(handle_, &saved_);
}

void Win32SerialPort::sendByte(std::uint8_t byte) {
  if (handle_ != INVALID_HANDLE_VALUE) TransmitCommChar(handle_, static_cast<char>(byte));
}

std::optional<std::uint8_t> Win32SerialPort::readByte() {
  if (handle_ == INVALID_HANDLE_VALUE) return std::nullopt;
  std::uint8_t byte = 0;
  DWORD read = 0;
  // A time-out counts as success with zero bytes read, so the count is tested as well; the caller
  // sees a time-out and an error alike as no byte.
  if (!ReadFile(handle_, &byte, 1, &read, nullptr) || read != 1) return std::nullopt;
  return byte;
}

std::size_t Win32SerialPort::discardInput() {
  if (handle_ == INVALID_HANDLE_VALUE) return 0;
  COMSTAT status{};
  DWORD errors = 0;
  // The count must be taken before the purge empties the queue. If the query fails the result is
  // 0, but the purge still runs.
  const std::size_t waiting = ClearCommError(handle_, &errors, &status) ? status.cbInQue : 0;
  PurgeComm(handle_, PURGE_RXCLEAR);
  return waiting;
}

// Resetting the handle makes a second call harmless, which open() and the destructor rely on.
void Win32SerialPort::close() {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace vantorelle::platform
