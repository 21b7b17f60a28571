// The login through the real server: new players, passwords and their
// pause, a player on two channels, a full player file, the turn-away list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "bbs/login/login.h"
#include "bbs/testing/server_fixture.h"
#include "bbs/login/turnaway.h"
#include "shop/catalogue.h"

namespace {

using std::chrono::milliseconds;

// Every line feed that reached the caller came as CR LF.
bool onlyCrLf(const std::string& bytes) {
  // A line feed as the very first byte counts as bare too, since no CR can stand before it; the i
  // == 0 test also keeps bytes[i - 1] from reading before the string.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  return true;
}

// One new player's whole round: name, password typed twice, a purchase, a sale, goodbye, then a
// second call under the same name in other letters. Screen, player file, users file and log are
// each checked, because a password must show up in none of them and the old records must stay byte
// for byte as they were.
TEST_F(ServerTest, NewPlayerVisitsBuysSellsAndComesBackAsReturningPlayer) {
  startServer();
  const std::string oldFile = playerFile();
  // Records count from 0 and the new one is appended, so its number is the count of records before
  // the call: a file of 3 records gives number 3.
  const int newRecord = static_cast<int>(oldFile.size() / PLAYER_RECORD_SIZE);
  {
    TelnetTestClient caller(port);
    EXPECT_EQ(caller.expect("Your name: "),
              "\r\nWelcome to the GUNMO BBS, home of the Cuban Gunmonger.\r\n"
              "Characters: code page 437 \xB0\xB1\xB2\xDB\r\nIf those are not four blocks, type * "
              "as your name for UTF-8.\r\n\r\nYour name: ");
    using C = TelnetTestClient;
    // Compared as an ordered list, so the server's offers must arrive in this order and with
    // nothing further before the name prompt.
    const std::vector<std::pair<uint8_t, uint8_t>> offered = {
        {C::WILL, C::ECHO},   {C::WILL, C::SGA}, {C::WILL, C::BINARY},
        {C::DO, C::BINARY}, {C::DO, C::TTYPE}};
    EXPECT_EQ(caller.negotiations(), offered);

    // The blanks around the name are echoed as typed but are no part of it: the greeting and the
    // stored record both have plain "Nuevo Rico".
    caller.send("  Nuevo Rico  \r\n");
    // The name is echoed; the passwords are not.
    EXPECT_EQ(caller.expect("Choose a password: "),
              "  Nuevo Rico  \r\n\r\nNuevo Rico is a new name here. Choose a password to make a "
              "new\r\nplayer, or press Enter alone to type another name.\r\nChoose a password: ");
    caller.send(std::string(kPassword) + "\r\n");
    EXPECT_EQ(caller.expect("The same password again: "), "\r\nThe same password again: ");
    // Telnet allows CR NUL as a line end besides CR LF, so this password ends that way. The length
    // 2 is needed: built from the literal alone, the string would stop at the NUL.
    caller.send(std::string(kPassword) + std::string("\r\0", 2));
    std::string menu = caller.expect("Your choice: ");
    EXPECT_NE(menu.find("Hello, Nuevo Rico!"), std::string::npos) << menu;
    EXPECT_NE(menu.find("Gold:     1,000\r\n  Weapon:   Fists!\r\n  Strength: 10\r\n"),
              std::string::npos)
        << TelnetTestClient::printable(menu);

    buyCigar(caller);
    PlayerRecord bought = record(newRecord);
    // The record is read while the caller is still in the shop, so the purchase has to be on disk
    // by then and not just at logoff.
    EXPECT_EQ(playerGold(bought), NEW_PLAYER_GOLD - shopCatalogue[1].price);
    EXPECT_EQ(playerWeaponNumber(bought), 1);
    sellWeapon(caller);

    caller.send("q");
    caller.expect("Goodbye!");
    EXPECT_TRUE(caller.waitForClose());
    // Checked after the close, so that it covers the goodbye text as well as the menus.
    EXPECT_TRUE(onlyCrLf(caller.data()));
    // The shop's code page 437 blocks came through as they are.
    EXPECT_NE(caller.data().find("\xDB"), std::string::npos);
    EXPECT_EQ(caller.data().find(kPassword), std::string::npos);
  }

  // The file: the old records untouched, one new record behind them.
  std::string file = playerFile();
  ASSERT_EQ(file.size(), oldFile.size() + PLAYER_RECORD_SIZE);
  EXPECT_EQ(file.substr(0, oldFile.size()), oldFile);
  PlayerRecord sold = record(newRecord);
  // Buying costs the shop catalogue's price, while selling gives back half of the base catalogue's
  // price, with the odd unit dropped by the integer division.
  const int32_t goldAfter = NEW_PLAYER_GOLD - shopCatalogue[1].price + baseCatalogue[1].price / 2;
  EXPECT_EQ(playerGold(sold), goldAfter);
  EXPECT_EQ(playerWeaponNumber(sold), 0);
  // The purchase adds the shop catalogue's strength and the sale takes off the base catalogue's,
  // so where the two differ a remainder stays with the player.
  EXPECT_EQ(playerStrength(sold),
            NEW_PLAYER_STRENGTH + shopCatalogue[1].strength - baseCatalogue[1].strength);
  // The name is stored as a length byte followed by its characters, so the length comes from byte
  // 0 and the text starts at byte 1.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sold.bytes + 1), sold.bytes[0]),
            "Nuevo Rico");

  // The users file: the hash, never the password, for the owner only.
  std::string users = readFile(dir() / USERS_FILE_NAME);
  // rfind with position 0 can match at the start alone, which makes this a prefix test: the name
  // as first spelt, a tab, the u8: mark of a hash made from UTF-8 text, then the hash.
  EXPECT_EQ(users.rfind("Nuevo Rico\tu8:$argon2id$", 0), 0u) << users;
  EXPECT_EQ(users.find(kPassword), std::string::npos);
  struct stat status {};
  ASSERT_EQ(::stat((dir() / USERS_FILE_NAME).c_str(), &status), 0);
  // The mask drops the file type bits that st_mode carries beside the permissions.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // Back as a returning player, the name in other letters.
  {
    TelnetTestClient caller(port);
    caller.expect("Your name: ");
    caller.send("nuevo RICO\r\n");
    // The prompt is "Password: " and not "Choose a password: ", which shows that the name was
    // found despite its other letters.
    EXPECT_EQ(caller.expect("Password: "), "nuevo RICO\r\nPassword: ");
    caller.send(std::string(kPassword) + "\r\n");
    std::string menu = caller.expect("Your choice: ");
    EXPECT_NE(menu.find("Gold:     " + std::to_string(goldAfter) + "\r\n  Weapon:   "),
              std::string::npos)
        << TelnetTestClient::printable(menu);
  }
  // The second login must reuse the record; a second one would make the file longer by
  // PLAYER_RECORD_SIZE.
  EXPECT_EQ(playerFile().size(), file.size());
  EXPECT_NE(log().find("new player Nuevo Rico (record " + std::to_string(newRecord) + ")"),
            std::string::npos);
  EXPECT_NE(log().find("handed over from QVURN to GUNMO"), std::string::npos);
  EXPECT_NE(log().find("handed over from GUNMO to QVURN"), std::string::npos);
  EXPECT_EQ(log().find(kPassword), std::string::npos) << "a password reached the log";
}

// A name is code page 437: in the UTF-8 log its bytes E2 80 A8 are three
// characters, never the line separator that would split the line.
TEST_F(ServerTest, ANameReachesTheLogAsUtf8ThatCannotSplitALine) {
  startServer();
  const int newRecord = static_cast<int>(playerFile().size() / PLAYER_RECORD_SIZE);
  TelnetTestClient caller(port);
  caller.expect("Your name: ");
  caller.send("Jos\x82\xe2\x80\xa8\r\n");
  caller.expect("Choose a password: ");
  caller.send(std::string(kPassword) + "\r\n");
  caller.expect("The same password again: ");
  caller.send(std::string(kPassword) + "\r\n");
  caller.expect("Your choice: ");
  // Each code page 437 byte is converted by itself: 82 is é (C3 A9), E2 is Γ (CE 93), 80 is Ç (C3
  // 87) and A8 is ¿ (C2 BF). Copied unconverted, the last three would read as one UTF-8 character,
  // U+2028.
  EXPECT_TRUE(logShows("new player Jos\xc3\xa9\xce\x93\xc3\x87\xc2\xbf (record " +
                       std::to_string(newRecord) + ")"))
      << log();
  EXPECT_EQ(log().find("\xe2\x80\xa8"), std::string::npos);
}

// A player known to the game but not to the users file chooses a password under the existing
// record. Two passwords that differ lead back to the first of the two prompts, where both must be
// typed again.
TEST_F(ServerTest, GamePlayerWithoutPasswordSetsOneAtFirstLogin) {
  startServer();
  const std::string oldFile = playerFile();
  {
    TelnetTestClient caller(port);
    caller.expect("Your name: ");
    caller.send("luz dorada\r\n");  // stored with colour codes
    EXPECT_NE(caller.expect("Choose a password: ")
                  .find("Welcome back, Luz Dorada. You have no password yet."),
              std::string::npos);
    caller.send("uno\r\n");
    caller.expect("The same password again: ");
    caller.send("dos\r\n");
    caller.expect("The two passwords differ.\r\nChoose a password: ");
    caller.send("uno\r\n");
    caller.expect("The same password again: ");
    caller.send("uno\r\n");
    caller.expect("Your choice: ");
  }
  EXPECT_EQ(playerFile(), oldFile);  // no new record for a known player
  // The block above has closed the first connection, as a player still on a channel would be
  // refused here. This login proves that the password stored is the one typed twice alike.
  TelnetTestClient again(port);
  logIn(again, "Luz Dorada", "uno");
}

// Both callers pass the name step while the player has no password, so that check cannot tell them
// apart. The decision falls in saveNewPassword, whose claim looks for a hash again under the users
// file's lock and refuses the second write.
TEST_F(ServerTest, TwoCallersClaimingAPlayerWithoutPasswordTheFirstPasswordStands) {
  startServer();
  TelnetTestClient first(port), second(port);
  for (TelnetTestClient* caller : {&first, &second}) {
    caller->expect("Your name: ");
    caller->send("Luz Dorada\r\n");
    caller->expect("Choose a password: ");
  }
  first.send("primera\r\n");
  first.expect("The same password again: ");
  first.send("primera\r\n");
  // The menu comes after the password is saved, so waiting for it makes sure the first password is
  // in the file before the second caller sends one.
  first.expect("Your choice: ");
  second.send("segunda\r\n");
  second.expect("The same password again: ");
  second.send("segunda\r\n");
  EXPECT_EQ(second.expect("Your name: "),
            "\r\nSomeone chose a password for Luz Dorada a moment ago.\r\n\r\nYour name: ");
  std::string error;
  std::optional<UsersFile> users = UsersFile::load(dir() / USERS_FILE_NAME, error);
  ASSERT_TRUE(users) << error;
  ASSERT_TRUE(users->hashOf("Luz Dorada"));
  EXPECT_TRUE(passwordMatches(*users->hashOf("Luz Dorada"), "primera"));
}

// The users file has a line for the name but the player file has no record: the login asks for the
// password as usual and makes the record once it matches. The record must equal a fresh
// newPlayerRecord byte for byte, spelt as in the users file ("Nueva") and not as typed.
TEST_F(ServerTest, PasswordSetBeforeTheFirstCallMakesThePlayerAtLogin) {
  givePassword("Nueva", kPassword);  // as the sysop's passwd does
  startServer();
  const std::string oldFile = playerFile();
  TelnetTestClient caller(port);
  logIn(caller, "nueva");
  ASSERT_EQ(playerFile().size(), oldFile.size() + PLAYER_RECORD_SIZE);
  EXPECT_EQ(playerFile().substr(oldFile.size()), std::string(reinterpret_cast<const char*>(
                                                     newPlayerRecord("Nueva").bytes),
                                                 PLAYER_RECORD_SIZE));
}

TEST_F(ServerTest, ThreeWrongPasswordsEndTheCall) {
  givePassword(kRico, kPassword);
  startServer();
  {
    // Two wrong ones leave the third try.
    TelnetTestClient caller(port);
    caller.expect("Your name: ");
    caller.send(std::string(kRico) + "\r\n");
    // An empty line counts as a wrong password here, unlike at the prompt for a new password,
    // where it goes back to the name.
    for (const char* wrong : {"nada", ""}) {
      caller.expect("Password: ");
      caller.send(std::string(wrong) + "\r\n");
      EXPECT_EQ(caller.expect("Wrong password.\r\n"), "\r\nWrong password.\r\n");
    }
    caller.expect("Password: ");
    caller.send(std::string(kPassword) + "\r\n");
    caller.expect("Your choice: ");
  }
  // Waits until the server has noticed the hang-up; until then the player could still count as
  // being on a channel and the next call would be refused.
  ASSERT_TRUE(logShows("Rico Suave hung up"));
  TelnetTestClient caller(port);
  caller.expect("Your name: ");
  caller.send(std::string(kRico) + "\r\n");
  // The count belongs to the call: the two wrong tries of the call before do not carry over, so
  // this one gets all three prompts.
  for (int attempt = 0; attempt < WRONG_PASSWORD_LIMIT; ++attempt) {
    caller.expect("Password: ");
    caller.send("casi\r\n");
  }
  caller.expect("That was the third: goodbye.\r\n");
  EXPECT_TRUE(caller.waitForClose());
  EXPECT_EQ(caller.data().find("Your choice: "), std::string::npos);
  EXPECT_TRUE(logShows("three wrong passwords for Rico Suave; call ended"));
}

TEST_F(ServerTest, APasswordTypedDuringThePauseIsHeldAndCheckedWhenItEnds) {
  givePassword(kRico, kPassword);
  wrongPasswordPause_ = milliseconds(600);
  startServer();
  TelnetTestClient caller(port);
  caller.expect("Your name: ");
  caller.send(std::string(kRico) + "\r\n");
  caller.expect("Password: ");
  caller.send("nada\r\n");
  caller.expect("Wrong password.\r\n");
  caller.expect("Password: ");
  auto typed = std::chrono::steady_clock::now();
  caller.send(std::string(kPassword) + "\r\n");
  // The menu without a second sending shows that the early password was kept and not thrown away.
  caller.expect("Your choice: ");
  // Not refused, not checked before the pause was over.
  EXPECT_GE(std::chrono::steady_clock::now() - typed, milliseconds(500));
  // Searched without its first letter, so that it is found with a capital or a small one.
  EXPECT_EQ(caller.data().find("oo soon"), std::string::npos);
}

// A wrong password on one connection must delay the right one on another from the same address,
// however the name is written: in capitals, with blanks and a tab around it, or with a code in
// front. The first caller stays at the password prompt, so it does not hold the player and the
// other can log in.
TEST_F(ServerTest, ThePauseHoldsForEveryFormOfANameWithoutARecordYet) {
  givePassword("Newbie", kPassword);  // the sysop's, before the first call
  wrongPasswordPause_ = milliseconds(600);
  startServer();
  TelnetTestClient caller(port);
  caller.expect("Your name: ");
  caller.send("Newbie\r\n");
  int loggedOff = 0;
  for (const char* form : {"NEWBIE", "  newbie\t", "`@NewBie"}) {
    caller.expect("Password: ");
    caller.send("nada\r\n");
    // Matched without the line end, because the third wrong try of this caller gets "Wrong
    // password. That was the third: goodbye." on one line.
    caller.expect("Wrong password.");
    auto wrongAt = std::chrono::steady_clock::now();
    // The same address, another form of the name: held until the pause ends.
    TelnetTestClient other(port);
    other.expect("Your name: ");
    // Name and password go out together, so the password is already waiting when the name is taken
    // and the time measured is the server's pause.
    other.send(std::string(form) + "\r\n" + kPassword + "\r\n");
    other.expect("Your choice: ");
    // The clock started when the reply reached the client, by when some of the 600 ms may have
    // passed; hence the limit of 500.
    EXPECT_GE(std::chrono::steady_clock::now() - wrongAt, milliseconds(500)) << form;
    other.send("q");
    EXPECT_TRUE(other.waitForClose());
    ++loggedOff;
    auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
    auto count = [this] {
      int found = 0;
      std::string text = log();
      for (size_t at = text.find(" logged off"); at != std::string::npos;
           at = text.find(" logged off", at + 1)) {
        ++found;
      }
      return found;
    };
    // The closed connection does not yet prove that the player has left the channel, so the next
    // form waits for one more " logged off" in the log. Without this it could be refused as on
    // another channel.
    while (count() < loggedOff && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_EQ(count(), loggedOff) << form;
  }
  EXPECT_EQ(caller.data().find("oo soon"), std::string::npos);
}

// The refusal comes right after the name, before any password prompt, and gives the name as
// stored, not as typed. The second caller keeps the connection and gets in with the same name once
// the first has left.
TEST_F(ServerTest, PlayerOnAnotherChannelIsRefused) {
  givePassword(kRico, kPassword);
  startServer();
  TelnetTestClient first(port);
  logIn(first, kRico);
  TelnetTestClient second(port);
  second.expect("Your name: ");
  second.send("RICO suave\r\n");
  EXPECT_EQ(second.expect("Your name: "),
            "RICO suave\r\n\r\nRico Suave is on another channel already.\r\n\r\nYour name: ");
  first.send("q");
  EXPECT_TRUE(first.waitForClose());
  second.send(std::string(kRico) + "\r\n");
  second.expect("Password: ");
  second.send(std::string(kPassword) + "\r\n");
  second.expect("Hello, Rico Suave!");
  EXPECT_TRUE(logShows("Rico Suave refused: on channel 0"));
}

// The turn-away line has blanks around the name and small letters, and must still match the
// player. He can log in and use the menu; it is the shop that stays shut.
TEST_F(ServerTest, TurnedAwayCallerIsRefusedAtTheShopDoor) {
  givePassword(kTony, kPassword);
  writeFile(dir() / TURNAWAY_FILE_NAME, "# no guns for him\n  tony montana  \n");
  startServer();
  TelnetTestClient caller(port);
  logIn(caller, kTony);
  caller.send("v");
  caller.expect("The shutters are down, amigo.");
  caller.expect("Your choice: ");
  EXPECT_EQ(caller.data().find("What will it be"), std::string::npos);
}

TEST_F(ServerTest, FullPlayerFileRefusesNewPlayers) {
  // The cast comes before the multiplication, so the size is worked out in size_t and not in int.
  std::string full(static_cast<size_t>(PLAYER_FILE_RECORD_LIMIT) * PLAYER_RECORD_SIZE, '\0');
  writeFile(dir() / "QVURN" / "PLAYER.DAT", full);
  startServer();
  TelnetTestClient caller(port);
  caller.expect("Your name: ");
  caller.send("Nadie\r\n");
  // The refusal follows the name directly, so nobody chooses a password for a player that could
  // not be made.
  EXPECT_EQ(caller.expect("Your name: "),
            "Nadie\r\n\r\nThe game is full: it takes no new players.\r\n\r\nYour name: ");
  EXPECT_EQ(playerFile().size(), full.size());
}

}  // namespace
