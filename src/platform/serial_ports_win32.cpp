/*
 * Lists the ports by walking the device manager's present devices of the ports class. For each one
 * the registry supplies the name, the friendly name becomes the description and the instance id
 * tells whether it is USB. The texts arrive as UTF-16 and pass through Narrow into UTF-8 before
 * they are stored or compared.
 */
#include <windows.h>
// The device manager's interface comes after windows.h.
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>

#include "core/text.h"
#include "platform/serial_ports.h"

namespace vantorelle::platform {
namespace {

std::string Narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The size counts the terminating zero: "COM5" gives 5 and a string of 4. A size of 1 is an
  // empty text and 0 a failed conversion; both return empty.
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts() {
  std::vector<SerialPortInfo> ports;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return ports;
  SP_DEVINFO_DATA data{};
  // SetupDi calls reject the structure unless its size is filled in first.
  data.cbSize = sizeof(data);
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    // The port's name ("COM5") is the PortName value of the device's own registry key.
    HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t name[64] = {};
    // Holding back one character keeps the zeroed array terminated even when the stored value has
    // no terminator.
    DWORD size = sizeof(name) - sizeof(wchar_t);
    const LONG read =
        RegQueryValueExW(key, L"PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    // The ports class also holds printer ports (LPT1), which are dropped here.
    if (read != ERROR_SUCCESS || _wcsnicmp(name, L"COM", 3) != 0) continue;
    SerialPortInfo info;
    info.path = Narrow(name);
    wchar_t text[256] = {};
    if (SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_FRIENDLYNAME, nullptr,
                                          reinterpret_cast<BYTE*>(text), sizeof(text) - 2, nullptr))
      info.description = Narrow(text);
    wchar_t instance[256] = {};
    if (SetupDiGetDeviceInstanceIdW(set, &data, instance, 255, nullptr)) {
      const std::string id = core::Upper(Narrow(instance));
      // FTDI's own driver lists its ports under FTDIBUS instead of USB, so both prefixes count.
      info.usb = id.starts_with("USB\\") || id.starts_with("FTDIBUS\\");
    }
    ports.push_back(std::move(info));
  }
  SetupDiDestroyDeviceInfoList(set);
  std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    // Shorter names come first, which puts COM9 before COM10; plain text order would reverse them.
    return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
  });
  return ports;
}

bool SerialDeviceExists(const std::string& path, const std::vector<SerialPortInfo>& ports) {
  return std::any_of(ports.begin(), ports.end(), [&](const SerialPortInfo& p) {
    return core::Upper(p.path) == core::Upper(path);
  });
}

}  // namespace vantorelle::platform
