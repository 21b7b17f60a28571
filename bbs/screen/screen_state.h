// What a caller's terminal shows right now, kept by a terminal emulator
// (libvterm) that is fed the bytes the caller was sent: the sysop's live
// view of a call, the browser's console and a resumed web call all redraw
// a screen from it.
//  - feed() takes UTF-8 (what a recording holds), feedCp437() code page 437
//    (what the host writes): 0x00 to 0x1F and 0x7F stay controls there.
//  - Replies the emulator would send (to a status query, say) go nowhere:
//    the view is read-only.
//  - A size is held between 1 and kMaxRows by 1 and kMaxColumns, whatever
//    a caller's window claims.
//
// Ownership: one ScreenState per view, used from one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct ScreenColour {
  enum class Kind : uint8_t { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  uint8_t index = 0;                     // Indexed: 0 to 255
  uint8_t red = 0, green = 0, blue = 0;  // Rgb
  bool operator==(const ScreenColour&) const = default;
};

struct ScreenCell {
  std::string text = " ";  // the character in UTF-8, combining marks with it
  int width = 1;           // 2 for a wide character; its right half is not a cell of its own
  ScreenColour foreground, background;
  bool bold = false, underline = false, italic = false, blink = false, reverse = false,
       strike = false;
  bool operator==(const ScreenCell&) const = default;
};

struct ScreenCursor {
  int row = 0, column = 0;  // from 0
  bool visible = true;
};

class ScreenState {
 public:
  static constexpr int kMaxRows = 200;
  static constexpr int kMaxColumns = 400;

  explicit ScreenState(int rows = 25, int columns = 80);
  ~ScreenState();
  ScreenState(const ScreenState&) = delete;
  ScreenState& operator=(const ScreenState&) = delete;

  void feed(std::string_view utf8);
  void feedCp437(std::string_view cp437);
  // A window change: what is on the screen stays where it fits.
  void resize(int rows, int columns);

  int rows() const;
  int columns() const;
  ScreenCell cell(int row, int column) const;  // from 0; a blank cell outside the screen
  ScreenCursor cursor() const;
  // The row's characters, without the blanks at its end.
  std::string rowText(int row) const;

  // ANSI bytes (UTF-8) that draw this screen on a terminal of its size,
  // from any state that terminal was in: attributes reset, screen cleared,
  // every row with its colours and attributes, the cursor put back.
  std::string redraw() const;

  struct Emulator;

 private:
  std::unique_ptr<Emulator> emulator_;
};
