// The Load and Save As commands: the reader or writer a file's format chooses, and what comes
// of it in the programmer's buffer and state.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands/image_files.h"
#include "core/text.h"
#include "files/atomic_file.h"
#include "files/image_writers.h"

namespace vantorelle::commands {

using files::EepText;
using files::FormatForExtension;
using files::InputFormat;
using files::IntelHexText;
using files::Range;
using files::SRecordKindFor;
using files::SRecordText;
using files::UpperExtension;
using files::WriteFileAtomically;
using files::WriteReport;

void ImageFiles::Load(const std::optional<std::string>& chosenPath) {
  p_.BeginOutcome();
  if (!chosenPath) {
    p_.SetOutcome(core::Result::Cancelled);
    return;
  }
  LoadFile(*chosenPath, FormatForExtension(*chosenPath, false));
}

void ImageFiles::LoadFile(const std::string& path, InputFormat format) {
  p_.BeginOutcome();
  switch (format) {
    case InputFormat::Hex:
      LoadHexFile(path, true);
      break;
    case InputFormat::Eep:
      LoadEepFile(path);
      break;
    case InputFormat::SRecord:
      LoadSRecordFile(path, true);
      break;
    case InputFormat::Binary:
      LoadBinaryFile(path);
      break;
  }
  if (p_.state.familyCode == core::FamilyAvr && format != InputFormat::Eep) {
    const std::size_t start = std::min<std::size_t>(p_.state.dataEepromStart, core::ChipBufferSize);
    const std::size_t end = std::min<std::size_t>(start + 65536, core::ChipBufferSize);
    std::fill(p_.buffer.begin() + static_cast<std::ptrdiff_t>(start),
              p_.buffer.begin() + static_cast<std::ptrdiff_t>(end), 0xFF);
  }
  p_.winstat();
  saveName_ = path;
  p_.host().fileLoaded(path);
}

void ImageFiles::Save(const std::optional<std::string>& chosenPath, int filterEntry) {
  p_.BeginOutcome();
  if (!chosenPath) p_.SetOutcome(core::Result::Cancelled);
  if (chosenPath) {
    saveName_ = *chosenPath;
    switch (filterEntry) {
      case 1:
        SaveBinFile();
        break;
      case 2:
        SaveHexFile();
        break;
      case 3:
        SaveSRecordFile();
        break;
      case 4:
        SaveRomFile();
        break;
      case 5:
        SaveEepFile();
        break;
      default:
        // Never a save that does nothing and says nothing.
        p_.ReportFailure(core::Said::FileWriteError, core::Cause::File,
                         *chosenPath + ": no file type was chosen, so nothing was saved");
        break;
    }
  }
  p_.host().saveEnded(saveName_);
  p_.winstat();
}

void ImageFiles::EnsureSaveExtension(std::string_view ext) {
  if (exactSaveName) return;
  if (UpperExtension(saveName_) != ext) saveName_ += ext;
}

Range ImageFiles::SavedRange() const {
  if (dataOnly) return *dataOnly;
  return {0, p_.state.bufferSize};
}

std::optional<std::vector<Range>> ImageFiles::SavedRuns() const {
  // The loaded data alone: records only where the input had data.
  if (!dataOnly) return std::nullopt;
  return LoadedRuns(*dataOnly);
}

void ImageFiles::SaveHexFile() {
  EnsureSaveExtension(".HEX");
  const auto runs = SavedRuns();
  if (WriteOut(IntelHexText(p_.buffer, SavedRange(), runs ? &*runs : nullptr)))
    p_.ShowFileInCaption(saveName_);
}

void ImageFiles::SaveEepFile() {
  EnsureSaveExtension(".EEP");
  WriteOut(EepText(p_.buffer, p_.state.dataEepromStart, p_.state.dataEepromSize));
  // the caption keeps its text
}

void ImageFiles::SaveSRecordFile() {
  const Range range = SavedRange();
  EnsureSaveExtension(SRecordKindFor(range.end).extension);
  const auto runs = SavedRuns();
  if (WriteOut(SRecordText(p_.buffer, range, runs ? &*runs : nullptr)))
    p_.ShowFileInCaption(saveName_);
}

void ImageFiles::SaveBinary(std::string_view ext) {
  EnsureSaveExtension(ext);
  const std::string_view image(reinterpret_cast<const char*>(p_.buffer.data()), SavedRange().end);
  if (WriteOut(image)) p_.ShowFileInCaption(saveName_);
}

bool ImageFiles::WriteOut(std::string_view data) {
  // Through a temporary file renamed over the target where that is possible: a failed save
  // never destroys the file that was there, and write and close errors are reported instead of
  // a truncated file. Links, permission bits and owner stay as they were.
  const std::string& path = saveName_;
  if (dashIsStandardOutput && path == "-") {
    // Written as it is: a pipe or a terminal cannot take a temporary file's rename.
    errno = 0;
    bool ok = std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
    ok = std::fflush(stdout) == 0 && ok;
    if (ok) {
      p_.SetOutcome(core::Result::Succeeded);
      return true;
    }
    p_.ReportFailure(core::Said::FileWriteError, core::Cause::File,
                     std::string("standard output: ") + std::strerror(errno != 0 ? errno : EIO));
    return false;
  }
  const WriteReport report = WriteFileAtomically(path, data, ownerCopier, durability);
  switch (report.result) {
    case files::WriteResult::Ok:
      p_.SetOutcome(core::Result::Succeeded);
      return true;
    case files::WriteResult::OpenFailed:
      p_.ReportFailure(core::Said::FileOpenError, core::Cause::File, path + ": " + report.reason);
      return false;
    case files::WriteResult::WriteFailed:
      p_.ReportFailure(report.inPlace   ? core::Said::WriteIncomplete
                       : report.oldKept ? core::Said::DiskFullOldKept
                                        : core::Said::DiskFull,
                       core::Cause::File, path + ": " + report.reason);
      return false;
  }
  return false;
}

}  // namespace vantorelle::commands
