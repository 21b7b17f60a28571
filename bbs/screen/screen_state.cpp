/*
 * Wraps a libvterm terminal: bytes go in through feed(), and cells, cursor and pen are read back
 * in this code's own types. A Utf8Stream in front of the emulator holds back incomplete
 * characters. redraw() turns the state into escape sequences again, using only the cells that
 * differ from a cleared screen, then restores pen, cursor position and visibility so that later
 * output continues as on the original. The Emulator struct keeps libvterm's types out of the
 * header.
 */
#include "bbs/screen/screen_state.h"

#include <vterm.h>

#include <algorithm>

#include "bbs/screen/utf8_stream.h"
#include "common/utf8.h"

namespace {

// Both the constructor and resize() go through these limits, so 65535 rows become 200 and -3
// becomes 1.
int heldRows(int rows) { return std::clamp(rows, 1, ScreenState::kMaxRows); }
int heldColumns(int columns) { return std::clamp(columns, 1, ScreenState::kMaxColumns); }

// The default test comes first because libvterm marks defaults with a flag on top of the indexed
// or RGB type. Fields the kind does not use stay 0, so that operator== compares only what matters.
ScreenColour colourOf(const VTermColor& colour, bool foreground) {
  ScreenColour made;
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return made;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    made.kind = ScreenColour::Kind::Indexed;
    made.index = colour.indexed.idx;
  } else {
    made.kind = ScreenColour::Kind::Rgb;
    made.red = colour.rgb.red;
    made.green = colour.rgb.green;
    made.blue = colour.rgb.blue;
  }
  return made;
}

// The SGR parameters that set one colour: 30 to 37 and 90 to 97 for the
// sixteen (40 and 100 for a background), 38;5 and 38;2 for the rest.
std::string colourParameters(const ScreenColour& colour, bool foreground) {
  int base = foreground ? 30 : 40;
  switch (colour.kind) {
    case ScreenColour::Kind::Default:
      return std::to_string(base + 9);
    case ScreenColour::Kind::Indexed:
      if (colour.index < 8) return std::to_string(base + colour.index);
      // The bright eight sit 60 above the normal ones: index 11 as a foreground is 30 + 60 + 3 =
      // 93, index 12 as a background 40 + 60 + 4 = 104.
      if (colour.index < 16) return std::to_string(base + 60 + colour.index - 8);
      return std::to_string(base + 8) + ";5;" + std::to_string(colour.index);
    case ScreenColour::Kind::Rgb:
      return std::to_string(base + 8) + ";2;" + std::to_string(colour.red) + ';' +
             std::to_string(colour.green) + ';' + std::to_string(colour.blue);
  }
  return {};
}

// One SGR sequence that sets the whole pen, from a reset.
std::string penSequence(const ScreenCell& pen) {
  // The leading 0 clears the former pen, so attributes that are off and default colours need no
  // code. Bold with foreground 3 gives "0;1;33".
  std::string parameters = "0";
  auto add = [&](bool on, const char* code) {
    if (on) parameters += std::string(";") + code;
  };
  add(pen.bold, "1");
  add(pen.italic, "3");
  add(pen.underline, "4");
  add(pen.blink, "5");
  add(pen.reverse, "7");
  add(pen.strike, "9");
  if (pen.foreground.kind != ScreenColour::Kind::Default) {
    parameters += ';' + colourParameters(pen.foreground, true);
  }
  if (pen.background.kind != ScreenColour::Kind::Default) {
    parameters += ';' + colourParameters(pen.background, false);
  }
  return "\x1b[" + parameters + 'm';
}

// Text and width are left out: two different letters in the same style need no new sequence
// between them.
bool samePen(const ScreenCell& a, const ScreenCell& b) {
  return a.foreground == b.foreground && a.background == b.background && a.bold == b.bold &&
         a.underline == b.underline && a.italic == b.italic && a.blink == b.blink &&
         a.reverse == b.reverse && a.strike == b.strike;
}

constexpr uint32_t kRightHalf = 0xFFFFFFFF;  // libvterm's mark for a wide character's second cell

}  // namespace

// Screen and state belong to the terminal and go with it in vterm_free(), so they are not freed on
// their own.
struct ScreenState::Emulator {
  VTerm* terminal = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  bool cursorVisible = true;
  Utf8Stream input;  // holds the start of a character the next feed finishes

  // Called by libvterm when a terminal property changes. Visibility is noted here for cursor() to
  // report; the other properties are accepted and ignored.
  static int setProperty(VTermProp property, VTermValue* value, void* user) {
    if (property == VTERM_PROP_CURSORVISIBLE) {
      static_cast<Emulator*>(user)->cursorVisible = value->boolean != 0;
    }
    return 1;
  }
  static void discardReply(const char*, size_t, void*) {}

  // The style the next character will get. It is read from the parser's state, as the cell under
  // the cursor may have been written in another style.
  ScreenCell pen() const {
    ScreenCell pen;
    VTermValue value;
    auto flag = [&](VTermAttr attribute) {
      vterm_state_get_penattr(state, attribute, &value);
      return value.boolean != 0;
    };
    pen.bold = flag(VTERM_ATTR_BOLD);
    pen.italic = flag(VTERM_ATTR_ITALIC);
    pen.blink = flag(VTERM_ATTR_BLINK);
    pen.reverse = flag(VTERM_ATTR_REVERSE);
    pen.strike = flag(VTERM_ATTR_STRIKE);
    vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value);
    // Underline is a number in libvterm, not a flag; any kind of underline counts as on.
    pen.underline = value.number != 0;
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
    pen.foreground = colourOf(value.color, true);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
    pen.background = colourOf(value.color, false);
    return pen;
  }
};

namespace {

const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, &ScreenState::Emulator::setProperty, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

ScreenState::ScreenState(int rows, int columns) : emulator_(std::make_unique<Emulator>()) {
  Emulator& e = *emulator_;
  e.terminal = vterm_new(heldRows(rows), heldColumns(columns));
  vterm_set_utf8(e.terminal, 1);
  vterm_output_set_callback(e.terminal, &Emulator::discardReply, nullptr);
  e.screen = vterm_obtain_screen(e.terminal);
  e.state = vterm_obtain_state(e.terminal);
  // The Emulator is on the heap, so the address given here stays valid for the terminal's life.
  vterm_screen_set_callbacks(e.screen, &kScreenCallbacks, &e);
  // libvterm wants a reset before the screen is used; the 1 asks for a hard one, which also clears
  // the cells.
  vterm_screen_reset(e.screen, 1);
}

ScreenState::~ScreenState() { vterm_free(emulator_->terminal); }

// libvterm takes each write as whole characters: a UTF-8 sequence cut at
// the end of one send waits for the next to bring the rest.
void ScreenState::feed(std::string_view utf8) {
  std::string whole = emulator_->input.take(utf8);
  if (!whole.empty()) vterm_input_write(emulator_->terminal, whole.data(), whole.size());
}

void ScreenState::feedCp437(std::string_view cp437) { feed(cp437AsUtf8(cp437)); }

void ScreenState::resize(int rows, int columns) {
  vterm_set_size(emulator_->terminal, heldRows(rows), heldColumns(columns));
}

int ScreenState::rows() const {
  int rows = 0, columns = 0;
  vterm_get_size(emulator_->terminal, &rows, &columns);
  return rows;
}

int ScreenState::columns() const {
  int rows = 0, columns = 0;
  vterm_get_size(emulator_->terminal, &rows, &columns);
  return columns;
}

ScreenCell ScreenState::cell(int row, int column) const {
  ScreenCell made;
  if (row < 0 || column < 0 || row >= rows() || column >= columns()) return made;
  VTermScreenCell cell{};
  vterm_screen_get_cell(emulator_->screen, VTermPos{row, column}, &cell);
  // A wide character's right half has no text and width 0, which lets rowText() and redraw() pass
  // over it. A cell never written has 0 here and keeps the default " ", so it equals a written
  // space in the same style.
  if (cell.chars[0] == kRightHalf) {
    made.text.clear();
    made.width = 0;
  } else if (cell.chars[0] != 0) {
    made.text.clear();
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      appendUtf8(made.text, cell.chars[i]);
    }
    made.width = cell.width;
  }
  // Style is copied for empty cells too, so a blank with a coloured background differs from a
  // default cell and redraw() paints it.
  made.bold = cell.attrs.bold;
  made.underline = cell.attrs.underline != 0;
  made.italic = cell.attrs.italic;
  made.blink = cell.attrs.blink;
  made.reverse = cell.attrs.reverse;
  made.strike = cell.attrs.strike;
  made.foreground = colourOf(cell.fg, true);
  made.background = colourOf(cell.bg, false);
  return made;
}

ScreenCursor ScreenState::cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(emulator_->state, &position);
  return {position.row, position.col, emulator_->cursorVisible};
}

std::string ScreenState::rowText(int row) const {
  std::string text;
  // The length up to the last character that is not a blank: "A  B" followed by spaces keeps 4
  // bytes. A row outside the screen gives only blanks, so the result is empty.
  size_t kept = 0;
  for (int column = 0; column < columns(); ++column) {
    ScreenCell here = cell(row, column);
    text += here.text;
    if (here.text != " " && !here.text.empty()) kept = text.size();
  }
  text.resize(kept);
  return text;
}

std::string ScreenState::redraw() const {
  // The attributes are reset before the clear, since an erase fills with the current background
  // colour.
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  const ScreenCell blank;
  ScreenCell pen;  // the terminal's, after the reset
  int height = rows();
  int width = columns();
  for (int row = 0; row < height; ++row) {
    // Finds the end of the row's content. Default blanks beyond it are already there from the
    // clear.
    int end = width;
    while (end > 0 && cell(row, end - 1) == blank) --end;
    if (end == 0) continue;
    // Each row is addressed outright, so a row that fills the last column cannot wrap into the
    // next one.
    out += "\x1b[" + std::to_string(row + 1) + ";1H";
    for (int column = 0; column < end; ++column) {
      ScreenCell here = cell(row, column);
      // The terminal moved two columns when it drew the left half.
      if (here.width == 0) continue;
      if (!samePen(here, pen)) {
        out += penSequence(here);
        pen = here;
      }
      out += here.text;
    }
  }
  ScreenCursor at = cursor();
  // The last cell drawn says nothing about the caller's current pen, so that is set anew. The
  // cursor follows, counted from 1: row 23, column 13 becomes "24;14H".
  out += penSequence(emulator_->pen());
  out += "\x1b[" + std::to_string(at.row + 1) + ';' + std::to_string(at.column + 1) + 'H';
  out += at.visible ? "\x1b[?25h" : "\x1b[?25l";
  return out;
}
