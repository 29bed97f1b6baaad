// A build without libsodium: no hashes and no signatures, so no job files.
#include "line/crypto.h"

namespace vantorelle::line {

bool CryptoAvailable() {
  return false;
}
std::string Sha256Hex(std::string_view) {
  return {};
}
std::optional<KeyPair> GenerateKeyPair() {
  return std::nullopt;
}
std::optional<std::string> Sign(std::string_view, std::string_view) {
  return std::nullopt;
}
bool Verify(std::string_view, std::string_view, std::string_view) {
  return false;
}
bool IsPublicKey(std::string_view) {
  return false;
}
std::optional<std::string> PublicKeyOf(std::string_view) {
  return std::nullopt;
}

}  // namespace vantorelle::line
