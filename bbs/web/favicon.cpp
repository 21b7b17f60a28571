#include "bbs/web/favicon.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace {

constexpr int SIDE = 16;

// Top row first, the muzzle to the left. '.' is transparent, 'b' the
// blue, 'y' the yellow.
constexpr std::array<std::string_view, SIDE> PICTURE = {
    "..bbbbbbbbbbbb..",
    ".bbbbbbbbbbbbbb.",
    "bbbbbbbbbbbbbbbb",
    "byyyyyyyyyyyyybb",
    "byyyyyyyyyyyyybb",
    "bbbbbbyyyyyyyybb",
    "bbbbbbybbyyyyybb",
    "bbbbbbbyyyyyybbb",
    "bbbbbbbbbyyyyybb",
    "bbbbbbbbbyyyyybb",
    "bbbbbbbbbbyyyyyb",
    "bbbbbbbbbbyyyyyb",
    "bbbbbbbbbbyyyyyb",
    "bbbbbbbbbbbbbbbb",
    ".bbbbbbbbbbbbbb.",
    "..bbbbbbbbbbbb..",
};

struct Pixel {
  uint8_t blue, green, red, alpha;
};

Pixel pixelOf(char c) {
  switch (c) {
    case 'b': return {0xAA, 0x00, 0x00, 0xFF};  // VGA blue, #0000AA
    case 'y': return {0x55, 0xFF, 0xFF, 0xFF};  // VGA yellow, #FFFF55
    default: return {0, 0, 0, 0};
  }
}

void putU16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void putU32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

constexpr uint32_t DIRECTORY_BYTES = 6 + 16;  // ICONDIR and its one entry
constexpr uint32_t HEADER_BYTES = 40;         // BITMAPINFOHEADER
constexpr uint32_t COLOUR_BYTES = SIDE * SIDE * 4;
constexpr uint32_t MASK_ROW_BYTES = 4;        // 16 bits, padded to 32
constexpr uint32_t MASK_BYTES = SIDE * MASK_ROW_BYTES;
constexpr uint32_t IMAGE_BYTES = HEADER_BYTES + COLOUR_BYTES + MASK_BYTES;

std::string drawn() {
  std::string out;
  out.reserve(DIRECTORY_BYTES + IMAGE_BYTES);
  putU16(out, 0);  // reserved
  putU16(out, 1);  // an icon, not a cursor
  putU16(out, 1);  // one image
  out.push_back(static_cast<char>(SIDE));  // width
  out.push_back(static_cast<char>(SIDE));  // height
  out.push_back(0);                        // no palette
  out.push_back(0);                        // reserved
  putU16(out, 1);                          // planes
  putU16(out, 32);                         // bits a pixel
  putU32(out, IMAGE_BYTES);
  putU32(out, DIRECTORY_BYTES);            // where the image starts

  putU32(out, HEADER_BYTES);
  putU32(out, SIDE);
  putU32(out, 2 * SIDE);  // the colours and the mask, stacked
  putU16(out, 1);
  putU16(out, 32);
  putU32(out, 0);  // uncompressed
  putU32(out, COLOUR_BYTES + MASK_BYTES);
  for (int unused = 0; unused < 4; ++unused) putU32(out, 0);  // resolution, palette

  for (int row = SIDE - 1; row >= 0; --row) {
    for (char c : PICTURE[static_cast<size_t>(row)]) {
      Pixel pixel = pixelOf(c);
      out.push_back(static_cast<char>(pixel.blue));
      out.push_back(static_cast<char>(pixel.green));
      out.push_back(static_cast<char>(pixel.red));
      out.push_back(static_cast<char>(pixel.alpha));
    }
  }
  // A set bit is transparent, for readers that ignore the alpha.
  for (int row = SIDE - 1; row >= 0; --row) {
    uint32_t bits = 0;
    std::string_view line = PICTURE[static_cast<size_t>(row)];
    for (int column = 0; column < SIDE; ++column) {
      if (pixelOf(line[static_cast<size_t>(column)]).alpha == 0) bits |= 0x8000u >> column;
    }
    out.push_back(static_cast<char>(bits >> 8));
    out.push_back(static_cast<char>(bits & 0xFF));
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

}  // namespace

const std::string& faviconIco() {
  static const std::string ico = drawn();
  return ico;
}
