#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/message_kind.h"
#include "core/outcome.h"
#include "core/status.h"

namespace vantorelle::link {

// Where the board protocol says what it finds while it talks to the board: a status line for
// the user, what the operation in progress came to, the version text a connection read, and a
// stop that ended a wait. The protocol knows no programmer and no window; the chip commands
// show these there.
class ProtocolReport {
 public:
  virtual void Show(const core::Status& status, core::MessageKind kind) = 0;
  // The result, cause and detail of the operation in progress; with address, the address the
  // failure names. What the operation found besides stays.
  virtual void Settle(core::Result result, core::Cause cause, std::string detail,
                      std::optional<std::uint32_t> address = std::nullopt) = 0;
  // The board's version text, as each connection reads it; confirmed, it is also what a version
  // query found.
  virtual void VersionRead(const std::string& text, bool confirmed) = 0;
  // A stop ended a wait for the board: the operation is cancelled.
  virtual void Stopped() = 0;

 protected:
  ~ProtocolReport() = default;
};

}  // namespace vantorelle::link
