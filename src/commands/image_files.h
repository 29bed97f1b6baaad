#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/programmer.h"
#include "files/atomic_file.h"
#include "files/formats.h"
#include "files/image.h"
#include "files/image_readers.h"

namespace vantorelle::commands {

// The Load and Save As commands over the programmer's buffer and state: each
// reads or writes an image value through its format's reader or writer and shows what came of
// it. The dialogs are the window's: these functions take the path (and, for Save As, the filter
// entry) the user chose.
class ImageFiles {
 public:
  explicit ImageFiles(core::Programmer& programmer) : p_(programmer) {}

  // Load: the chosen path, or nothing when the dialog was cancelled.
  void Load(const std::optional<std::string>& chosenPath);
  // Loads a file with the chosen loader; the rest is the Load command's: the AVR blanking, the
  // refresh and the dialogs' folders.
  void LoadFile(const std::string& path, files::InputFormat format);
  // Save As: the name the dialog returned (nothing when cancelled: the name it proposed, the
  // dialog's file name, stays) and the filter entry 1..5.
  void Save(const std::optional<std::string>& chosenPath, int filterEntry);

  // The loaders of each format. A record loader that fails may hand the file over to the other
  // record format's loader when allowFallback.
  void LoadHexFile(const std::string& path, bool allowFallback) {
    LoadRecords(path, true, allowFallback);
  }
  void LoadEepFile(const std::string& path);
  void LoadSRecordFile(const std::string& path, bool allowFallback) {
    LoadRecords(path, false, allowFallback);
  }
  void LoadBinaryFile(const std::string& path);

  // Writers; each writes the file named by the save dialog's file name.
  void EnsureSaveExtension(std::string_view ext);
  void SaveHexFile();
  void SaveEepFile();
  void SaveSRecordFile();
  void SaveBinFile() { SaveBinary(".BIN"); }
  void SaveRomFile() { SaveBinary(".ROM"); }

  // How far the data of the last load reach: the file's size for a binary file, the data end
  // for records. May exceed the buffer for a binary file, whose rest is not loaded.
  std::uint64_t imageEnd() const { return imageEnd_; }
  // Where the data of the last load start (the buffer's size when no data came), and how many
  // data records the last record loader stored.
  std::uint64_t imageStart() const { return last_.start; }
  std::size_t dataRecords() const { return last_.dataRecords; }
  // Lines the last S-record load passed over because they hold no S-record at all (an Intel
  // HEX line in a mixed file, text): what a loader that won a hand-over did not read.
  std::size_t linesPassedOver() const { return last_.linesPassedOver; }

  // The name the next Save As proposes: the last file loaded, or the last name saved to (with
  // the extension Save As appended).
  const std::string& saveName() const { return saveName_; }
  // The name the writers below write to (Save As sets it from its dialog).
  void setSaveName(std::string name) { saveName_ = std::move(name); }

  // Writes under exactly the name given, with no extension appended (the command line's way;
  // the window's Save As appends the entry's extension).
  bool exactSaveName = false;
  // The name "-" stands for standard output (the command line's way; in the window it is an
  // ordinary file name).
  bool dashIsStandardOutput = false;
  // Carries owner and group over when a save replaces a file; set by the programs.
  files::OwnerCopier ownerCopier = nullptr;
  // How a saved file is made to survive a crash of the machine (the platform's sync).
  files::Durability durability;
  // When set, Save As writes the loaded data instead of the chip's image: the record formats
  // from start to end, the binary ones from address 0 to end (a binary file's offsets are its
  // addresses). end is exclusive.
  std::optional<files::Range> dataOnly;
  // The runs of addresses inside range that the last load filled, lowest first: a record file
  // keeps its gaps when it is written again from the data alone.
  std::vector<files::Range> LoadedRuns(files::Range range) const { return last_.LoadedRuns(range); }

 private:
  // Shows what a record read did: the buffer as the read left it, a record's failure and the
  // file's. True when the read succeeded.
  // A read's failure on the status line and in the outcome.
  void ReportReadFailure(const files::ReadFailure& failure);
  bool ShowRecordRead(const files::RecordRead& read, files::Image image, bool cleared);
  // An Intel HEX or S-record load: the read shown, then on success the data length, the message
  // and the caption; a failed read may hand the file over to the other record format.
  void LoadRecords(const std::string& path, bool intelHex, bool allowFallback);
  void SaveBinary(std::string_view ext);
  // What Save As writes: the chip's image, or the data-only range.
  files::Range SavedRange() const;
  // The loaded runs of a data-only save, nothing for the chip's image.
  std::optional<std::vector<files::Range>> SavedRuns() const;
  // Writes the file atomically; reports and returns false on failure.
  bool WriteOut(std::string_view data);

  core::Programmer& p_;
  std::string saveName_;
  std::uint64_t imageEnd_ = 0;
  files::Image last_;  // what the last read found: start, records, lines passed over, loaded runs
};

}  // namespace vantorelle::commands
