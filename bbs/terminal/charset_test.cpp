/*
 * Checks the conversions in both directions: known characters, all 256 bytes there and back,
 * characters without a code page form, malformed input and sequences cut between reads. Cases that
 * depend on held bytes use one converter for several calls, so the order of those calls matters.
 */
#include "bbs/terminal/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct BlockCase {
  const char* cp437;
  const char* utf8;
};

// The shop's frames and shades, and a letter of a typed name.
const BlockCase kBlocks[] = {
    {"\xDB", "\u2588"},  // full block
    {"\xB0", "\u2591"},  // light shade
    {"\xB1", "\u2592"},  // medium shade
    {"\xB2", "\u2593"},  // dark shade
    {"\xDC", "\u2584"},  // lower half block
    {"\xDF", "\u2580"},  // upper half block
    {"\x82", "\u00E9"},  // e acute
};

TEST(Charset, BlockCharactersGoOutAsUtf8AndComeBack) {
  for (const BlockCase& block : kBlocks) {
    CharsetConverter converter(Charset::Utf8);
    EXPECT_EQ(converter.toCaller(block.cp437), block.utf8) << block.utf8;
    EXPECT_EQ(converter.fromCaller(block.utf8), block.cp437) << block.utf8;
  }
}

TEST(Charset, EveryCodePageByteHasAUtf8FormThatComesBackTheSame) {
  std::string all;
  // Byte 0 is among them, so the text is built by appending to a std::string; a C string would end
  // there.
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  CharsetConverter converter(Charset::Utf8);
  std::string utf8 = converter.toCaller(all);
  // ASCII, control bytes and ESC stay themselves, so ANSI sequences pass.
  EXPECT_EQ(utf8.substr(0, 128), all.substr(0, 128));
  EXPECT_EQ(converter.toCaller("\x1B[1;33m\r\n"), "\x1B[1;33m\r\n");
  EXPECT_EQ(converter.fromCaller(utf8), all);
}

TEST(Charset, OneConversionOfARunKeepsWhatTheBufferHeldAndIsTheBytesFormsInTurn) {
  std::string text = "\x1b[1;33mJos\x82 \xDB\xDB\xB0 ";
  for (int byte = 255; byte >= 0; --byte) text += static_cast<char>(byte);
  for (Charset charset : {Charset::Utf8, Charset::Cp437}) {
    CharsetConverter converter(charset);
    // The text already in the buffer shows that the conversion starts writing after it and that
    // the final cut counts it in.
    std::string expected = "kept";
    // One byte at a time no run is longer than one, so this is the plain answer that the run
    // copying must match.
    for (char c : text) expected += converter.toCaller(std::string(1, c));
    std::string out = "kept";
    converter.appendToCaller(text, out);
    EXPECT_EQ(out, expected) << charsetName(charset);
    EXPECT_EQ(converter.converts(), charset == Charset::Utf8);
  }
}

TEST(Charset, NameTypedInUtf8BecomesCodePage437) {
  CharsetConverter converter(Charset::Utf8);
  // The literals are split before "a" because a hex escape takes every hex digit that follows:
  // "\xB1a" would be one escape.
  EXPECT_EQ(converter.fromCaller("Jos\xC3\xA9 Pe\xC3\xB1" "a\r"), "Jos\x82 Pe\xA4" "a\r");
}

// The count of "?" follows characters, not bytes: the three without a form take three, three and
// four bytes.
TEST(Charset, CharacterWithoutCodePageFormBecomesQuestionMark) {
  CharsetConverter converter(Charset::Utf8);
  // The euro sign, a CJK letter and an emoji: one "?" each.
  EXPECT_EQ(converter.fromCaller("a\u20ACb\u6F22c\U0001F600d"), "a?b?c?d");
}

TEST(Charset, MalformedBytesBecomeQuestionMarks) {
  CharsetConverter converter(Charset::Utf8);
  // \xFF never occurs in UTF-8, and \x80 can only continue a sequence, which none has started
  // here.
  EXPECT_EQ(converter.fromCaller("a\xFF" "b\x80" "c"), "a?b?c");
  // A sequence cut off by a byte that cannot continue it.
  EXPECT_EQ(converter.fromCaller("\xC3" "d"), "?d");
}

TEST(Charset, SequenceSplitAcrossPacketsIsKeptUntilItIsWhole) {
  CharsetConverter converter(Charset::Utf8);
  EXPECT_EQ(converter.fromCaller("Jos\xC3"), "Jos");
  // \xC3 held from the call before and \xA9 make U+00E9, byte \x82.
  EXPECT_EQ(converter.fromCaller("\xA9"), "\x82");
  // The full block's three bytes, one packet each.
  EXPECT_EQ(converter.fromCaller("\xE2"), "");
  EXPECT_EQ(converter.fromCaller("\x96"), "");
  EXPECT_EQ(converter.fromCaller("\x88!"), "\xDB!");
  // An emoji split in two: still one "?".
  EXPECT_EQ(converter.fromCaller("\xF0\x9F"), "");
  EXPECT_EQ(converter.fromCaller("\x98\x80x"), "?x");
}

TEST(Charset, EachConverterKeepsItsOwnUnfinishedSequence) {
  CharsetConverter first(Charset::Utf8);
  CharsetConverter second(Charset::Utf8);
  EXPECT_EQ(first.fromCaller("\xC3"), "");
  EXPECT_EQ(second.fromCaller("b"), "b");
  // \xC3 still waits in `first`, whatever `second` was given: with \xB1 it makes U+00F1, byte
  // \xA4.
  EXPECT_EQ(first.fromCaller("\xB1"), "\xA4");
}

TEST(Charset, Cp437PassesEveryByteAsItIs) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  CharsetConverter converter(Charset::Cp437);
  EXPECT_EQ(converter.toCaller(all), all);
  EXPECT_EQ(converter.fromCaller(all), all);
  // A byte that would start a UTF-8 sequence is passed on at once, not held.
  EXPECT_EQ(converter.fromCaller("\xC3"), "\xC3");
}

TEST(Charset, NamesForTheSysopsScreenSendNoControls) {
  // ESC, DEL, tab and line feed give one "?" each; "[2J" stays, as plain text.
  EXPECT_EQ(cp437ForSysopScreen("Jos\x82\x1b[2J\x7f\t\n"), "Jos\u00e9?[2J???");
  EXPECT_EQ(cp437ForSysopScreen(""), "");
}

TEST(Charset, Names) {
  EXPECT_EQ(charsetNamed("cp437"), Charset::Cp437);
  EXPECT_EQ(charsetNamed("utf8"), Charset::Utf8);
  EXPECT_EQ(charsetNamed("UTF-8"), std::nullopt);
  EXPECT_EQ(charsetNamed(""), std::nullopt);
}

TEST(Charset, EachTypedCharacterSaysWhetherCodePage437HoldsIt) {
  CharsetConverter converter(Charset::Utf8);
  std::vector<TypedCharacter> typed;
  converter.fromCaller("\xC3\xA9\xC5\x81\xFF" "a",
                       [&typed](const TypedCharacter& character) { typed.push_back(character); });
  ASSERT_EQ(typed.size(), 4u);
  EXPECT_EQ(typed[0].cp437, '\x82');
  EXPECT_EQ(typed[0].utf8, "\xC3\xA9");
  EXPECT_TRUE(typed[0].exact);
  EXPECT_EQ(typed[1].cp437, '?');  // L with stroke
  EXPECT_EQ(typed[1].utf8, "\xC5\x81");
  EXPECT_FALSE(typed[1].exact);
  EXPECT_EQ(typed[2].utf8, "\xFF");
  EXPECT_FALSE(typed[2].exact);
  EXPECT_TRUE(typed[3].exact);
}

// Each bad byte gives its own "?", since one byte is dropped at a time: two, three and four here,
// with "|" showing that the next character is read normally.
TEST(Charset, OverlongFormsAndSurrogatesAreMalformed) {
  CharsetConverter converter(Charset::Utf8);
  // "/" as two bytes, a surrogate half, and a code point past U+10FFFF.
  EXPECT_EQ(converter.fromCaller("\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|"),
            "??|???|????|");
}

TEST(Charset, ExactConversionRefusesEveryLoss) {
  EXPECT_EQ(utf8ToCp437Exactly("Jos\xC3\xA9 \xE2\x96\x88"), "Jos\x82 \xDB");
  EXPECT_EQ(utf8ToCp437Exactly("\xC5\x81ukasz"), std::nullopt);
  // Here no character was inexact; it is the leftover \xC3 that makes unfinished() true and
  // refuses the text.
  EXPECT_EQ(utf8ToCp437Exactly("Jos\xC3"), std::nullopt);  // cut short
  EXPECT_EQ(utf8ToCp437Exactly("\x82"), std::nullopt);     // not UTF-8
  EXPECT_EQ(utf8ToCp437Exactly(""), "");
}

TEST(Charset, SwitchingDropsAHalfSequence) {
  CharsetConverter converter(Charset::Utf8);
  EXPECT_EQ(converter.fromCaller("\xC3"), "");
  EXPECT_TRUE(converter.unfinished());
  converter.setCharset(Charset::Cp437);
  EXPECT_FALSE(converter.unfinished());
  EXPECT_EQ(converter.fromCaller("\xA9"), "\xA9");
  EXPECT_EQ(charsetName(Charset::Utf8), "utf8");
  EXPECT_EQ(otherCharset(Charset::Utf8), Charset::Cp437);
  EXPECT_EQ(otherCharset(Charset::Cp437), Charset::Utf8);
}

TEST(Charset, ToolsShowNamesInUtf8) {
  EXPECT_EQ(cp437ToUtf8("Jos\x82 \xDB"), "Jos\u00E9 \u2588");
}

}  // namespace
