#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorelle::line {

// The hashes and signatures of job files: SHA-256 and Ed25519, from libsodium. A build without
// libsodium (a Windows one without scripts/build-windows-libs) has neither: CryptoAvailable()
// says so, and job files are refused.
bool CryptoAvailable();

// The SHA-256 of the bytes as 64 lower-case hex digits (empty without libsodium).
std::string Sha256Hex(std::string_view bytes);

// An Ed25519 key pair, each key as standard base64 (the public key 32 bytes, the secret one 64).
struct KeyPair {
  std::string publicKey;
  std::string secretKey;
};
std::optional<KeyPair> GenerateKeyPair();
// The detached signature of the message (base64), or nothing for a key that is no secret key.
std::optional<std::string> Sign(std::string_view message, std::string_view secretKey);
// Whether the signature is the key's over exactly this message.
bool Verify(std::string_view message, std::string_view signature, std::string_view publicKey);
// Whether the text is a public key (32 bytes in base64).
bool IsPublicKey(std::string_view text);
// The public key of a secret key, or nothing.
std::optional<std::string> PublicKeyOf(std::string_view secretKey);

}  // namespace vantorelle::line
