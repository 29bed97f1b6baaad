#pragma once

#include "core/programmer.h"
#include "link/protocol_report.h"

namespace vantorelle::commands {

// What the board protocol reports, shown in the programmer: status lines on its status line,
// the outcome of the operation in progress, the version text in the Version field, a stop as a
// cancel.
class ProgrammerReport final : public link::ProtocolReport {
 public:
  explicit ProgrammerReport(core::Programmer& programmer) : p_(programmer) {}

  void Show(const core::Status& status, core::MessageKind kind) override {
    p_.Message(status, kind);
  }
  void Settle(core::Result result, core::Cause cause, std::string detail,
              std::optional<std::uint32_t> address) override {
    p_.SetOutcome(result, cause, std::move(detail));
    if (address) p_.outcome.address = address;
  }
  void VersionRead(const std::string& text, bool confirmed) override {
    p_.host().versionRead(text);
    p_.state.boardVersion = text;
    if (confirmed) p_.outcome.boardVersion = text;
  }
  void Stopped() override { p_.state.cancelRequested = true; }

 private:
  core::Programmer& p_;
};

}  // namespace vantorelle::commands
