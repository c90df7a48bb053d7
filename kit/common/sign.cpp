// Message signatures (Ed25519) and the system's random bytes, through libsodium, for both backends.
#include "kit/sign.h"

#include <sodium.h>

#include <cstdio>

namespace {
// sodium_init may be called again and again; it answers 1 once it has already run.
bool LibraryReady() {
  static int state = 0;  // 0 not tried, 1 ready, -1 failed
  if (state == 0) {
    state = sodium_init() >= 0 ? 1 : -1;
    if (state < 0) std::fprintf(stderr, "kelvaro: the signing library did not start\n");
  }
  return state == 1;
}
}  // namespace

int MakeSignKeys(SignKeys& keys) {
  if (!LibraryReady()) return -1;
  return crypto_sign_keypair(keys.Public, keys.Secret) == 0 ? 0 : -1;
}

int SignBytes(const SignKeys& keys, const uint8_t* bytes, int size,
              uint8_t (&signature)[SignatureBytes]) {
  if (!LibraryReady() || bytes == nullptr || size < 0) return -1;
  return crypto_sign_detached(signature, nullptr, bytes, static_cast<unsigned long long>(size),
                              keys.Secret) == 0
             ? 0
             : -1;
}

int SignatureValid(const uint8_t (&publicKey)[SignPublicKeyBytes], const uint8_t* bytes, int size,
                   const uint8_t (&signature)[SignatureBytes]) {
  if (!LibraryReady() || bytes == nullptr || size < 0) return 0;
  return crypto_sign_verify_detached(signature, bytes, static_cast<unsigned long long>(size),
                                     publicKey) == 0
             ? 1
             : 0;
}

int SecureRandomBytes(uint8_t* bytes, int size) {
  if (!LibraryReady() || bytes == nullptr || size < 0) return -1;
  randombytes_buf(bytes, static_cast<size_t>(size));
  return 0;
}
