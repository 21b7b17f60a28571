// A whole visit through a telnet client we did not write: Debian's telnet,
// driven by expect (bbs/testdata/telnet_visit.exp), against the real
// gunmo-bbs serving a directory made by init on a free loopback port.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "bbs/login/login.h"
#include "bbs/testing/process_test_support.h"
#include "bbs/testing/test_support.h"
#include "gamelink/player.h"
#include "shop/catalogue.h"

namespace {

struct ClientCase {
  const char* charset;
  std::string typedName;   // the bytes the caller types
  std::string storedName;  // the name of the new record
  std::string block;       // how the shop's lower half block 0xDC reaches the caller
};

void PrintTo(const ClientCase& param, std::ostream* out) {
  *out << param.charset << " \"";
  for (unsigned char byte : param.typedName) {
    if (byte >= 32 && byte < 127) {
      *out << byte;
    } else {
      *out << "\\x" << std::hex << std::uppercase << +byte << std::dec;
    }
  }
  *out << "\"";
}

std::string hex(const std::string& bytes) {
  std::ostringstream text;
  for (unsigned char byte : bytes) text << std::hex << std::setw(2) << std::setfill('0') << +byte;
  return text.str();
}

class TelnetClientTest : public InitDirTest, public ::testing::WithParamInterface<ClientCase> {};

TEST_P(TelnetClientTest, WholeVisitThroughDebiansTelnet) {
  std::optional<std::filesystem::path> telnet = findOnPath("telnet");
  std::optional<std::filesystem::path> expect = findOnPath("expect");
  if (!telnet || !expect) {
    GTEST_SKIP() << "telnet or expect is not installed (apt-get install -y telnet expect)";
  }
  const ClientCase& param = GetParam();
  const std::string before = readFile(dir() / "QVURN" / "PLAYER.DAT");

  ServeProcess server(testServe(dir(), {"--channels", "2", "--charset", param.charset}));
  ASSERT_NE(server.port(), 0) << server.log();

  TempDir capture;
  std::filesystem::path screen = capture.path() / "screen";
  std::filesystem::path messages = capture.path() / "messages";
  int err = ::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(err, 0);
  ChildProcess client(spawnProgram({expect->string(), "-f",
                                    std::string(GUNMO_BBS_TESTDATA) + "/telnet_visit.exp",
                                    std::to_string(server.port()), hex(param.typedName),
                                    "una clave larga", screen.string()},
                                   err, err));
  ::close(err);
  std::optional<int> clientStatus = client.wait();
  std::string seen = readFile(screen);
  EXPECT_TRUE(exitedWith(clientStatus, 0)) << readFile(messages) << "\nscreen:\n" << seen;
  EXPECT_TRUE(exitedWith(server.stop(), 0)) << server.log();

  EXPECT_NE(seen.find("Thank you for calling. Goodbye!"), std::string::npos) << seen;
  EXPECT_NE(seen.find(param.block), std::string::npos) << seen;
  EXPECT_EQ(seen.find("una clave larga"), std::string::npos);  // never echoed

  // Bought, sold, bought again: a new record with the cigar.
  const std::string after = readFile(dir() / "QVURN" / "PLAYER.DAT");
  ASSERT_EQ(after.size(), before.size() + PLAYER_RECORD_SIZE);
  EXPECT_EQ(after.substr(0, before.size()), before);
  PlayerRecord record{};
  std::memcpy(record.bytes, after.data() + before.size(), PLAYER_RECORD_SIZE);
  // The shop sells at its own list and buys back at half the game's.
  const WeaponEntry& cigar = shopCatalogue[1];
  const WeaponEntry& gameCigar = baseCatalogue[1];
  EXPECT_EQ(playerGold(record),
            NEW_PLAYER_GOLD - cigar.price + gameCigar.price / 2 - cigar.price);
  EXPECT_EQ(playerWeaponNumber(record), 1);
  EXPECT_EQ(playerStrength(record),
            NEW_PLAYER_STRENGTH + cigar.strength - gameCigar.strength + cigar.strength);
  EXPECT_EQ(record.bytes[PLAYER_WEAPON_NAME], cigar.nameLength);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record.bytes[PLAYER_WEAPON_NAME + 1]),
                        cigar.nameLength + 1),
            std::string(cigar.name, cigar.nameLength + 1));
  // The name, and every byte outside the weapon's fields, as a new player's.
  PlayerRecord fresh = newPlayerRecord(param.storedName);
  for (int at = 0; at < PLAYER_RECORD_SIZE; ++at) {
    bool weaponField = (at >= PLAYER_WEAPON_NUMBER && at < PLAYER_GOLD + 4) ||
                       (at >= PLAYER_STRENGTH && at < PLAYER_STRENGTH + 2);
    if (!weaponField) {
      EXPECT_EQ(record.bytes[at], fresh.bytes[at]) << "byte " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, TelnetClientTest,
    ::testing::Values(
        // Code page 437 passes as it is, both ways, through binary mode.
        ClientCase{"cp437", "Nuevo Rico", "Nuevo Rico", "\xDC\xDC\xDC"},
        ClientCase{"cp437", "Jos\x82", "Jos\x82", "\xDC\xDC\xDC"},
        // A UTF-8 terminal: the name typed in UTF-8 is stored in code page 437.
        ClientCase{"utf8", "Jos\xC3\xA9", "Jos\x82", "\u2584\u2584\u2584"}),
    [](const ::testing::TestParamInfo<ClientCase>& info) {
      return std::string(info.param.charset) + "_" + std::to_string(info.index);
    });

}  // namespace
