/*
 * Hashes, signs and verifies with libsodium, which is loaded at run time instead of being linked.
 * Sodium() fills one table of function pointers on first use, and the functions below call the
 * library through it. Keys and signatures cross this interface as base64 and are decoded to fixed
 * lengths before the library sees them. Without the library the functions answer with empty,
 * nothing or false.
 */
#include <sodium.h>

#include <vector>

#include "line/crypto.h"
#include "platform/loaded_library.h"
#include "platform/system.h"

namespace vantorelle::line {
namespace {

// The functions of libsodium used here, looked up in libsodium.so.23 (on Windows
// libsodium-23.dll beside the program) when first needed: a
// command that signs and checks nothing loads no cryptography.
#define VANTORELLE_SODIUM_FUNCTIONS(X) \
  X(crypto_hash_sha256)                \
  X(crypto_sign_detached)              \
  X(crypto_sign_ed25519_sk_to_pk)      \
  X(crypto_sign_keypair)               \
  X(crypto_sign_verify_detached)       \
  X(sodium_base642bin)                 \
  X(sodium_base64_encoded_len)         \
  X(sodium_bin2base64)                 \
  X(sodium_bin2hex)                    \
  X(sodium_init)                       \
  X(sodium_memzero)

// One pointer per listed name, typed from sodium.h by decltype, which names the function without
// needing it at link time. A new call into the library starts with a new entry in the list.
struct SodiumFunctions {
#define VANTORELLE_SODIUM_MEMBER(name) decltype(&::name) name = nullptr;
  VANTORELLE_SODIUM_FUNCTIONS(VANTORELLE_SODIUM_MEMBER)
#undef VANTORELLE_SODIUM_MEMBER
};

// The table, filled and the library initialised at the first call; null when libsodium cannot
// be loaded or initialised.
const SodiumFunctions* Sodium() {
  // The static runs the lambda once, even with several threads, and keeps its answer: a failed
  // load is not tried again in this process. One missing symbol fails the whole table, so no
  // caller meets a null pointer in it.
  static const SodiumFunctions* loaded = []() -> const SodiumFunctions* {
    static SodiumFunctions f;
    const auto library = platform::OnWindows
                             ? platform::OpenLibrary({"libsodium-23.dll"})
                             : platform::OpenLibrary({"libsodium.so.23", "libsodium.so"});
    if (!library) return nullptr;
#define VANTORELLE_SODIUM_LOOK_UP(name)                                        \
  if (const auto symbol = platform::LibrarySymbol(*library, #name); !symbol) { \
    return nullptr;                                                            \
  } else {                                                                     \
    f.name = reinterpret_cast<decltype(f.name)>(*symbol);                      \
  }
    VANTORELLE_SODIUM_FUNCTIONS(VANTORELLE_SODIUM_LOOK_UP)
#undef VANTORELLE_SODIUM_LOOK_UP
    return f.sodium_init() >= 0 ? &f : nullptr;
  }();
  return loaded;
}

// Asked first by the public functions, because ToBase64 and FromBase64 use the table without
// testing it for null.
bool Ready() {
  return Sodium() != nullptr;
}

std::string ToBase64(const unsigned char* bytes, std::size_t n) {
  // The encoded length counts the closing NUL, which the resize below cuts off: 32 bytes need 45
  // characters here and leave 44.
  std::string text(Sodium()->sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  Sodium()->sodium_bin2base64(text.data(), text.size(), bytes, n, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  return text;
}

// Exactly n bytes of base64, or nothing.
std::optional<std::vector<unsigned char>> FromBase64(std::string_view text, std::size_t n) {
  std::vector<unsigned char> bytes(n + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, so a space or line break ends the decoding early. With an end
  // pointer given, the library reports that as success, hence the test that end reached the end of
  // the text.
  if (Sodium()->sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr,
                                  &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != n)
    return std::nullopt;
  bytes.resize(n);
  return bytes;
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

bool CryptoAvailable() {
  return Ready();
}

std::string Sha256Hex(std::string_view bytes) {
  if (!Ready()) return {};
  unsigned char hash[crypto_hash_sha256_BYTES];
  Sodium()->crypto_hash_sha256(hash, Bytes(bytes), bytes.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  Sodium()->sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

std::optional<KeyPair> GenerateKeyPair() {
  if (!Ready()) return std::nullopt;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  Sodium()->crypto_sign_keypair(pk, sk);
  KeyPair pair{ToBase64(pk, sizeof pk), ToBase64(sk, sizeof sk)};
  // The raw secret key is wiped once encoded; sodium_memzero is not optimised away as a plain
  // memset could be.
  Sodium()->sodium_memzero(sk, sizeof sk);
  return pair;
}

std::optional<std::string> Sign(std::string_view message, std::string_view secretKey) {
  if (!Ready()) return std::nullopt;
  auto sk = FromBase64(secretKey, crypto_sign_SECRETKEYBYTES);
  if (!sk) return std::nullopt;
  unsigned char sig[crypto_sign_BYTES];
  // The null skips the signature's length, which is fixed for Ed25519.
  Sodium()->crypto_sign_detached(sig, nullptr, Bytes(message), message.size(), sk->data());
  Sodium()->sodium_memzero(sk->data(), sk->size());
  return ToBase64(sig, sizeof sig);
}

bool Verify(std::string_view message, std::string_view signature, std::string_view publicKey) {
  if (!Ready()) return false;
  const auto sig = FromBase64(signature, crypto_sign_BYTES);
  const auto pk = FromBase64(publicKey, crypto_sign_PUBLICKEYBYTES);
  // Both texts must decode before the library is called; a malformed key or signature simply
  // counts as not verified.
  return sig && pk &&
         Sodium()->crypto_sign_verify_detached(sig->data(), Bytes(message), message.size(),
                                               pk->data()) == 0;
}

bool IsPublicKey(std::string_view text) {
  return Ready() && FromBase64(text, crypto_sign_PUBLICKEYBYTES).has_value();
}

std::optional<std::string> PublicKeyOf(std::string_view secretKey) {
  if (!Ready()) return std::nullopt;
  auto sk = FromBase64(secretKey, crypto_sign_SECRETKEYBYTES);
  if (!sk) return std::nullopt;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  // A libsodium Ed25519 secret key carries its public key in its second half, so this only copies
  // it out.
  Sodium()->crypto_sign_ed25519_sk_to_pk(pk, sk->data());
  Sodium()->sodium_memzero(sk->data(), sk->size());
  return ToBase64(pk, sizeof pk);
}

}  // namespace vantorelle::line
