// Kit: signatures for messages that pass through a public broker, so that a room's messages can
// be told from ones anybody else wrote (Ed25519), and unguessable random bytes for ids and codes.
#pragma once
#include <cstdint>

inline constexpr int SignPublicKeyBytes = 32;
inline constexpr int SignSecretKeyBytes = 64;
inline constexpr int SignatureBytes = 64;

struct SignKeys {
  uint8_t Public[SignPublicKeyBytes] = {};
  uint8_t Secret[SignSecretKeyBytes] = {};  // never written to a file or printed
};

// A new key pair from the system's random source. Called by the online session once per session.
// Returns 0, or -1 when the library cannot start.
int MakeSignKeys(SignKeys& keys);

// Signs bytes[0..size) into signature. Called by the session before it publishes. Returns 0/-1.
int SignBytes(const SignKeys& keys, const uint8_t* bytes, int size,
              uint8_t (&signature)[SignatureBytes]);

// 1 when signature is publicKey's over bytes[0..size), else 0 (a forgery, damage, no library).
// Called by the session for every signed message it reads.
int SignatureValid(const uint8_t (&publicKey)[SignPublicKeyBytes], const uint8_t* bytes, int size,
                   const uint8_t (&signature)[SignatureBytes]);

// Fills bytes[0..size) from the system's random source (not the match's generator, which must
// stay as the match set it). Called by the session for client ids, room codes and nonces.
// Returns 0, or -1 when the library cannot start.
int SecureRandomBytes(uint8_t* bytes, int size);
