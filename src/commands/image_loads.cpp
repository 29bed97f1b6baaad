// The loaders of the Load command: each reads its format into an image value and shows what
// came of it in the programmer's buffer, state, status line and caption.
#include <algorithm>

#include "commands/image_files.h"

namespace vantorelle::commands {

using files::BinaryRead;
using files::Image;
using files::ReadBinary;
using files::ReadEep;
using files::ReadIntelHex;
using files::ReadSRecords;
using files::RecordRead;

void ImageFiles::ReportReadFailure(const files::ReadFailure& failure) {
  p_.ReportFailure(failure.status, failure.cause, failure.detail);
}

bool ImageFiles::ShowRecordRead(const RecordRead& read, Image image, bool cleared) {
  if (read.openFailure) {
    ReportReadFailure(*read.openFailure);
    return false;
  }
  // A failed record keeps what came before it in the buffer, as a read left it.
  if (cleared) p_.ClearBuffer(0xFF);
  std::copy(image.bytes.begin(), image.bytes.end(), p_.buffer.begin());
  last_ = std::move(image);
  if (read.recordFailure) p_.ReportFailure(read.recordFailure->status);
  if (read.readFailure) {
    ReportReadFailure(*read.readFailure);
    return false;
  }
  if (read.recordFailure)
    p_.SetOutcome(core::Result::Failed, read.recordFailure->cause, read.recordFailure->detail);
  return read.ok();
}

namespace {

// A record format's loader: its reader, its message on success, and the mark in a failed read's
// last piece that hands the file over to the other record format.
struct RecordLoader {
  RecordRead (*read)(const std::string&, Image&);
  core::Said loaded;
  char handOverMark;
};
constexpr RecordLoader kIntelHexLoader{ReadIntelHex, core::Said::HexLoaded, 'S'};
constexpr RecordLoader kSRecordLoader{ReadSRecords, core::Said::SRecordLoaded, ':'};

}  // namespace

void ImageFiles::LoadRecords(const std::string& path, bool intelHex, bool allowFallback) {
  const RecordLoader& loader = intelHex ? kIntelHexLoader : kSRecordLoader;
  Image image;
  const RecordRead read = loader.read(path, image);
  if (ShowRecordRead(read, std::move(image), true)) {
    p_.state.dataLength = last_.dataEnd;
    p_.Message(loader.loaded, core::MessageKind::Info);
    p_.SetOutcome(core::Result::Succeeded);
    imageEnd_ = p_.state.dataLength;
    p_.ShowFileInCaption(path);
  } else if (allowFallback && read.HandsOver(loader.handOverMark)) {
    LoadRecords(path, !intelHex, false);  // the other loader, which hands over no further
  }
}

void ImageFiles::LoadEepFile(const std::string& path) {
  // Laid over the buffer without clearing it; dataLength and the caption stay.
  Image image;
  std::copy(p_.buffer.begin(), p_.buffer.end(), image.bytes.begin());
  const RecordRead read = ReadEep(path, image, p_.state.dataEepromStart);
  if (ShowRecordRead(read, std::move(image), false)) {
    p_.Message(core::Said::EepLoaded, core::MessageKind::Info);
    p_.SetOutcome(core::Result::Succeeded);
    imageEnd_ = p_.state.dataLength;
  }
}

void ImageFiles::LoadBinaryFile(const std::string& path) {
  Image image;
  const BinaryRead read = ReadBinary(path, image);
  if (read.openFailure) {
    ReportReadFailure(*read.openFailure);
    return;
  }
  p_.ClearBuffer(0xFF);
  std::copy(image.bytes.begin(), image.bytes.end(), p_.buffer.begin());
  p_.state.dataLength = image.dataEnd;
  imageEnd_ = image.fileSize;
  last_ = std::move(image);
  if (read.readFailure) {
    p_.ClearBuffer(0xFF);  // the buffer shows the read that failed as cleared
    ReportReadFailure(*read.readFailure);
    return;
  }
  p_.SetOutcome(core::Result::Succeeded);
  if (p_.state.dataLength != 0) {
    p_.Message(core::Said::BinaryLoaded, core::MessageKind::Info);
    p_.ShowFileInCaption(path);
  }
}

}  // namespace vantorelle::commands
