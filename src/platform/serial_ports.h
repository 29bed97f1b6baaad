#pragma once

#include <string>
#include <vector>

namespace vantorelle::platform {

// A serial port the system has now: what opens it ("/dev/ttyUSB0", "COM5"), what the system
// calls the device ("FTDI FT232R USB UART"), and whether it is a USB adapter.
struct SerialPortInfo {
  std::string path;
  std::string description;
  bool usb = false;
  // A USB adapter's maker, product and serial number as it reports them (empty where it has
  // none), and its stable name under /dev/serial/by-id, which stays when a replug changes
  // /dev/ttyUSB0 to /dev/ttyUSB1 and tells two adapters of one kind apart. Linux only.
  std::string maker, product, serial, byId;
};

// The system's serial ports, sorted by path: on Linux the tty devices of sysfs that have
// hardware behind them (USB adapters and UARTs that answer), on Windows the ports of the
// device manager with their friendly names.
std::vector<SerialPortInfo> ListSerialPorts();
#ifndef _WIN32
// A device's name in the by-id folder (/dev/serial/by-id: maker, product and serial number of
// a USB adapter), or empty when it has none there. What tells an adapter from another of its
// kind, whatever /dev/ttyUSBn it gets.
std::string AdapterIdentity(const std::string& devicePath,
                            const std::string& byIdFolder = "/dev/serial/by-id");
// The same under other folders than /sys/class/tty, /dev and /dev/serial/by-id.
std::vector<SerialPortInfo> ListSerialPortsUnder(const std::string& ttyClass,
                                                 const std::string& devFolder,
                                                 const std::string& byIdFolder);
#endif

// Whether a device path names something that exists (a Windows COM name is taken as existing
// when the system lists it).
bool SerialDeviceExists(const std::string& path, const std::vector<SerialPortInfo>& ports);

}  // namespace vantorelle::platform
