#include "cli/command_steps.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "cli/stop.h"
#include "cli/streams.h"
#include "core/checksum.h"
#include "core/format.h"
#include "core/text.h"

namespace vantorelle::cli {

std::string Escape(std::string_view command) {
  std::string out;
  for (char c : command) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// A file loaded as binary whose first characters look like records was probably meant as such.
void WarnIfRecordsLoadedAsBinary(Board& b, const std::string& file, const std::string& path) {
  std::ifstream in(file, std::ios::binary);
  char head[3] = {};
  in.read(head, sizeof head);
  if (in.gcount() < 3) return;
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  const char* kind = nullptr;
  if (head[0] == ':' && hex(head[1]) && hex(head[2])) kind = "Intel HEX";
  if (head[0] == 'S' && head[1] >= '0' && head[1] <= '9' && hex(head[2])) kind = "S-records";
  if (kind != nullptr) {
    b.Explain(std::string("warning: ") + ShownName(path) + " was loaded as binary but looks like " +
              kind + "; use -i " + (kind[0] == 'I' ? "hex" : "srec") + " to read it as such");
  }
}

bool Load(Board& b, const std::string& path, bool refuseEmpty) {
  const std::string file = InputFile(b.o, path);
  const files::InputFormat format = b.o.inputFormat.value_or(files::FormatForExtension(path, true));
  b.files.LoadFile(file, format);
  if (!b.session.outcome().succeeded()) {
    // The copy of standard input is named as what it is.
    b.session.RenameInDetail(file, ShownName(path));
    Finish(b);
    return false;
  }
  if (format == files::InputFormat::Binary) {
    if (b.session.state().dataLength == 0 && refuseEmpty) {
      // Converted or summed, it would stand for a whole chip of 0xFF that nobody loaded.
      b.Explain(ShownName(path) + " is empty: it holds no data");
      Fail(b);
      return false;
    }
    WarnIfRecordsLoadedAsBinary(b, file, path);
  }
  // A record file in which not one data record was found holds no image, whatever the loader
  // said: random bytes pass the S-record loader, which skips every line it does not know.
  if ((format == files::InputFormat::Hex || format == files::InputFormat::SRecord) &&
      b.files.dataRecords() == 0) {
    b.Explain(ShownName(path) +
              ": no data record was found, so it holds no image: is it an Intel HEX or "
              "S-record file? (-i bin reads it as binary)");
    Fail(b);
    return false;
  }
  if (const std::size_t n = b.files.linesPassedOver(); n > 0) {
    b.Explain(core::Format("warning: %s: %llu line%s with no S-record %s passed over",
                           ShownName(path).c_str(), static_cast<unsigned long long>(n),
                           n == 1 ? "" : "s", n == 1 ? "was" : "were"));
  }
  b.imageChecksum = core::ChecksumText(b.session.image(), b.session.state().checksumKind);
  return true;
}

// The Save As entry of an output argument: -f, or the name's extension.
int SaveEntry(const Board& b, const std::string& path) {
  return b.formatEntry.value_or(SaveEntryForPath(path));
}

// An EEP file holds the data-EEPROM region of the buffer, which this program leaves empty for
// every chip of its catalogue: the file would hold nothing but its end record. Refused before
// the chip is read.
bool EepWouldHoldData(Board& b, const std::string& path) {
  if (SaveEntry(b, path) != 5 || b.session.state().dataEepromSize != 0) return true;
  const std::string chip = b.session.state().deviceName.empty() ? std::string("no chip (no -d)")
                                                                : b.session.state().deviceName;
  b.Explain((IsStandardStream(path) ? std::string("standard output") : path) +
            ": an EEP file holds the data-EEPROM region of the buffer, which this program leaves "
            "empty for " +
            chip +
            ": the file would hold no data, so nothing was written; use -f hex to save the flash "
            "image");
  Fail(b, core::Result::Refused);
  return false;
}

int Save(Board& b, const std::string& path) {
  b.files.Save(path, SaveEntry(b, path));
  return Finish(b);
}

// An image reaching past the chip: refused for program and verify unless -s is given.
bool ImageFits(Board& b, const std::string& path, bool warnOnly) {
  const std::uint64_t end = b.files.imageEnd();
  const std::uint32_t size = b.session.state().bufferSize;
  if (end <= size) return true;
  const std::string what = core::Format(
      "%s holds data up to 0x%llX (%llu bytes), past the %s's %u bytes", ShownName(path).c_str(),
      static_cast<unsigned long long>(end - 1), static_cast<unsigned long long>(end),
      b.session.state().deviceName.c_str(), size);
  if (warnOnly) {
    b.Explain("warning: " + what + "; only the first " + std::to_string(size) +
              " bytes are written");
    return true;
  }
  if (b.o.ignoreSize) {
    b.Explain("warning: " + what + "; only the chip's part is used (-s)");
    return true;
  }
  b.Explain(what +
            (b.o.args.front() == "checksum" ? ": the sum would cover only the chip's part"
                                            : ": nothing was sent to the board") +
            "; use -s to use the chip's part anyway");
  return false;
}

StopLeft WhatTheStopLeft(const Board& b) {
  return line::WhatTheStopLeft(b.session.state(), b.o.erase);
}

void ExplainStop(Board& b) {
  switch (WhatTheStopLeft(b)) {
    case StopLeft::NothingWritten:
      b.Explain("interrupted: nothing was written");
      return;
    case StopLeft::Erased:
      b.Explain("interrupted after the erase: the chip is erased and nothing was programmed");
      return;
    case StopLeft::PartlyWritten:
      b.Explain("interrupted: the chip is only partly written; erase it and program it again");
      return;
    case StopLeft::NotVerified: {
      // The image program was given, when it can be named again (not standard input, not a
      // job's image).
      const auto& args = b.o.args;
      const bool named = args.size() > 1 && args[0] == "program" && args[1] != "-";
      b.Explain(
          "interrupted during the verify: the chip is programmed, every byte acknowledged, but "
          "not verified; verify it with verify " +
          (named ? args[1] : std::string("FILE")) +
          std::string(b.session.state().lockMode > 0
                          ? ", then set its lock bits with lock -l " +
                                std::to_string(b.session.state().lockMode)
                          : ""));
      return;
    }
    case StopLeft::NotLocked:
      b.Explain(
          "interrupted before the lock bits: the chip is programmed and verified, but its lock "
          "bits are not set; set them with lock -l " +
          std::to_string(b.session.state().lockMode));
      return;
  }
}

// A stop between two steps ends the command there.
bool Interrupted(Board& b) {
  if (!StopRequested()) return false;
  b.result = core::Result::Cancelled;
  ExplainStop(b);
  return true;
}

// Refuses an image with nothing for the chip before the board is touched: an empty one, or
// with -s one whose data lie wholly past the chip.
bool ImageHasData(Board& b, const std::string& path) {
  if (b.session.state().dataLength == 0) {
    b.chip.Program();  // "Please load some information to program", nothing sent
    Finish(b);
    return false;
  }
  if (b.files.imageStart() >= b.session.state().bufferSize) {
    b.Explain(
        core::Format("%s holds no data inside the %s's %u bytes: nothing was sent to the "
                     "board",
                     ShownName(path).c_str(), b.session.state().deviceName.c_str(),
                     b.session.state().bufferSize));
    Fail(b);
    return false;
  }
  return true;
}

// The two signature codes the last Electronic ID exchange read.
core::SignatureCodes ReadCodes(const Board& b) {
  return {b.session.state().signatureManufacturer, b.session.state().signatureDevice};
}

// As messages show them: "0x1E 0x21".
std::string CodesText(core::SignatureCodes codes) {
  return core::Format("0x%02X 0x%02X", codes.manufacturer, codes.device);
}

bool SocketAccepted(Board& b, const line::SocketCheck& check) {
  if (check.chip == line::SocketChip::Unread) {
    Finish(b);
    return false;
  }
  b.signature = check.signature;
  const std::string codes = CodesText(check.codes);
  if (check.chip == line::SocketChip::Empty) {
    // A run chip after chip meets sockets the operator has not filled yet.
    b.emptySocket = b.o.repeat;
    b.Explain("no chip answers in the socket (signature " + codes +
              "): check that the chip sits in the socket, the right way round; nothing was "
              "written" +
              (b.emptySocket ? "; the socket counts as empty, not as failed" : ""));
    Fail(b);
    return false;
  }
  if (check.chip == line::SocketChip::Other) {
    const auto inSocket = core::FindChipBySignature(check.codes);
    b.Explain("the chip in the socket is " +
              (inSocket ? std::string(inSocket->caption) : std::string("unknown")) + " (" + codes +
              "), not the chosen " + b.session.state().deviceName +
              ": nothing was written (use -F to write anyway)");
    Fail(b);
    return false;
  }
  return true;
}

bool SignatureMatches(Board& b) {
  return SocketAccepted(b, line::CheckSocket(b.session));
}

void SayNumber(Board& b, std::uint64_t number) {
  b.imageChecksum = core::ChecksumText(b.session.image(), b.session.state().checksumKind);
  if (!b.o.dryRun) b.serial = number;
  b.console.Status(b.slot, b.prefix,
                   core::Format("%s %llu", b.o.dryRun ? "serial number would be" : "serial number",
                                static_cast<unsigned long long>(number)));
}

bool NumberRefused(Board& b, const core::Failure& failure) {
  b.Explain(failure.detail + "; the run stops");
  if (failure.kind == core::Failure::Kind::LimitReached) {
    b.quantityReached = true;
    return false;
  }
  b.stopRun = true;
  Fail(b);
  return false;
}

bool PutSerialNumber(Board& b) {
  if (b.line == nullptr || !b.line->numbered()) return true;
  const SerialField& field = *b.o.serial;
  if (!b.o.dryRun) {
    const auto number = line::NumberChip(b.session, *b.line, field, b.portName);
    if (!number) return NumberRefused(b, number.failure());
    SayNumber(b, *number);
    return true;
  }
  const auto& s = b.session.state();
  if (std::uint64_t{field.address} + field.size > s.bufferSize)
    return NumberRefused(b, {FieldOutsideText(field, s.deviceName, s.bufferSize)});
  const std::uint64_t number = b.line->peek();
  b.session.Patch(field.address, EncodeSerial(number, field));
  SayNumber(b, number);
  return true;
}

// A dry run's plan: what the real run would do to the chip in the socket.
int PrintPlan(Board& b, const std::string& what) {
  std::string plan = b.session.state().deviceName;
  if (!b.signature.empty()) plan.append(" (").append(CodesText(ReadCodes(b))).append(")");
  plan += ": would " + what;
  b.Output(plan);
  b.AddJson("plan", plan);
  b.result = core::Result::Succeeded;
  return kExitOk;
}

// Why a programming run stopped at a byte: the verify found other data that programming could
// not clear (the chip was not blank), or the board refused the byte (a locked or damaged chip).
void ExplainRefusedByte(Board& b) {
  const core::Outcome& outcome = b.session.outcome();
  if (outcome.result != core::Result::Failed) return;
  if (outcome.cause == core::Cause::Mismatch) {
    b.Explain(b.o.erase ? "the chip still held other data at " + outcome.detail +
                              " after the erase: the chip may be damaged"
                        : "the chip held other data at " + outcome.detail +
                              ", which programming cannot turn back: it was not blank; erase it "
                              "first (program -e)");
  } else if (outcome.cause == core::Cause::ByteRefused) {
    b.Explain(b.o.erase ? "the chip did not take the byte at " + outcome.detail +
                              " even after the erase: the chip may be damaged"
                        : "the chip did not take the byte at " + outcome.detail +
                              ": it is locked or damaged; erase it (program -e, which also "
                              "clears the lock bits) and program it again");
  }
}

std::string ProgramPlan(Board& b) {
  std::string plan = b.o.erase ? "erase, " : "";
  // The run writes from address 0 up to the image's length, inclusive (the byte after a short
  // image is the buffer's 0xFF), and never past the chip: the plan counts what goes out, as the
  // JSON "bytes" of the real run does.
  const auto& s = b.session.state();
  const std::uint32_t last = std::min(s.dataLength, s.bufferSize - 1);
  plan +=
      core::Format("program %u bytes, 0x000000-0x%06X (image %u bytes, checksum %s), verify",
                   last + 1, last, s.dataLength, std::string(core::Trim(b.imageChecksum)).c_str());
  if (s.lockMode > 0) plan += core::Format(", write lock mode %d", s.lockMode);
  if (b.o.serial) {
    plan += core::Format(", serial number %llu at 0x%X",
                         static_cast<unsigned long long>(b.line->peek()), b.o.serial->address);
  }
  return plan;
}

}  // namespace vantorelle::cli
