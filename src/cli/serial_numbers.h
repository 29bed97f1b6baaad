#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "line/serial_field.h"

namespace vantorelle::cli {

using line::DoesNotFitText;
using line::EncodeSerial;
using line::FieldOutsideText;
using line::ParseDecimal;
using line::ParseSerialField;
using line::SerialField;
using line::SerialFits;
using line::SerialFormat;

// Hands out serial numbers to the chips of a run, over all its boards. A number is recorded in
// the serial file as handed out (the file holds the next number never handed out, replaced
// atomically under an exclusive lock) before its chip is written, so no number is ever given
// twice, across runs and after a crash too. A chip that fails gives its number back; the next
// chip takes the smallest number given back, so the good chips of a run carry consecutive
// numbers. At the end of the run, numbers given back at the top go back to the file.
// Where the serial numbers of a run come from: the serial file (SerialAllocator) or the line's
// database (DatabaseSerials).
class SerialSource {
 public:
  virtual ~SerialSource() = default;
  // The number the next chip would get, handing out nothing (a dry run).
  virtual std::uint64_t peek() = 0;
  // The next chip's number, recorded as handed out before its chip is written; nothing, with
  // the reason, when it could not be recorded.
  virtual std::optional<std::uint64_t> take(const std::string& board, std::string* error) = 0;
  // What became of a number's chip: good, or failed; written says that writing to the chip began
  // (it may carry the number). False, with the reason, when that could not be recorded.
  virtual bool settle(std::uint64_t number, bool good, bool written, std::string* error) = 0;
  // Whether a failed chip that writing began on keeps its number (it is void, never handed out
  // again) rather than giving it back.
  virtual bool voidsWritten() const { return false; }
  // The end of the run; numbers that no chip carries are listed in unused.
  virtual bool finish(std::string* error, std::vector<std::uint64_t>* unused) = 0;
};

class SerialAllocator : public SerialSource {
 public:
  // The file is read (created from start when missing); without a file the numbers start at
  // start and live in memory. False with the reason when the file is unusable.
  // The file is named by its real path, so that two runs naming it through different links
  // share its lock. A dry run reads the file and writes nothing: no file, no lock file.
  bool open(const std::optional<std::string>& file, std::uint64_t start, bool dryRun,
            std::string* error);
  // Numbers go up by step from one chip to the next (1 unless set before the first is taken).
  void setStep(std::uint64_t step) { step_ = step; }
  std::uint64_t peek() override;
  std::optional<std::uint64_t> take(std::string* error);
  std::optional<std::uint64_t> take(const std::string& /*board*/, std::string* error) override {
    return take(error);
  }
  // A failed chip gives its number back, written or not: the next chip takes the smallest.
  bool settle(std::uint64_t number, bool good, bool /*written*/, std::string* /*error*/) override {
    if (!good) giveBack(number);
    return true;
  }
  void giveBack(std::uint64_t number);
  // The end of the run: numbers given back at the top are handed out no more. The numbers that
  // failed chips gave back below the top stay unused; they are listed in unused.
  bool finish(std::string* error, std::vector<std::uint64_t>* unused) override;

 private:
  // The file's number, under the lock the caller holds.
  std::optional<std::uint64_t> readFile(std::string* error) const;
  bool writeFile(std::uint64_t next, std::string* error) const;
  bool FinishLocked(std::string* error);

  std::mutex mutex_;
  std::optional<std::string> file_;
  std::uint64_t next_ = 1;  // the next number this run would hand out fresh
  std::set<std::uint64_t> returned_;
  bool dryRun_ = false;
  std::uint64_t step_ = 1;
};

}  // namespace vantorelle::cli
