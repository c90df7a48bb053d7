// The kit's message signatures and secure random bytes: what is signed verifies, any change to
// the message, the signature or the key is refused, and random draws differ.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kit/sign.h"

namespace {
// Checks the kit's signing calls from outside, each signing test making its own fresh keys, so the
// tests share no state and can run in any order. Message gives the same 300 patterned bytes at
// every call, so what varies between runs is the keys and signatures. Refusals are paired with a
// check that succeeds, so a verifier that refused everything would fail too.
std::vector<uint8_t> Message() {
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
  return bytes;
}

TEST(SignTest, ASignedMessageVerifiesAndAnyFlippedBitIsRefused) {
  SignKeys keys;
  ASSERT_EQ(MakeSignKeys(keys), 0);
  std::vector<uint8_t> message = Message();
  uint8_t signature[SignatureBytes];
  ASSERT_EQ(SignBytes(keys, message.data(), int(message.size()), signature), 0);
  EXPECT_EQ(SignatureValid(keys.Public, message.data(), int(message.size()), signature), 1);

  // Bytes 0, 150 and 299 are tried, so a signature covering just the start or the end would be
  // caught. The second XOR with the same mask puts the byte back, leaving one flipped bit per
  // round.
  for (size_t at : {size_t(0), message.size() / 2, message.size() - 1}) {
    SCOPED_TRACE("message byte " + std::to_string(at));
    message[at] ^= 0x10;
    EXPECT_EQ(SignatureValid(keys.Public, message.data(), int(message.size()), signature), 0);
    message[at] ^= 0x10;
  }
  for (int at : {0, SignatureBytes / 2, SignatureBytes - 1}) {
    SCOPED_TRACE("signature byte " + std::to_string(at));
    signature[at] ^= 0x01;
    EXPECT_EQ(SignatureValid(keys.Public, message.data(), int(message.size()), signature), 0);
    signature[at] ^= 0x01;
  }
  // Cut short by one byte.
  EXPECT_EQ(SignatureValid(keys.Public, message.data(), int(message.size()) - 1, signature), 0);
  // Accepting the restored message and signature shows that the flips were undone and that the
  // refusals above came from the changes alone.
  EXPECT_EQ(SignatureValid(keys.Public, message.data(), int(message.size()), signature), 1);
}

TEST(SignTest, AnotherKeysSignatureIsRefused) {
  SignKeys mine;
  SignKeys theirs;
  ASSERT_EQ(MakeSignKeys(mine), 0);
  ASSERT_EQ(MakeSignKeys(theirs), 0);
  // Were the two public keys equal, the refusal below could not be expected.
  EXPECT_NE(std::memcmp(mine.Public, theirs.Public, SignPublicKeyBytes), 0);
  const std::vector<uint8_t> message = Message();
  uint8_t signature[SignatureBytes];
  ASSERT_EQ(SignBytes(theirs, message.data(), int(message.size()), signature), 0);
  EXPECT_EQ(SignatureValid(mine.Public, message.data(), int(message.size()), signature), 0);
  // The signature is good under its own key, so the refusal above is due to the key and not to a
  // spoilt signature.
  EXPECT_EQ(SignatureValid(theirs.Public, message.data(), int(message.size()), signature), 1);
}

TEST(SignTest, AnEmptyMessageSignsAndBadArgumentsAreRefused) {
  SignKeys keys;
  ASSERT_EQ(MakeSignKeys(keys), 0);
  const uint8_t none[1] = {};
  uint8_t signature[SignatureBytes];
  ASSERT_EQ(SignBytes(keys, none, 0, signature), 0);
  EXPECT_EQ(SignatureValid(keys.Public, none, 0, signature), 1);
  // Signing reports bad arguments as -1, but the check has no error code of its own: it answers 0,
  // the same as for a wrong signature.
  EXPECT_EQ(SignBytes(keys, nullptr, 4, signature), -1);
  EXPECT_EQ(SignBytes(keys, none, -1, signature), -1);
  EXPECT_EQ(SignatureValid(keys.Public, nullptr, 4, signature), 0);
  EXPECT_EQ(SignatureValid(keys.Public, none, -1, signature), 0);
}

TEST(SignTest, RandomBytesDifferFromDrawToDraw) {
  uint8_t first[32] = {};
  uint8_t second[32] = {};
  ASSERT_EQ(SecureRandomBytes(first, sizeof first), 0);
  ASSERT_EQ(SecureRandomBytes(second, sizeof second), 0);
  // Two independent 32-byte draws agree with a chance of 1 in 2^256, so equal ones mean a broken
  // source.
  EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
  // Catches a first draw that reported success but left its zeroed buffer untouched, which the
  // comparison with the second draw could miss.
  const uint8_t zero[32] = {};
  EXPECT_NE(std::memcmp(first, zero, sizeof first), 0);
  EXPECT_EQ(SecureRandomBytes(first, 0), 0);
  EXPECT_EQ(SecureRandomBytes(nullptr, 4), -1);
  EXPECT_EQ(SecureRandomBytes(first, -1), -1);
}
}  // namespace
