#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/failure.h"
#include "line/serial_field.h"

namespace vantorelle::line {

// What became of a chip's number, as recorded: in its store, in the station's journal only (the
// store did not take it), or nowhere.
enum class Settled { Recorded, Journalled, Lost };

// Where the serial numbers of a run come from: the serial file (SerialAllocator) or the line's
// database (DatabaseSerials). A number goes into one good chip at most: a failed chip gives its
// number back when its writing stopped before the serial field, and keeps it (void, never
// handed out again) when the field may have been written.
class SerialSource {
 public:
  virtual ~SerialSource() = default;
  // The number the next chip would get, handing out nothing (a dry run).
  virtual std::uint64_t peek() = 0;
  // The next chip's number, recorded as handed out before its chip is written; why not, when
  // it could not be recorded.
  virtual core::Expected<std::uint64_t> take(const std::string& board) = 0;
  // What became of a number's chip: good, or failed; reachedField says that writing reached the
  // serial field's first address (the chip may carry the number). Anything but Recorded comes
  // with the reason.
  struct Settling {
    Settled settled = Settled::Recorded;
    std::string error;
  };
  virtual Settling settle(std::uint64_t number, bool good, bool reachedField) = 0;
  // The end of the run: the numbers that no chip carries, and why the store could not be
  // written back when it could not.
  struct Finished {
    std::optional<core::Failure> failure;
    std::vector<std::uint64_t> unused;
  };
  virtual Finished finish() = 0;
};

// Hands out serial numbers to the chips of a run, over all its boards, from the serial file. The
// file holds the next number never handed out; it is read and replaced (atomically) under one
// exclusive lock held from the read to the rename, so several runs on several computers can
// share it. A number is recorded as handed out before its chip is written, so no number is
// ever given twice, across runs and after a crash too. The next chip takes the smallest number
// given back, so the good chips of a run carry consecutive numbers. At the end of the run,
// numbers given back at the top go back to the file.
class SerialAllocator : public SerialSource {
 public:
  // The file is read (created from start when missing); without a file the numbers start at
  // start and live in memory. False with the reason when the file is unusable.
  // The file is named by its real path, so that two runs naming it through different links
  // share its lock. A dry run reads the file and writes nothing: no file, no lock file.
  // While another program holds the file's lock, onWait runs once (the front end says why
  // nothing moves), and a stop (stop set to non-zero, by a signal handler) ends the wait.
  std::optional<core::Failure> open(const std::optional<std::string>& file, std::uint64_t start,
                                    bool dryRun, const std::atomic<int>* stop = nullptr,
                                    std::function<void(const std::string& lockFile)> onWait = {});
  // Numbers go up by step from one chip to the next (1 unless set before the first is taken).
  void setStep(std::uint64_t step) { step_ = step; }
  // The job (its hash) allows this many good chips, over every run on the file: a number is
  // refused (Failure::Kind::LimitReached) once that many chips are good or in a socket. A
  // chip's number is held in the file from its take to its settling; one a killed run left
  // held counts as good, since its chip may be.
  void setQuantity(std::string job, std::uint64_t quantity) {
    job_ = std::move(job);
    quantity_ = quantity;
  }
  // The job's count, as the file keeps it.
  struct Tally {
    std::uint64_t quantity = 0, good = 0;
    std::set<std::uint64_t> held;
  };
  std::uint64_t peek() override;
  core::Expected<std::uint64_t> take();
  core::Expected<std::uint64_t> take(const std::string& /*board*/) override { return take(); }
  // A failed chip whose field was not written gives its number back: the next chip takes the
  // smallest. One whose field may have been written keeps it: listed at the end as void.
  Settling settle(std::uint64_t number, bool good, bool reachedField) override;
  void giveBack(std::uint64_t number);
  // The end of the run: numbers given back at the top are handed out no more. The numbers that
  // failed chips gave back below the top stay unused.
  Finished finish() override;
  // The numbers of this run whose chips failed after their field may have been written.
  std::vector<std::uint64_t> voided() {
    std::lock_guard guard(mutex_);
    return {void_.begin(), void_.end()};
  }

 private:
  // What the file holds: the next number never handed out, and the jobs' counts.
  struct Stored {
    std::uint64_t next = 0;
    std::map<std::string, Tally> tallies;
  };
  // The file (none when there is no file yet), under the lock the caller holds.
  core::Expected<std::optional<Stored>> readFile() const;
  std::optional<core::Failure> writeFile(std::uint64_t next) const;
  std::optional<core::Failure> writeFile(const Stored& stored) const;
  std::optional<core::Failure> FinishLocked();
  // The quantity's check and count at a take, under the lock the caller holds (with the file's
  // tally in stored, or the run's own without a file).
  std::optional<core::Failure> countTake(std::uint64_t number, Tally& tally) const;

  std::mutex mutex_;
  std::optional<std::string> file_;
  std::uint64_t next_ = 1;  // the next number this run would hand out fresh
  std::set<std::uint64_t> returned_;
  std::set<std::uint64_t> void_;
  bool dryRun_ = false;
  std::uint64_t step_ = 1;
  const std::atomic<int>* stop_ = nullptr;
  std::function<void(const std::string&)> onWait_;
  std::string job_;
  std::uint64_t quantity_ = 0;  // 0: no quantity
  Tally tally_;                 // without a file: the run's own count
};

}  // namespace vantorelle::line
