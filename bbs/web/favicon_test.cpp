#include "bbs/web/favicon.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

uint32_t readLittleEndian(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<uint8_t>(bytes.at(at + static_cast<size_t>(i)));
  }
  return value;
}

constexpr size_t IMAGE_AT = 22;
constexpr size_t PIXELS_AT = IMAGE_AT + 40;
constexpr size_t MASK_AT = PIXELS_AT + 16 * 16 * 4;

// BGRA of the pixel `row` rows from the top: the file stores the bottom row first.
uint32_t pixelAt(const std::string& ico, int row, int column) {
  return readLittleEndian(ico, PIXELS_AT + static_cast<size_t>(((15 - row) * 16 + column) * 4), 4);
}

TEST(FaviconTest, TheFileIsOneSixteenBySixteenIconOf32Bits) {
  const std::string& ico = faviconIco();
  ASSERT_EQ(ico.size(), 22u + 40 + 1024 + 64);
  struct Field {
    size_t at;
    int size;
    uint32_t value;
    const char* what;
  };
  const Field fields[] = {
      {0, 2, 0, "reserved"},
      {2, 2, 1, "type: icon"},
      {4, 2, 1, "images"},
      {6, 1, 16, "width"},
      {7, 1, 16, "height"},
      {8, 1, 0, "palette colours"},
      {10, 2, 1, "planes"},
      {12, 2, 32, "bits a pixel"},
      {14, 4, 40 + 1024 + 64, "image bytes"},
      {18, 4, IMAGE_AT, "image offset"},
      {IMAGE_AT + 0, 4, 40, "header size"},
      {IMAGE_AT + 4, 4, 16, "bitmap width"},
      {IMAGE_AT + 8, 4, 32, "bitmap height: colours and mask"},
      {IMAGE_AT + 12, 2, 1, "bitmap planes"},
      {IMAGE_AT + 14, 2, 32, "bitmap bits"},
      {IMAGE_AT + 16, 4, 0, "no compression"},
      {IMAGE_AT + 20, 4, 1024 + 64, "bitmap bytes"},
  };
  for (const Field& field : fields) {
    EXPECT_EQ(readLittleEndian(ico, field.at, field.size), field.value) << field.what;
  }
}

TEST(FaviconTest, RowsRunBottomUpWithTheCornersTransparentInColourAndMask) {
  const std::string& ico = faviconIco();
  EXPECT_EQ(pixelAt(ico, 0, 0), 0u);                 // top left: rounded off
  EXPECT_EQ(pixelAt(ico, 0, 2), 0xFF0000AAu);        // A=FF R=00 G=00 B=AA: the blue
  EXPECT_EQ(pixelAt(ico, 3, 1), 0xFFFFFF55u);        // the muzzle, yellow
  EXPECT_EQ(pixelAt(ico, 15, 15), 0u);               // bottom right
  EXPECT_EQ(pixelAt(ico, 12, 14), 0xFFFFFF55u);      // the grip's foot
  // The mask's first row is the picture's bottom one: "..bbbbbbbbbbbb.." sets
  // the two bits at each end, high bit first, padded to four bytes.
  EXPECT_EQ(readLittleEndian(ico, MASK_AT, 4), 0x000003C0u);
  // The middle rows are opaque through.
  EXPECT_EQ(readLittleEndian(ico, MASK_AT + 8 * 4, 4), 0u);
}

}  // namespace
