// Encodes the generated sounds through libsndfile and pins the Ogg stream serial number, which the
// Vorbis writer otherwise draws at random, so that every build writes the same bytes.
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tools/asset_catalogue.h"
#include "tools/sound_writers.h"

namespace {

// The serial number every music file carries.
constexpr unsigned KelvaroSerial = 0x4B4C5652u;

// The CRC of an Ogg page: polynomial 0x04C11DB7, highest bit first, starting at 0 with no final
// inversion. The caller must clear the page's own checksum field first.
uint32_t OggChecksum(const unsigned char* data, size_t length) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      table[i] = r;
    }
    ready = true;
  }
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];
  return crc;
}

// Writes mono samples in the given libsndfile format. A negative quality leaves the encoder's
// setting alone. Once opened, the file is closed even after a failed write.
bool WriteWithSndfile(const std::string& path, const std::vector<float>& samples, int format, double quality) {
  SF_INFO info{};
  info.samplerate = AudioRate;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "kelvaro_assets: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  if (quality >= 0) sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  // Written in blocks: the Vorbis encoder works through its input a block at a time anyway.
  const sf_count_t block = 8192;
  bool ok = true;
  for (size_t at = 0; at < samples.size() && ok; at += size_t(block)) {
    // The last block may be shorter: 20000 samples go out as 8192, 8192 and 3616. With one
    // channel, a frame is one sample.
    sf_count_t count = sf_count_t(std::min<size_t>(size_t(block), samples.size() - at));
    ok = sf_writef_float(file, samples.data() + at, count) == count;
  }
  if (!ok) std::fprintf(stderr, "kelvaro_assets: cannot write %s: %s\n", path.c_str(), sf_strerror(file));
  // Closing can still write data, so its result counts too.
  if (sf_close(file) != 0) ok = false;
  return ok;
}

}  // namespace

// Walks the bytes page by page, replacing each serial number and checksum. Returns false for no
// bytes, or at the first place that is not a whole page; pages before it are already changed by
// then.
bool SetOggSerial(std::vector<unsigned char>& bytes, unsigned serial) {
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 27 || bytes[at] != 'O' || bytes[at + 1] != 'g' || bytes[at + 2] != 'g' ||
        bytes[at + 3] != 'S')
      return false;
    size_t segments = bytes[at + 26];
    if (bytes.size() - at < 27 + segments) return false;
    size_t length = 27 + segments;
    // One length byte per segment follows the 27-byte header: segments of 255 and 40 make 27 + 2 +
    // 295 = 324 bytes.
    for (size_t i = 0; i < segments; ++i) length += bytes[at + 27 + i];
    if (bytes.size() - at < length) return false;
    // Both fields are little-endian. The checksum is computed with its own field at zero, so that
    // is cleared first.
    for (int i = 0; i < 4; ++i) {
      bytes[at + 14 + i] = (unsigned char)(serial >> (8 * i));
      bytes[at + 22 + i] = 0;
    }
    uint32_t crc = OggChecksum(&bytes[at], length);
    for (int i = 0; i < 4; ++i) bytes[at + 22 + i] = (unsigned char)(crc >> (8 * i));
    at += length;
  }
  return !bytes.empty();
}

bool WriteWav(const std::string& path, const std::vector<float>& samples) {
  return WriteWithSndfile(path, samples, SF_FORMAT_WAV | SF_FORMAT_PCM_16, -1);
}

bool WriteOggVorbis(const std::string& path, const std::vector<float>& samples) {
  if (!WriteWithSndfile(path, samples, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.3)) return false;
  std::vector<unsigned char> bytes;
  {
    // The inner scope closes the reader before the same path is opened for writing.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!SetOggSerial(bytes, KelvaroSerial)) {
    std::fprintf(stderr, "kelvaro_assets: %s is not a sequence of Ogg pages\n", path.c_str());
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Closing before the test lets a failed flush show in the stream's state.
  out.close();
  if (!out) {
    std::fprintf(stderr, "kelvaro_assets: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}
