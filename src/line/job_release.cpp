#include "line/job_release.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/chip_session.h"
#include "core/device_catalogue.h"
#include "core/format.h"
#include "core/text.h"
#include "files/formats.h"
#include "line/crypto.h"
#include "platform/settings_location.h"

namespace vantorelle::line {

namespace fs = std::filesystem;

std::optional<std::string> ReadWholeFile(const std::string& path, std::uintmax_t limit) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > limit || ec) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) return std::nullopt;
  return text.str();
}

std::string KeyText(const std::string& given) {
  std::error_code ec;
  if (fs::exists(given, ec)) {
    const auto text = ReadWholeFile(given, 4096);  // nothing for a folder, a FIFO, a device
    if (!text) return {};
    std::string key(core::Trim(*text));
    return key.find_first_of("\r\n") == std::string::npos ? key : std::string();
  }
  return std::string(core::Trim(given));
}

core::Expected<std::string> TrustedKey(const std::optional<std::string>& trust) {
  std::string key, source;
  if (trust) {
    key = KeyText(*trust);
    source = "--trust " + (trust->empty() ? std::string("\"\"") : *trust);
  } else {
    std::string warning;
    const auto stored = platform::LoadStoredSettings(&warning);
    if (!warning.empty()) {
      // A setting that could not be read may be the trusted key.
      return core::Failure{"the stored settings could not be read whole (" + warning +
                           "), so whether a trusted key (TrustedJobKey) is set is not known: "
                           "mend them or give --trust"};
    }
    if (!stored.ValueExists("TrustedJobKey")) return std::string();
    const auto value = stored.ReadString("TrustedJobKey");
    key = value.ok() ? std::string(core::Trim(value.value)) : std::string();
    source = "the setting TrustedJobKey";
  }
  if (key.empty() || !IsPublicKey(key)) {
    return core::Failure{source +
                         " is no public key (the .pub file that job keygen wrote, or its text" +
                         std::string(key.empty() ? "; it is empty" : "") + "): nothing was run"};
  }
  return key;
}

JobImageRead JobImage(const Job& job) {
  const std::string file = job.Resolve(job.imagePath);
  std::error_code ec;
  if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) > kMaxImageFile)
    return {{}, file + " is larger than 64 MB, which is no image of these chips"};
  auto bytes = ReadWholeFile(file);
  if (!bytes) return {{}, file + " cannot be read"};
  const std::string sha = Sha256Hex(*bytes);
  if (sha != job.imageSha256)
    return {{},
            file + " has the SHA-256 " + sha + ", not the job's " + job.imageSha256 +
                ": the image is not the one the job was made for"};
  return {std::move(*bytes), {}};
}

std::string ImageFitProblem(const Job& job, const std::string& path) {
  const auto chip = core::FindChip(job.chip);
  const std::string file = job.Resolve(job.imagePath);
  const commands::ImageLoad load =
      commands::LoadForChip(path, files::FormatForExtension(file, true), *chip);
  if (!load.outcome.succeeded()) return file + ": " + load.outcome.detail;
  if (load.dataLength == 0) return file + " holds no data";
  if (load.imageEnd > chip->bufferSize)
    return core::Format("%s holds data up to 0x%llX, past the %s's %u bytes", file.c_str(),
                        static_cast<unsigned long long>(load.imageEnd - 1), job.chip.c_str(),
                        chip->bufferSize);
  return {};
}

}  // namespace vantorelle::line
