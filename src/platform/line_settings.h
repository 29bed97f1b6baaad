#pragma once

namespace vantorelle::platform {

// Line settings the C library's termios cannot express, set straight through the kernel's
// interface; kept apart because the kernel's termios2 header clashes with the C library's.
// Both are ignored where the driver refuses them.

// A baud rate outside the standard list (56700): 0 when it is set, else the error of the call
// that failed, or EINVAL when the driver set a rate more than 2 % away (the board's UART would
// misread the bytes).
int SetCustomRate(int fd, unsigned rate);
// The serial driver's low-latency mode: USB serial adapters otherwise hold every received
// byte for up to 16 ms, and the board protocol waits for an answer after every byte.
void SetLowLatency(int fd);

}  // namespace vantorelle::platform
