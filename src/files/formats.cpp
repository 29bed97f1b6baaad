// Which reader a file's name chooses.
#include "files/formats.h"

#include <array>

#include "core/text.h"

namespace vantorelle::files {
namespace {

struct LoaderChoice {
  std::string_view extension;
  InputFormat loader;
};

// The Load command's rule: the extension chooses the loader, anything else loads as binary.
constexpr std::array<LoaderChoice, 6> kLoaders{{
    {".HEX", InputFormat::Hex},
    {".EEP", InputFormat::Eep},
    {".S", InputFormat::SRecord},
    {".S19", InputFormat::SRecord},
    {".S2", InputFormat::SRecord},
    {".S3", InputFormat::SRecord},
}};

// What compilers and other tools name their files besides: Intel HEX as 8051 compilers write
// it, and the usual S-record names.
constexpr std::array<LoaderChoice, 7> kMoreLoaders{{
    {".IHX", InputFormat::Hex},
    {".IHEX", InputFormat::Hex},
    {".MOT", InputFormat::SRecord},
    {".SREC", InputFormat::SRecord},
    {".S28", InputFormat::SRecord},
    {".S37", InputFormat::SRecord},
    {".SX", InputFormat::SRecord},
}};

}  // namespace

std::string UpperExtension(std::string_view path) {
  const std::string_view name = core::NamePart(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return core::Upper(name.substr(dot));
}

InputFormat FormatForExtension(std::string_view path, bool moreExtensions) {
  const std::string ext = UpperExtension(path);
  for (const auto& choice : kLoaders) {
    if (choice.extension == ext) return choice.loader;
  }
  if (moreExtensions) {
    for (const auto& choice : kMoreLoaders) {
      if (choice.extension == ext) return choice.loader;
    }
  }
  return InputFormat::Binary;
}

}  // namespace vantorelle::files
