// The SDL backend's image loading: decoding by content, "_a" alpha masks, cells and handles, and
// the check of a picture's size against what the game draws from it.
#include "kit/image.h"

#include <SDL_image.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kit/sdl/backend.h"
#include "kit/sdl/paths.h"

namespace {
// No picture of the game comes near this; anything bigger is damaged or not meant for us.
constexpr long long kMaxFileBytes = 256LL * 1024 * 1024;

struct LoadFailure {
  char Reason[256] = {};
};

// The least size the game draws from a picture file, by its path with slashes.
struct NeededSize {
  std::string Path;
  int Width = 0;
  int Height = 0;
};

std::vector<NeededSize> NeededSizes;

NeededSize* NeededSizeOf(const std::string& path) {
  for (NeededSize& need : NeededSizes)
    if (need.Path == path) return &need;
  return nullptr;
}

void SetReason(LoadFailure& failure, const char* reason) {
  std::snprintf(failure.Reason, sizeof failure.Reason, "%s", reason && reason[0] ? reason : "unknown error");
}

bool ReadWholeFile(const std::string& file, std::vector<unsigned char>& bytes, LoadFailure& failure) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) {
    SetReason(failure, std::strerror(errno));
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    SetReason(failure, "not a regular file");
    return false;
  }
  if (info.st_size == 0) {
    SetReason(failure, "empty file");
    return false;
  }
  if (info.st_size > kMaxFileBytes) {
    SetReason(failure, "file too large for an image");
    return false;
  }
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  if (!stream) {
    SetReason(failure, std::strerror(errno));
    return false;
  }
  bytes.resize(size_t(info.st_size));
  size_t got = std::fread(bytes.data(), 1, bytes.size(), stream);
  std::fclose(stream);
  if (got != bytes.size()) {
    SetReason(failure, "read error");
    return false;
  }
  return true;
}

unsigned BigEndian16(const unsigned char* b) { return unsigned(b[0]) << 8 | b[1]; }
unsigned LittleEndian16(const unsigned char* b) { return unsigned(b[1]) << 8 | b[0]; }
unsigned long BigEndian32(const unsigned char* b) {
  return (unsigned long)b[0] << 24 | (unsigned long)b[1] << 16 | (unsigned long)b[2] << 8 | b[3];
}
long LittleEndian32(const unsigned char* b) {
  return long(int32_t(uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]));
}

// TGA has no signature: its header is trusted only when the colour map and image type are plausible.
bool LooksLikeTga(const unsigned char* b, size_t n) {
  return n >= 18 && b[1] <= 1 &&
         (b[2] == 1 || b[2] == 2 || b[2] == 3 || b[2] == 9 || b[2] == 10 || b[2] == 11);
}

// The size a file's header announces, read before decoding so that a damaged or hostile header
// cannot make the decoder allocate gigabytes. False when the header tells nothing.
bool PeekImageSize(const std::vector<unsigned char>& bytes, long& width, long& height) {
  const unsigned char* b = bytes.data();
  size_t n = bytes.size();
  if (n >= 24 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0) {
    width = long(BigEndian32(b + 16));
    height = long(BigEndian32(b + 20));
    return true;
  }
  if (n >= 10 && std::memcmp(b, "GIF8", 4) == 0) {
    width = long(LittleEndian16(b + 6));
    height = long(LittleEndian16(b + 8));
    return true;
  }
  if (n >= 26 && b[0] == 'B' && b[1] == 'M') {
    if (LittleEndian32(b + 14) == 12) {
      width = long(LittleEndian16(b + 18));
      height = long(LittleEndian16(b + 20));
    } else {
      width = LittleEndian32(b + 18);
      height = LittleEndian32(b + 22);
    }
    width = width < 0 ? -width : width;
    height = height < 0 ? -height : height;
    return true;
  }
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    // JPEG: walk the marker segments to the frame header.
    size_t at = 2;
    while (at + 4 <= n) {
      if (b[at] != 0xFF) return false;
      unsigned marker = b[at + 1];
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      if (marker == 0xD9 || marker == 0xDA) return false;
      unsigned length = BigEndian16(b + at + 2);
      bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC;
      if (frame && at + 9 <= n) {
        height = long(BigEndian16(b + at + 5));
        width = long(BigEndian16(b + at + 7));
        return true;
      }
      at += 2 + length;
    }
    return false;
  }
  if (LooksLikeTga(b, n)) {
    width = long(LittleEndian16(b + 12));
    height = long(LittleEndian16(b + 14));
    return true;
  }
  return false;
}

// The CRC-32 of PNG chunks (reflected polynomial 0xEDB88320), one table step per byte. SDL's own
// CRC works bit by bit, which made the check cost more than a third of decoding an 800 x 800
// picture.
struct Crc32Table {
  uint32_t Entry[256];
};

constexpr Crc32Table MakeCrc32Table() {
  Crc32Table table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    table.Entry[i] = value;
  }
  return table;
}

constexpr Crc32Table Crc32Of = MakeCrc32Table();
static_assert(Crc32Of.Entry[1] == 0x77073096u && Crc32Of.Entry[255] == 0x2D02EF8Du);

uint32_t PngCrc32(const unsigned char* bytes, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = Crc32Of.Entry[(crc ^ bytes[i]) & 0xffu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Walks a PNG's chunks and checks each checksum, so that a truncated or damaged file is refused
// here with its reason, before the decoder (which would also print its own complaint).
bool PngChunksIntact(const std::vector<unsigned char>& bytes, LoadFailure& failure) {
  size_t at = 8;
  while (at + 12 <= bytes.size()) {
    unsigned long length = BigEndian32(bytes.data() + at);
    if (length > bytes.size() - at - 12) break;
    const unsigned char* type = bytes.data() + at + 4;
    uint32_t stored = uint32_t(BigEndian32(type + 4 + length));
    if (PngCrc32(type, 4 + size_t(length)) != stored) {
      SetReason(failure, "damaged PNG (chunk checksum wrong)");
      return false;
    }
    if (std::memcmp(type, "IEND", 4) == 0) return true;
    at += 12 + size_t(length);
  }
  SetReason(failure, "truncated PNG");
  return false;
}

bool TooLarge(long width, long height) { return width > KitMaxImageSide || height > KitMaxImageSide; }

// Decodes one file as the decoder gives it (any pixel format), without any mask. The file's bytes
// are freed on return, before the caller takes long-lived memory for the pixels.
SDL_Surface* DecodeFileAsIs(const std::string& file, LoadFailure& failure) {
  std::vector<unsigned char> bytes;
  if (!ReadWholeFile(file, bytes, failure)) return nullptr;
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0 &&
      !PngChunksIntact(bytes, failure))
    return nullptr;
  long width = 0, height = 0;
  if (PeekImageSize(bytes, width, height) && TooLarge(width, height)) {
    SetReason(failure, "image larger than 8192 pixels a side");
    return nullptr;
  }
  SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
  if (!source) {
    SetReason(failure, SDL_GetError());
    return nullptr;
  }
  // Only the formats the game's pictures come in are decoded. SDL_image would also take many
  // others by content (SVG among them, whose loader leaks on bad input and rasterises whatever
  // size the text declares), which a damaged or foreign file must not reach.
  SDL_Surface* decoded = nullptr;
  if (IMG_isPNG(source) || IMG_isJPG(source) || IMG_isBMP(source)) {
    decoded = IMG_Load_RW(source, 0);
    if (!decoded) SetReason(failure, IMG_GetError());
  } else if (bytes.size() >= 18 &&
             TooLarge(long(LittleEndian16(bytes.data() + 12)), long(LittleEndian16(bytes.data() + 14)))) {
    // Whatever else its header holds, the TGA reader would allocate the size it declares. Only a
    // plausible TGA header is called an image, so that a sound or a text in a picture's place is
    // not reported as a picture too large.
    SetReason(failure, LooksLikeTga(bytes.data(), bytes.size()) ? "image larger than 8192 pixels a side"
                                                                : "not a PNG, JPEG, BMP or TGA image");
  } else {
    SetReason(failure, "not a PNG, JPEG, BMP or TGA image");
    // TGA files carry no signature: they are only read when asked for by name.
    decoded = IMG_LoadTyped_RW(source, 0, "TGA");
  }
  SDL_RWclose(source);
  if (!decoded) return nullptr;
  if (TooLarge(decoded->w, decoded->h) || decoded->w <= 0 || decoded->h <= 0) {
    SetReason(failure, decoded->w <= 0 || decoded->h <= 0 ? "image without pixels"
                                                          : "image larger than 8192 pixels a side");
    SDL_FreeSurface(decoded);
    return nullptr;
  }
  return decoded;
}

// Decodes one file into an ARGB8888 surface, without any mask.
SDL_Surface* DecodeOneFile(const std::string& file, LoadFailure& failure) {
  SDL_Surface* decoded = DecodeFileAsIs(file, failure);
  if (!decoded) return nullptr;
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(decoded);
  if (!converted) SetReason(failure, SDL_GetError());
  return converted;
}

// Writes a decoded surface as ARGB8888 rows of its width into pixels, in one pass where it can.
// A colour key or a palette goes through SDL's surface conversion instead, which turns the key
// into transparency where a plain pixel conversion would keep the key's colour opaque.
bool ConvertIntoStorage(SDL_Surface* decoded, uint32_t* pixels, LoadFailure& failure) {
  const int pitch = decoded->w * int(sizeof(uint32_t));
  if (!SDL_HasColorKey(decoded) && !SDL_ISPIXELFORMAT_INDEXED(decoded->format->format) &&
      SDL_ConvertPixels(decoded->w, decoded->h, decoded->format->format, decoded->pixels,
                        decoded->pitch, SDL_PIXELFORMAT_ARGB8888, pixels, pitch) == 0)
    return true;
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!converted) {
    SetReason(failure, SDL_GetError());
    return false;
  }
  for (int y = 0; y < converted->h; ++y)
    std::memcpy(reinterpret_cast<unsigned char*>(pixels) + size_t(y) * size_t(pitch),
                static_cast<const unsigned char*>(converted->pixels) + y * converted->pitch,
                size_t(pitch));
  SDL_FreeSurface(converted);
  return true;
}

// "dir/name_a.ext" for "dir/name.ext".
std::string MaskFileOf(const std::string& file) {
  size_t slash = file.find_last_of('/');
  size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return file + "_a";
  return file.substr(0, dot) + "_a" + file.substr(dot);
}

bool FileExists(const std::string& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0;
}

// Takes the mask's brightness as the image's alpha; true when it did. A mask that cannot be used
// is reported and left out; the image itself still loads.
// The image is width x height ARGB pixels, stride pixels from one row to the next.
bool ApplyMask(uint32_t* pixels, int width, int height, int stride, const std::string& file,
               bool report) {
  std::string maskFile = MaskFileOf(file);
  if (!FileExists(maskFile)) return false;
  LoadFailure failure;
  SDL_Surface* mask = DecodeOneFile(maskFile, failure);
  if (!mask) {
    if (report) ReportLoadFailure(maskFile.c_str(), failure.Reason);
    return false;
  }
  if (mask->w != width || mask->h != height) {
    if (report) ReportLoadFailure(maskFile.c_str(), "alpha mask not the size of its image");
    SDL_FreeSurface(mask);
    return false;
  }
  for (int y = 0; y < height; ++y) {
    uint32_t* target = pixels + size_t(y) * size_t(stride);
    auto* source = reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(mask->pixels) + y * mask->pitch);
    for (int x = 0; x < width; ++x) {
      uint32_t m = source[x];
      uint32_t brightness = (((m >> 16) & 0xff) * 77 + ((m >> 8) & 0xff) * 150 + (m & 0xff) * 29) >> 8;
      target[x] = (target[x] & 0x00ffffffu) | (brightness << 24);
    }
  }
  SDL_FreeSurface(mask);
  return true;
}

// Whether the file itself says which pixels are see-through: an alpha channel (RGBA or grey with
// alpha, a palette with partial transparency, which the decoder expands to RGBA, a 32-bit TGA or
// BMP) or a colour key (a palette or true-colour PNG with one transparent colour). Such a picture is
// drawn by its alpha even where every pixel is opaque, so its black stays black; only a picture
// without either has its pure black skipped.
bool CarriesAlpha(SDL_Surface* decoded) {
  return decoded->format->Amask != 0 || SDL_HasColorKey(decoded);
}

// Reports, once for the file, a picture smaller than the game draws from it: the size declared by
// SetNeededImageSize for its path, and the cells asked for now (0 x 0 for a whole load).
void CheckNeededSize(const char* path, int width, int height, long long cellsWidth,
                     long long cellsHeight) {
  long long neededWidth = cellsWidth, neededHeight = cellsHeight;
  if (const NeededSize* need = NeededSizeOf(WithSlashes(path))) {
    neededWidth = std::max<long long>(neededWidth, need->Width);
    neededHeight = std::max<long long>(neededHeight, need->Height);
  }
  if (width >= neededWidth && height >= neededHeight) return;
  char problem[200];
  std::snprintf(problem, sizeof problem,
                "picture of %d x %d is smaller than the %lld x %lld the game draws from it", width,
                height, neededWidth, neededHeight);
  ReportFileProblem(path, problem);
}

// Faults in the pages of fresh pixel storage with one call, rather than one trap per page as the
// conversion first writes them: in a virtual machine each trap costs several microseconds, some
// 4 ms for an 800 x 800 picture. Pages already in use are left as they are; where the kernel
// cannot do it, the conversion simply takes the traps.
void PrefaultForWriting(void* block, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  if (page == 0 || page == uintptr_t(-1)) return;
  uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

// Makes the picture's palette and writes each pixel's index into its Indices (sized already), then
// frees its pixels; a palette of at most KitMaxByteIndexedColours colours moves the indices into
// ByteIndices. False, with the pixels kept, for a picture of more than KitMaxPaletteColours
// colours, or of so many that the palette would take what the indices save. The colours are found
// through an open-addressed table twice the largest palette's size.
bool IndexPixels(SdlPicture& picture) {
  constexpr uint32_t kSlotBits = 17;
  constexpr uint32_t kSlots = 1u << kSlotBits;
  static_assert(kSlots >= 2u * KitMaxPaletteColours);
  constexpr int32_t kEmpty = -1;
  std::vector<uint32_t> colourOfSlot(kSlots);
  std::vector<int32_t> indexOfSlot(kSlots, kEmpty);
  std::vector<uint32_t> palette;
  const size_t count = picture.Pixels.size();
  uint32_t previous = 0;
  int32_t previousIndex = kEmpty;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t colour = picture.Pixels[i];
    if (colour != previous || previousIndex == kEmpty) {
      // Knuth's multiplicative hash: the top bits of the product spread neighbouring colours.
      uint32_t slot = (colour * 2654435761u) >> (32 - kSlotBits);
      while (indexOfSlot[slot] != kEmpty && colourOfSlot[slot] != colour)
        slot = (slot + 1) & (kSlots - 1);
      if (indexOfSlot[slot] == kEmpty) {
        if (palette.size() == size_t(KitMaxPaletteColours)) return false;
        colourOfSlot[slot] = colour;
        indexOfSlot[slot] = int32_t(palette.size());
        palette.push_back(colour);
      }
      previous = colour;
      previousIndex = indexOfSlot[slot];
    }
    picture.Indices[i] = uint16_t(previousIndex);
  }
  if (palette.size() * sizeof(uint32_t) + count * sizeof(uint16_t) >= count * sizeof(uint32_t))
    return false;
  palette.shrink_to_fit();
  picture.Palette = std::move(palette);
  PixelStorage().swap(picture.Pixels);
  if (picture.Palette.size() <= size_t(KitMaxByteIndexedColours)) {
    picture.ByteIndices.resize(count);
    for (size_t i = 0; i < count; ++i) picture.ByteIndices[i] = uint8_t(picture.Indices[i]);
    IndexStorage().swap(picture.Indices);
  }
  return true;
}

// Decodes the file and makes its picture; the index into Kit.Pictures, or -1 (reported). A picture
// smaller than the game draws from it (cellsWidth x cellsHeight for a cell load) is reported and
// still made. The decoder's surface is converted straight into the picture's storage, which is
// taken only once the file's bytes are freed, so that a load leaves no large hole between
// long-lived blocks.
int LoadPicture(const char* path, long long cellsWidth, long long cellsHeight) {
  std::string file = ResolveDataPath(path);
  LoadFailure failure;
  SDL_Surface* decoded = DecodeFileAsIs(file, failure);
  if (!decoded) {
    ReportLoadFailure(path, failure.Reason);
    return -1;
  }
  CheckNeededSize(path, decoded->w, decoded->h, cellsWidth, cellsHeight);
  SdlPicture picture;
  picture.HasAlpha = CarriesAlpha(decoded);
  picture.Width = decoded->w;
  picture.Height = decoded->h;
  const size_t count = size_t(decoded->w) * size_t(decoded->h);
  // The indices are taken before the pixels they are made from, so that the pixels, freed once
  // indexed, leave their room at the top of the heap rather than a hole below the indices.
  const bool mayIndex = !picture.HasAlpha && count >= size_t(KitIndexedPictureLeastPixels) &&
                        !FileExists(MaskFileOf(file));
  if (mayIndex) picture.Indices.resize(count);
  picture.Pixels.resize(count);
  PrefaultForWriting(picture.Pixels.data(), picture.Pixels.size() * sizeof(uint32_t));
  bool converted = ConvertIntoStorage(decoded, picture.Pixels.data(), failure);
  SDL_FreeSurface(decoded);
  if (!converted) {
    ReportLoadFailure(path, failure.Reason);
    return -1;
  }
  if (ApplyMask(picture.Pixels.data(), picture.Width, picture.Height, picture.Width, file, true))
    picture.HasAlpha = true;
  if (mayIndex && !IndexPixels(picture)) IndexStorage().swap(picture.Indices);
  Kit.Pictures.push_back(std::move(picture));
  return int(Kit.Pictures.size()) - 1;
}

int AddImage(int picture, SDL_Rect area) {
  Kit.Images.push_back(SdlImage{picture, area});
  return Kit.FirstImageHandle + int(Kit.Images.size()) - 1;
}
}  // namespace

uint32_t PicturePixel(const SdlPicture& picture, int x, int y) {
  const size_t at = size_t(y) * size_t(picture.Width) + size_t(x);
  if (!picture.ByteIndices.empty()) return picture.Palette[picture.ByteIndices[at]];
  return picture.Indices.empty() ? picture.Pixels[at] : picture.Palette[picture.Indices[at]];
}

size_t PictureBytes(const SdlPicture& picture) {
  return picture.Pixels.size() * sizeof(uint32_t) + picture.Indices.size() * sizeof(uint16_t) +
         picture.ByteIndices.size() + picture.Palette.size() * sizeof(uint32_t);
}

SDL_Surface* DecodeImageFile(const char* path, bool report) {
  std::string file = ResolveDataPath(path);
  LoadFailure failure;
  SDL_Surface* surface = DecodeOneFile(file, failure);
  if (!surface) {
    if (report) ReportLoadFailure(path, failure.Reason);
    return nullptr;
  }
  ApplyMask(static_cast<uint32_t*>(surface->pixels), surface->w, surface->h,
            surface->pitch / int(sizeof(uint32_t)), file, report);
  return surface;
}

void ReleaseImages() {
  Kit.FirstImageHandle += int(Kit.Images.size());
  Kit.Images.clear();
  Kit.Pictures.clear();
  NeededSizes.clear();
  ForgetReportedFiles();
}

int SetNeededImageSize(const char* path, int width, int height) {
  if (!Kit.Running || !path || width <= 0 || height <= 0) return -1;
  std::string file = WithSlashes(path);
  if (NeededSize* need = NeededSizeOf(file)) {
    need->Width = std::max(need->Width, width);
    need->Height = std::max(need->Height, height);
  } else {
    NeededSizes.push_back(NeededSize{file, width, height});
  }
  return 0;
}

int LoadImage(const char* path, int) {
  if (!Kit.Running) return -1;
  int picture = LoadPicture(path, 0, 0);
  if (picture < 0) return -1;
  const SdlPicture& loaded = Kit.Pictures[size_t(picture)];
  return AddImage(picture, SDL_Rect{0, 0, loaded.Width, loaded.Height});
}

int LoadImageCells(const char* path, int count, int columns, int rows, int w, int h, int* handles,
                   int) {
  if (!Kit.Running) return -1;
  if (!handles || count <= 0 || columns <= 0 || rows <= 0 || w <= 0 || h <= 0 ||
      (long long)columns * rows < count) {
    ReportLoadFailure(path, "bad cell layout");
    return -1;
  }
  const long long gridWidth = (long long)columns * w, gridHeight = (long long)rows * h;
  int picture = LoadPicture(path, gridWidth, gridHeight);
  if (picture < 0) return -1;
  SdlPicture& loaded = Kit.Pictures[size_t(picture)];
  if (gridWidth > loaded.Width || gridHeight > loaded.Height) {
    // Already reported with both sizes by LoadPicture.
    Kit.Pictures.pop_back();
    return -1;
  }
  for (int i = 0; i < count; ++i)
    handles[i] = AddImage(picture, SDL_Rect{(i % columns) * w, (i / columns) * h, w, h});
  return 0;
}

int GetImageSize(int image, int* width, int* height) {
  if (!Kit.Running || image < Kit.FirstImageHandle) return -1;
  size_t index = size_t(image - Kit.FirstImageHandle);
  if (index >= Kit.Images.size()) return -1;
  if (width) *width = Kit.Images[index].Area.w;
  if (height) *height = Kit.Images[index].Area.h;
  return 0;
}
