/*
 * Checks the line format in both directions and the moment an entry ends. A table of lines covers
 * reading, a written entry is parsed again to show that nothing is lost, and the expiry test
 * passes in its own times, so the result does not hang on the real clock.
 */
#include "bbs/defence/address_list.h"

#include <gtest/gtest.h>

#include "common/time_text.h"

namespace {

TEST(AddressList, ReadsEntriesCommentsAndMalformedLines) {
  struct Case {
    const char* line;
    bool withExpiry;
    ListLineKind kind;
    const char* network;
    const char* until;   // nullptr: none
    const char* reason;
  };
  // The malformed cases fail at different steps: until= where it is not allowed, a time that does
  // not parse, an unknown word, a host name, and a prefix longer than the 32 bits of IPv4.
  const Case cases[] = {
      {"", true, ListLineKind::Comment, "", nullptr, ""},
      {"   # the sysop's note", true, ListLineKind::Comment, "", nullptr, ""},
      {"10.0.0.1", true, ListLineKind::Entry, "10.0.0.1", nullptr, ""},
      {"10.0.0.0/8 # lab\r", true, ListLineKind::Entry, "10.0.0.0/8", nullptr, "lab"},
      {"2001:db8::/48 until=2026-12-24T08:00:00Z # bots", true, ListLineKind::Entry,
       "2001:db8::/48", "2026-12-24T08:00:00Z", "bots"},
      {"\t10.0.0.1\tuntil=2026-12-24T08:00:00Z", true, ListLineKind::Entry, "10.0.0.1",
       "2026-12-24T08:00:00Z", ""},
      {"10.0.0.1 until=2026-12-24T08:00:00Z", false, ListLineKind::Malformed, "", nullptr, ""},
      {"10.0.0.1 until=tomorrow", true, ListLineKind::Malformed, "", nullptr, ""},
      {"10.0.0.1 for-good", true, ListLineKind::Malformed, "", nullptr, ""},
      {"bots.example.com", true, ListLineKind::Malformed, "", nullptr, ""},
      {"10.0.0.1/40", true, ListLineKind::Malformed, "", nullptr, ""},
  };
  for (const Case& c : cases) {
    ListLine parsed = parseListLine(c.line, c.withExpiry);
    EXPECT_EQ(parsed.kind, c.kind) << c.line;
    // Only entries have fields worth comparing. A wrong kind has been reported just above, and
    // going on would add failures that say nothing new.
    if (parsed.kind != ListLineKind::Entry || c.kind != ListLineKind::Entry) continue;
    EXPECT_EQ(networkText(parsed.entry.network), c.network);
    // A missing expiry becomes "" on both sides, since a null pointer cannot be compared as text.
    EXPECT_EQ(parsed.entry.until ? utcTimeText(*parsed.entry.until) : "", c.until ? c.until : "");
    EXPECT_EQ(parsed.entry.reason, c.reason);
  }
}

// The reason holds a line break followed by what looks like a ban of its own. Written as it
// stands, it would put a second line into the file.
TEST(AddressList, AnEntryIsWrittenAsOneLineThatReadsBackTheSame) {
  ListEntry entry{*parseNetwork("10.0.0.9"), parseUtcTime("2026-12-24T09:00:00Z"),
                  "guessed\nbanned 1.2.3.4 until=2030-01-01T00:00:00Z"};
  std::string line = listLineText(entry);
  EXPECT_EQ(line, "10.0.0.9 until=2026-12-24T09:00:00Z # guessed banned 1.2.3.4 "
                  "until=2030-01-01T00:00:00Z");
  // The second until= stands behind the "#", so it is read as part of the reason and the entry
  // keeps its own expiry.
  std::vector<ListLine> back = parseList(line + "\n", true);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].kind, ListLineKind::Entry);
  EXPECT_EQ(back[0].entry.network, entry.network);
  EXPECT_EQ(back[0].entry.until, entry.until);
  // With neither expiry nor reason the line is the bare address, without a trailing "#".
  EXPECT_EQ(listLineText(ListEntry{*parseNetwork("::1"), std::nullopt, ""}), "::1");
}

TEST(AddressList, AnExpiredBanIsNotInForce) {
  ListEntry entry{*parseNetwork("10.0.0.9"), parseUtcTime("2026-12-24T09:00:00Z"), ""};
  // One second before the end the ban holds; at the end itself it does not. An entry without an
  // end holds even decades later.
  EXPECT_TRUE(entryInForce(entry, *parseUtcTime("2026-12-24T08:59:59Z")));
  EXPECT_FALSE(entryInForce(entry, *parseUtcTime("2026-12-24T09:00:00Z")));
  entry.until.reset();
  EXPECT_TRUE(entryInForce(entry, *parseUtcTime("2099-01-01T00:00:00Z")));
}

}  // namespace
