/*
 * Carries out the command-line operations on one board, or lists chips and serial ports without
 * one. A table ties command names to functions that take a Board, which holds the options, the
 * session and the result. File commands load an image into the session's buffer, check it against
 * the chip and then let the chip object act on that buffer, or save it. Reading the chip fills the
 * same buffer, so the order of loads, reads and copies matters. Most chip commands end in Finish,
 * which yields the exit status, while comparisons, checksums and dry-run plans set the result
 * themselves.
 */
#include "cli/commands.h"

#include <cctype>
#include <cstdio>
#include <fstream>

#include "cli/command_steps.h"
#include "cli/stop.h"
#include "cli/streams.h"
#include "core/checksum.h"
#include "core/chip_presentation.h"
#include "core/device_catalogue.h"
#include "core/format.h"
#include "core/text.h"
#include "platform/serial_ports.h"

namespace vantorelle::cli {

// -d auto: reads the signature (through a 40-pin chip's set-up, then a 20-pin one's when no
// chip answers that way) and takes the catalogue's row of its codes.
bool FindChip(Board& b) {
  core::SignatureCodes codes;
  for (const char* probe : {"AT89C51", "AT89C2051"}) {
    b.session.ChooseChip(*core::FindChip(probe));
    b.chip.ReadId();
    // A failed exchange ends the search at once. The second probe is tried only when the first
    // exchange succeeded but returned codes that mean no chip answered.
    if (!b.session.outcome().succeeded()) {
      Finish(b);
      return false;
    }
    codes = ReadCodes(b);
    // All ones or all zeros count as no answer. With an AT89C2051 in the socket, a first probe
    // that gives 0xFF 0xFF moves on to the second, whose 0x1E 0x21 is kept. If neither answers,
    // the codes of the last probe go into the message below.
    if (codes != core::SignatureCodes{0xFF, 0xFF} && codes != core::SignatureCodes{0x00, 0x00})
      break;
  }
  const std::string text = CodesText(codes);
  const auto entry = core::FindChipBySignature(codes);
  if (!entry) {
    b.Explain("the chip in the socket answers " + text +
              ", which names no chip of the catalogue (an empty socket answers 0xFF 0xFF): "
              "nothing was written");
    Fail(b);
    return false;
  }
  // The lookup also returns rows marked as disabled, so a chip can be recognised and still be
  // refused here, by name.
  if (!entry->enabled) {
    b.Explain("found " + std::string(entry->caption) + " (" + text +
              "), which the device menu does not offer: nothing was written");
    Fail(b);
    return false;
  }
  // Until here the chosen chip is only a probe, so the row found must replace it before anything
  // relies on the chip's size or name. The lock mode follows the choice because the highest mode
  // belongs to the row.
  b.session.ChooseChip(*entry);
  b.session.ClearBuffer(0xFF);
  if (const auto refusal = ApplyLockMode(b)) {
    b.Explain(*refusal + ": nothing was written");
    Fail(b);
    return false;
  }
  b.console.Status(b.slot, b.prefix, "found " + std::string(entry->caption) + " (" + text + ")");
  return true;
}

namespace {

int CmdRead(Board& b) {
  // Runs before the read, so a save that would hold no data costs no exchange with the chip. The
  // helper has already explained and recorded the failure.
  if (!EepWouldHoldData(b, b.o.args[1])) return kExitFailure;
  b.chip.Read();
  if (!b.session.outcome().succeeded()) return Finish(b);
  return Save(b, b.o.args[1]);
}

int CmdProgram(Board& b) {
  const std::string& path = b.o.args[1];
  // An empty image is refused below, as the window refuses it.
  if (!Load(b, path, false)) return kExitFailure;
  // ImageFits only explains a refusal, so the caller has to record it with Fail. Load,
  // ImageHasData and Interrupted set the result themselves, and their callers just return.
  if (!ImageFits(b, path, false)) return Fail(b);
  if (!ImageHasData(b, path) || Interrupted(b)) return kExitFailure;
  if (b.o.dryRun) {
    if (!b.o.force && !SignatureMatches(b)) return kExitFailure;
    // The number must be put into the image before the plan is built: SayNumber recalculates the
    // checksum that ProgramPlan prints. In a dry run the number is only peeked at, not used up.
    if (Interrupted(b) || !PutSerialNumber(b)) return kExitFailure;
    return PrintPlan(b, ProgramPlan(b));
  }
  // The chip's steps are the line's, the same for the window's production view.
  line::ChipPlan plan;
  plan.checkSignature = !b.o.force;
  plan.erase = b.o.erase;
  plan.stopRequested = StopRequested;
  // The number changes bytes of the image after Load took its checksum, so SayNumber takes the
  // checksum again. The lambda holds b by reference, which is fine because the plan does not
  // outlive this call.
  plan.numbered = [&b](std::uint64_t number) { SayNumber(b, number); };
  const line::ChipRun run =
      line::RunChip(b.session, b.line, b.o.serial ? &*b.o.serial : nullptr, b.portName, plan);
  // An empty signature does not overwrite what the board already holds.
  if (!run.socket.signature.empty()) b.signature = run.socket.signature;
  switch (run.end) {
    case line::ChipEnd::SocketRefused:
      // Called for its message and its recorded failure; the return value adds nothing, since the
      // run has already ended as refused.
      SocketAccepted(b, run.socket);
      return kExitFailure;
    case line::ChipEnd::NoNumber:
      // The failure must be present whenever the run ends this way, as it is dereferenced
      // unchecked. A reached limit marks the quantity as reached instead of recording a failure.
      NumberRefused(b, *run.numberFailure);
      return kExitFailure;
    case line::ChipEnd::Stopped:
      Interrupted(b);
      return kExitFailure;
    case line::ChipEnd::EraseFailed:
      return Finish(b);
    case line::ChipEnd::Written:
      break;
  }
  // Reaching this point does not mean success: the outcome may still be a mismatch or a refused
  // byte. ExplainRefusedByte adds advice for those two and stays silent otherwise, and the status
  // remains that of Finish.
  const int status = Finish(b);
  ExplainRefusedByte(b);
  return status;
}

int CmdVerify(Board& b) {
  const std::string& path = b.o.args[1];
  if (!Load(b, path, false)) return kExitFailure;
  if (!ImageFits(b, path, false)) return Fail(b);
  // An empty image is handled before ImageHasData, which would call Program for its message and so
  // speak of programming instead of comparing.
  if (b.session.state().dataLength == 0) {
    b.chip.Verify();  // "Please load some information to compare against"
    return Finish(b);
  }
  // With the empty case gone, this catches data lying wholly past the chip, which -s lets through
  // ImageFits. On a 4096-byte chip, an image starting at 0x1000 is refused, since 4096 >= 4096.
  if (!ImageHasData(b, path)) return kExitFailure;
  b.chip.Verify();
  return Finish(b);
}

int CmdBlank(Board& b) {
  b.chip.CheckBlank();
  return Finish(b);
}

int CmdErase(Board& b) {
  // The check comes before the dry-run branch, so a dry run also reads the signature unless -F is
  // given.
  if (!b.o.force && !SignatureMatches(b)) return kExitFailure;
  if (Interrupted(b)) return kExitFailure;
  if (b.o.dryRun) return PrintPlan(b, "erase");
  // The erase runs to its verdict once it went out; a stop before it writes nothing.
  b.chip.Erase();
  return Finish(b);
}

int CmdId(Board& b) {
  const core::Outcome read = b.chip.ReadId();
  if (read.succeeded() && read.signature) {
    const core::ChipSignature& s = *read.signature;
    const core::ChipIdentity who = core::IdentifyChip(s);
    // Joined without spaces or prefix: codes 0x1E, 0x51 and 0xFF become "1E51FF".
    b.signature = core::Format("%02X%02X%02X", s.manufacturer, s.device, s.third);
    b.Output(core::Format(" 0x%02X\t", s.manufacturer) + who.manufacturerName);
    b.Output(core::Format(" 0x%02X\t", s.device) + who.deviceName);
    b.AddJson("manufacturer_name", std::string(core::Trim(who.manufacturerName)));
    b.AddJson("device_name", std::string(core::Trim(who.deviceName)));
  }
  return Finish(b);
}

int CmdLock(Board& b) {
  if (b.o.dryRun) {
    // Connects and reads the signature, which changes nothing.
    if (!b.o.force && !SignatureMatches(b)) return kExitFailure;
    return PrintPlan(b, core::Format("write lock mode %d", b.session.state().lockMode));
  }
  b.chip.WriteLock();
  return Finish(b);
}

// The first bytes of a differing range, as hex.
std::string FirstBytes(std::span<const std::uint8_t> bytes) {
  // Longer ranges are cut: ten bytes show as the first eight followed by " ...".
  constexpr std::size_t kShown = 8;
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i)
    text += core::Format(i == 0 ? "%02X" : " %02X", bytes[i]);
  if (bytes.size() > kShown) text += " ...";
  return text;
}

// Reads the chip and shows every run of consecutive addresses where it differs from the file,
// over the chip's size; exit status 1 when there is one.
int CmdDiff(Board& b) {
  const std::string& path = b.o.args[1];
  if (!Load(b, path)) return kExitFailure;
  if (!ImageFits(b, path, false)) return Fail(b);
  const std::uint32_t size = b.session.state().bufferSize;
  // A copy is needed because Read puts the chip's data into the same buffer; a span taken here
  // would compare the chip with itself.
  const std::vector<std::uint8_t> file(b.session.image().begin(), b.session.image().end());
  b.chip.Read();
  if (!b.session.outcome().succeeded()) return Finish(b);
  const std::span<const std::uint8_t> chip = b.session.image();
  std::size_t differing = 0, lines = 0, ranges = 0;
  Json rangesJson = Json::array();
  // The header has no increment: the body moves one byte on when the bytes agree, or jumps to the
  // end of a differing range. Both images must hold at least size bytes.
  for (std::uint32_t at = 0; at < size;) {
    if (chip[at] == file[at]) {
      ++at;
      continue;
    }
    // The end is exclusive. Differences at 0x10, 0x11 and 0x12 give at 0x10 and end 0x13, which
    // adds 3 and prints 0x000010-0x000012.
    std::uint32_t end = at;
    while (end < size && chip[end] != file[end]) ++end;
    differing += end - at;
    ++ranges;
    // The limit cuts the printed lines and the JSON ranges alike, but not the totals. With 12
    // ranges and a limit of 10, the line after the loop reports 2 more.
    if (lines < b.o.maxLines) {
      const std::string chipBytes = FirstBytes(chip.subspan(at, end - at));
      const std::string fileBytes = FirstBytes(std::span(file).subspan(at, end - at));
      b.Output(core::Format("0x%06X-0x%06X  chip %s  file %s", at, end - 1, chipBytes.c_str(),
                            fileBytes.c_str()));
      rangesJson.push_back({{"start", core::Format("0x%06X", at)},
                            {"end", core::Format("0x%06X", end - 1)},
                            {"chip", chipBytes},
                            {"file", fileBytes}});
      ++lines;
    }
    at = end;
  }
  if (ranges > lines) b.Output("... " + std::to_string(ranges - lines) + " more ranges");
  b.Output(std::to_string(differing) + " bytes differ");
  b.AddJson("ranges", std::move(rangesJson));
  b.AddJson("ranges_total", ranges);
  b.AddJson("differing_bytes", differing);
  // The read itself succeeded, so the result is set from the comparison rather than taken from the
  // session's outcome.
  b.result = differing == 0 ? core::Result::Succeeded : core::Result::Failed;
  return differing == 0 ? kExitOk : kExitFailure;
}

int CmdVersion(Board& b) {
  const core::Outcome query = b.chip.QueryVersion();
  if (query.succeeded() && query.boardVersion) {
    b.Output(*query.boardVersion);
    b.AddJson("version", *query.boardVersion);
  }
  return Finish(b);
}

int CmdConvert(Board& b) {
  const std::string& in = b.o.args[1];
  const std::string& out = b.o.args[2];
  if (!EepWouldHoldData(b, out) || !Load(b, in)) return kExitFailure;
  if (b.o.device) {
    // The return value can be ignored: with warnOnly set, ImageFits warns about data past the chip
    // and returns true.
    ImageFits(b, in, true);
    return Save(b, out);
  }
  // No chip: the data as loaded, from the lowest address to the highest; all of it or nothing.
  if (b.files.imageEnd() > core::ChipBufferSize) {
    b.Explain(
        core::Format("%s holds %llu bytes, more than the %u bytes of the buffer: nothing "
                     "was written; use -d to convert a chip's part of it",
                     ShownName(in).c_str(), static_cast<unsigned long long>(b.files.imageEnd()),
                     static_cast<unsigned>(core::ChipBufferSize)));
    return Fail(b);
  }
  const std::uint64_t end = b.files.imageEnd();
  if (b.session.state().dataLength == 0 || b.files.imageStart() >= end) {
    b.Explain(ShownName(in) + " holds no data: nothing was written");
    return Fail(b);
  }
  // The range is half-open, like imageEnd: data from 0x100 to 0x1FF give 0x100 and 0x200. It must
  // be set before Save. The size check above bounds the end before it is narrowed to 32 bits.
  b.files.dataOnly = files::Range{static_cast<std::uint32_t>(b.files.imageStart()),
                                  static_cast<std::uint32_t>(end)};
  return Save(b, out);
}

// The crc option picks the kind of sum printed, independently of the session's checksumKind, which
// Load used for imageChecksum.
int CmdChecksum(Board& b) {
  // An image larger than the chip would be summed over the chip's part alone: refused, as for
  // program, unless -s says so.
  if (!Load(b, b.o.args[1])) return kExitFailure;
  if (!ImageFits(b, b.o.args[1], false)) return Fail(b);
  // Without the blank the window puts before a CRC: "0x88FFB10E" like "0x0DFB".
  const std::string sum(core::Trim(core::ChecksumText(b.session.image(), b.o.crc ? 1 : 0)));
  b.Output(sum);
  b.AddJson("checksum", sum);
  b.result = core::Result::Succeeded;
  return kExitOk;
}

// The letters follow the file arguments in order, i for one loaded and o for one saved, matching
// the args positions the functions read. A null function, as for devices and ports, must be tested
// for before calling.
constexpr Command kCommands[] = {
    {"devices", "", false, nullptr},      {"ports", "", false, nullptr},
    {"read", "o", false, CmdRead},        {"program", "i", true, CmdProgram},
    {"verify", "i", true, CmdVerify},     {"blank", "", true, CmdBlank},
    {"erase", "", true, CmdErase},        {"id", "", true, CmdId},
    {"lock", "", true, CmdLock},          {"version", "", true, CmdVersion},
    {"convert", "io", false, CmdConvert}, {"checksum", "i", false, CmdChecksum},
    {"diff", "i", true, CmdDiff},
};

}  // namespace

std::span<const Command> Commands() {
  return kCommands;
}

// Names must match exactly. The pointer leads into the static table, so it stays valid and must
// not be freed; an unknown name gives null.
const Command* FindCommand(std::string_view name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

namespace {

// The socket a chip sits in on the board: the 20-pin chips take the board's 1051 mode.
const char* PackageOf(const core::ChipRow& entry) {
  // The newline is part of the stored command and so of the comparison; any other command counts
  // as DIP-40.
  return entry.deviceCommand == "D1051\n" ? "DIP-20" : "DIP-40";
}

std::string SignatureOf(const core::ChipRow& entry) {
  return core::Format("%02X %02X", entry.signature.manufacturer, entry.signature.device);
}

}  // namespace

int ListDevices(bool json) {
  if (json) {
    Json list = Json::array();
    for (const auto& entry : core::Mcs51Chips()) {
      list.push_back({{"name", entry.caption},
                      {"signature", SignatureOf(entry)},
                      {"bytes", entry.bufferSize},
                      {"highest_lock_mode", entry.highestLockMode},
                      {"package", PackageOf(entry)},
                      {"device_command", entry.deviceCommand},
                      {"size_command", entry.sizeCommand},
                      {"enabled", entry.enabled}});
    }
    const Json devices = {{"operation", "devices"}, {"ok", true}, {"devices", std::move(list)}};
    std::printf("%s\n", JsonText(devices).c_str());
    return kExitOk;
  }
  // What a user chooses by: the signature -d auto matches, the flash size, how far it locks.
  std::printf("%-12s %-9s %6s  %-4s  %s\n", "NAME", "SIGNATURE", "FLASH", "LOCK", "PACKAGE");
  // Disabled chips are listed too, with a mark. The caption is copied into a string because %s
  // needs terminated text; the temporary lives until printf returns.
  for (const auto& entry : core::Mcs51Chips()) {
    std::printf("%-12s %-9s %6u  1..%d  %s%s\n", std::string(entry.caption).c_str(),
                SignatureOf(entry).c_str(), entry.bufferSize, entry.highestLockMode,
                PackageOf(entry), entry.enabled ? "" : "  (disabled)");
  }
  return kExitOk;
}

int ListPorts(bool json) {
  const auto ports = platform::ListSerialPorts();
  if (json) {
    Json list = Json::array();
    for (const auto& p : ports) {
      list.push_back({{"path", p.path},
                      {"description", p.description},
                      {"usb", p.usb},
                      {"maker", p.maker},
                      {"product", p.product},
                      {"serial", p.serial},
                      {"by_id", p.byId}});
    }
    const Json out = {{"operation", "ports"}, {"ok", true}, {"ports", std::move(list)}};
    std::printf("%s\n", JsonText(out).c_str());
    return kExitOk;
  }
  std::printf("%-16s %s\n", "PORT", "DEVICE");
  for (const auto& p : ports) {
    // The suffix is left out when the description already says USB, so the word does not appear
    // twice.
    std::printf("%-16s %s%s\n", p.path.c_str(), p.description.c_str(),
                p.usb && p.description.find("USB") == std::string::npos ? " (USB)" : "");
    // What tells two adapters of one kind apart, and the name that survives a replug.
    if (!p.serial.empty()) std::printf("%-16s   serial number %s\n", "", p.serial.c_str());
    // Printed under the port with an empty first column to keep the alignment. The JSON form
    // carries this field even when it is empty.
    if (!p.byId.empty()) std::printf("%-16s   %s\n", "", p.byId.c_str());
  }
  return kExitOk;
}

}  // namespace vantorelle::cli
