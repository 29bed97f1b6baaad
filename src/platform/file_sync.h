#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "files/atomic_file.h"

namespace vantorelle::platform {

// What makes a written file survive a crash of the machine: the file's data on the disk before
// it is renamed into place, then the folder's entry. Where a serial number, the settings, a
// saved image or a log row must not come back older after a power cut.
files::Durability DurableWrites();

// The same for a file written through a descriptor of its own (the production log).
bool SyncDescriptor(int fd);

// The folder entry of a file just created (a journal, a log, a key): synced, the file is still
// there after a power cut.
void SyncFolderOf(const std::string& path);

}  // namespace vantorelle::platform
