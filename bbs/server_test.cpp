// End-to-end: the server on a free loopback port in a BBS directory made by
// init, driven by callers of our own over sockets.
#include "bbs/server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "bbs/login.h"
#include "bbs/telnet_test_client.h"
#include "bbs/turnaway.h"
#include "bbs/test_support.h"
#include "bbs/users.h"
#include "gamelink/player.h"
#include "shop/catalogue.h"

// Plays whole calls against a running server and checks what the callers read, what the player and
// users files hold and what the log says. ServerTest runs a Server on a thread of its own while
// the test thread plays the callers through TelnetTestClient, alternating send() with an expect()
// that waits for the server's answer. Passwords, files and settings are put in place before
// startServer(), because the server takes its settings at construction. The two threads share the
// log text, which a mutex guards. The tests at the end cover address parsing, refused starts and
// the real program as a child process.
extern char** environ;

namespace {

using std::chrono::milliseconds;

constexpr const char* kRico = "Rico Suave";      // record 0: 300 gold, fists
constexpr const char* kTony = "Tony Montana";    // record 2: carries an Uzi
constexpr const char* kAna = "Ana";              // record 5: carries a cigar
constexpr int kRicoRecord = 0;
constexpr int kTonyRecord = 2;
constexpr int kAnaRecord = 5;
constexpr const char* kPassword = "tres palabras secretas";

// The server's thread writes into this fixture through the log callback, so it has to be finished
// before the members go. TearDown() sees to that, also when an ASSERT has ended the test early; a
// std::thread destroyed while still joinable would end the whole test program.
class ServerTest : public InitDirTest {
 protected:
  void TearDown() override { stopServer(); }

  // Port 0 lets the system pick a free port, which port() then tells. The constructor already
  // listens, so a caller may connect as soon as this returns, even if run() has not got going yet.
  // Call stopServer() before starting again: assigning over a joinable thread_ would terminate the
  // program.
  void startServer(int channels = 4, milliseconds idle = std::chrono::seconds(120),
                   size_t outputLimit = 64 * 1024, Charset charset = Charset::Cp437) {
    ServerConfig config;
    config.charset = charset;
    config.directory = dir();
    config.port = 0;
    config.channels = channels;
    config.idleTime = idle;
    config.outputLimit = outputLimit;
    config.passwordCost = minimumPasswordCost();
    config.wrongPasswordPause = wrongPasswordPause_;
    // The server lives inside the test process here, so stop() ends it and the process's signals
    // are left out of it.
    config.stopOnSignals = false;
    // Called from the server's thread while a test may be reading the log, hence the lock. The
    // added line feed keeps entries apart.
    config.log = [this](std::string_view line) {
      std::lock_guard<std::mutex> hold(logMutex_);
      log_ += std::string(line) + "\n";
    };
    server_ = std::make_unique<Server>(config);
    port_ = server_->port();
    thread_ = std::thread([this] { server_->run(); });
  }

  // Settings for another server on this directory, logging nowhere.
  ServerConfig quietConfig(uint16_t port) const {
    ServerConfig config;
    config.directory = dir();
    config.port = port;
    config.charset = Charset::Cp437;  // our callers answer no probe: none waits for it
    config.stopOnSignals = false;
    config.log = [](std::string_view) {};
    return config;
  }

  // The order matters: stop() makes run() return, join() waits until it has, and then the Server
  // may be destroyed. Resetting first would free it under its own thread. With no server there is
  // nothing to do, so a test may stop the server itself and TearDown() may call this again.
  void stopServer() {
    if (!server_) return;
    server_->stop();
    thread_.join();
    server_.reset();
  }

  // Hands out a copy, so that a test can search it without holding up the server's thread.
  std::string log() {
    std::lock_guard<std::mutex> hold(logMutex_);
    return log_;
  }

  // Waits until the log holds the text; false after the bound.
  bool logShows(const std::string& text) {
    // A log line can come a little later than the text the caller sees, since another thread
    // writes it; so this looks again every 10 ms instead of once. It also serves to wait for an
    // event, such as a channel becoming free.
    auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
    while (std::chrono::steady_clock::now() < deadline) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }

  // A failed ASSERT leaves this helper but not the test that called it. The hash has the minimum
  // cost to keep the tests quick.
  void givePassword(const std::string& name, const std::string& password) {
    std::string error;
    ASSERT_TRUE(storePassword(dir() / USERS_FILE_NAME, name,
                              hashPassword(password, minimumPasswordCost()).value(), error))
        << error;
  }

  std::string playerFile() { return readFile(dir() / "QVURN" / "PLAYER.DAT"); }

  // Reads the record from the file as it is now, so what counts is when a test calls it: a
  // purchase shows after the shop has handed back to the game. If the file is too short the test
  // fails and a zeroed record comes back, with nothing read past the end. Record 2, for instance,
  // needs three records' worth of bytes and starts two records in.
  PlayerRecord record(int number) {
    std::string file = playerFile();
    PlayerRecord result{};
    EXPECT_GE(file.size(), static_cast<size_t>((number + 1) * PLAYER_RECORD_SIZE));
    if (file.size() >= static_cast<size_t>((number + 1) * PLAYER_RECORD_SIZE)) {
      std::memcpy(result.bytes, file.data() + number * PLAYER_RECORD_SIZE, PLAYER_RECORD_SIZE);
    }
    return result;
  }

  // Logs a player with a password in, up to the game's menu.
  void logIn(TelnetTestClient& caller, const std::string& name,
             const std::string& password = kPassword) {
    // Each expect() waits for the prompt before the answer is typed, so the steps cannot run ahead
    // of the server. Reaching the menu prompt means that the password was accepted.
    caller.expect("Your name: ");
    caller.send(name + "\r\n");
    caller.expect("Password: ");
    caller.send(password + "\r\n");
    caller.expect("Your choice: ");
  }

  // From the game's menu: buys weapon 1 and comes back to the menu.
  void buyCigar(TelnetTestClient& caller) {
    // The shop asks again after a sale, and "q" leaves it. Once the game's menu is back the
    // purchase is in the player file, so a test may call record() straight after.
    buyCigarInTheShop(caller);
    caller.expect("What will it be");
    caller.send("q");
    caller.expect("Back from the Cuban Gunmonger.");
    caller.expect("Your choice: ");
  }

  // From the game's menu: buys weapon 1 and stays in the shop.
  void buyCigarInTheShop(TelnetTestClient& caller) {
    // The menu choices and the yes are single keys; the weapon number is a line and needs Enter.
    // At the end the purchase exists in the shop's copy of the player, not yet in the file.
    caller.send("v");
    caller.expect("What will it be");
    caller.send("b");
    caller.expect("Which number, amigo?");
    caller.send("1\r\n");
    caller.expect("You buy it?");
    caller.send("y");
    caller.expect("Excelente!");
  }

  // From the game's menu: sells the weapon carried and comes back.
  void sellWeapon(TelnetTestClient& caller) {
    // Works with whatever weapon the player carries, as the shop asks for no number when selling.
    // Like buyCigar(), it ends at the game's menu with the file written.
    caller.send("v");
    caller.expect("What will it be");
    caller.send("s");
    caller.expect("You sell it to Ramon?");
    caller.send("y");
    caller.expect("Done!");
    caller.expect("What will it be");
    caller.send("q");
    caller.expect("Back from the Cuban Gunmonger.");
    caller.expect("Your choice: ");
  }

  uint16_t port_ = 0;
  // No pause unless a test is about it: the tests type at machine speed.
  milliseconds wrongPasswordPause_{0};

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::mutex logMutex_;
  std::string log_;
};

// Every line feed that reached the caller came as CR LF.
bool onlyCrLf(const std::string& bytes) {
  // The i == 0 test comes first so that a line feed at the very start counts as bare and bytes[-1]
  // is not read. "a\r\nb" passes and "a\nb" fails; a carriage return standing alone is not looked
  // at.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  return true;
}

TEST_F(ServerTest, NewPlayerVisitsBuysSellsAndComesBackAsReturningPlayer) {
  startServer();
  const std::string oldFile = playerFile();
  // Records count from 0, so the number of records in the file is also the number that the next
  // appended one gets.
  const int newRecord = static_cast<int>(oldFile.size() / PLAYER_RECORD_SIZE);
  {
    TelnetTestClient caller(port_);
    // expect() returns the text since the last match, up to and including the words waited for.
    // Comparing it whole therefore also proves that nothing else was sent in between.
    EXPECT_EQ(caller.expect("Your name: "),
              "\r\nWelcome to the GUNMO BBS, home of the Cuban Gunmonger.\r\n"
              "Characters: code page 437 \xB0\xB1\xB2\xDB (if those are not four blocks, type * "
              "as your name for UTF-8)\r\n\r\nYour name: ");
    using C = TelnetTestClient;
    // The comparison covers the order of the offers as well as their contents.
    const std::vector<std::pair<uint8_t, uint8_t>> offered = {
        {C::WILL, C::ECHO},   {C::WILL, C::SGA}, {C::WILL, C::BINARY},
        {C::DO, C::BINARY}, {C::DO, C::TTYPE}};
    EXPECT_EQ(caller.negotiations(), offered);

    // The blanks around the name come back in the echo as typed, but are gone from the name in the
    // greeting and in the record.
    caller.send("  Nuevo Rico  \r\n");
    // The name is echoed; the passwords are not.
    EXPECT_EQ(caller.expect("Choose a password: "),
              "  Nuevo Rico  \r\n\r\nNuevo Rico is a new name here. Choose a password to make a "
              "new player,\r\nor press Enter alone to type another name.\r\nChoose a password: ");
    caller.send(std::string(kPassword) + "\r\n");
    EXPECT_EQ(caller.expect("The same password again: "), "\r\nThe same password again: ");
    // Telnet callers may send Enter as CR NUL as well as CR LF, and this line tries the former.
    // The length 2 is needed: without it the string would end at the NUL, and just the CR would be
    // sent.
    caller.send(std::string(kPassword) + std::string("\r\0", 2));
    std::string menu = caller.expect("Your choice: ");
    EXPECT_NE(menu.find("Hello, Nuevo Rico!"), std::string::npos) << menu;
    EXPECT_NE(menu.find("Gold:     1,000\r\n  Weapon:   Fists!\r\n  Strength: 10\r\n"),
              std::string::npos)
        << TelnetTestClient::printable(menu);

    buyCigar(caller);
    // Taken between buying and selling, while the cigar is still carried; the sale overwrites
    // these values.
    PlayerRecord bought = record(newRecord);
    EXPECT_EQ(playerGold(bought), NEW_PLAYER_GOLD - shopCatalogue[1].price);
    EXPECT_EQ(playerWeaponNumber(bought), 1);
    sellWeapon(caller);

    caller.send("q");
    caller.expect("Goodbye!");
    EXPECT_TRUE(caller.waitForClose());
    EXPECT_TRUE(onlyCrLf(caller.data()));
    // The shop's code page 437 blocks came through as they are.
    EXPECT_NE(caller.data().find("\xDB"), std::string::npos);
    // data() holds everything received during the call, so this also catches an echo that the
    // prompts compared above would have missed.
    EXPECT_EQ(caller.data().find(kPassword), std::string::npos);
  }

  // The file: the old records untouched, one new record behind them.
  std::string file = playerFile();
  ASSERT_EQ(file.size(), oldFile.size() + PLAYER_RECORD_SIZE);
  EXPECT_EQ(file.substr(0, oldFile.size()), oldFile);
  PlayerRecord sold = record(newRecord);
  // Buying costs the price in the shop's catalogue, while selling pays half the price in the base
  // catalogue, rounded down by the integer division. The two tables have to be kept apart here, as
  // in the strength check below.
  const int32_t goldAfter = NEW_PLAYER_GOLD - shopCatalogue[1].price + baseCatalogue[1].price / 2;
  EXPECT_EQ(playerGold(sold), goldAfter);
  EXPECT_EQ(playerWeaponNumber(sold), 0);
  // The same two tables again: the purchase adds the shop's strength figure and the sale takes off
  // the base one, so the player need not end at the strength he began with.
  EXPECT_EQ(playerStrength(sold),
            NEW_PLAYER_STRENGTH + shopCatalogue[1].strength - baseCatalogue[1].strength);
  // The name in a record is a length byte followed by the characters, with no terminating NUL, so
  // the string is built from the two.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sold.bytes + 1), sold.bytes[0]),
            "Nuevo Rico");

  // The users file: the hash, never the password, for the owner only.
  std::string users = readFile(dir() / USERS_FILE_NAME);
  // rfind() with position 0 can match just at the start of the text, which makes this a test of
  // the prefix: the new player's line is the first in the file.
  EXPECT_EQ(users.rfind("Nuevo Rico\tu8:$argon2id$", 0), 0u) << users;
  EXPECT_EQ(users.find(kPassword), std::string::npos);
  struct stat status {};
  ASSERT_EQ(::stat((dir() / USERS_FILE_NAME).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // Back as a returning player, the name in other letters.
  {
    TelnetTestClient caller(port_);
    caller.expect("Your name: ");
    caller.send("nuevo RICO\r\n");
    EXPECT_EQ(caller.expect("Password: "), "nuevo RICO\r\nPassword: ");
    caller.send(std::string(kPassword) + "\r\n");
    std::string menu = caller.expect("Your choice: ");
    // The gold left by the first call has to show again, which proves that it was read back from
    // the file. The weapon's text is left open.
    EXPECT_NE(menu.find("Gold:     " + std::to_string(goldAfter) + "\r\n  Weapon:   "),
              std::string::npos)
        << TelnetTestClient::printable(menu);
  }
  // The name in other letters found the existing record; had it been taken for a new one, the file
  // would have grown by one record.
  EXPECT_EQ(playerFile().size(), file.size());
  EXPECT_NE(log().find("new player Nuevo Rico (record " + std::to_string(newRecord) + ")"),
            std::string::npos);
  // The two handovers, to the shop and back, come from the visits of the first call.
  EXPECT_NE(log().find("handed over from QVURN to GUNMO"), std::string::npos);
  EXPECT_NE(log().find("handed over from GUNMO to QVURN"), std::string::npos);
  EXPECT_EQ(log().find(kPassword), std::string::npos) << "a password reached the log";
}

// A name is code page 437: in the UTF-8 log its bytes E2 80 A8 are three
// characters, never the line separator that would split the line.
TEST_F(ServerTest, ANameReachesTheLogAsUtf8ThatCannotSplitALine) {
  startServer();
  const int newRecord = static_cast<int>(playerFile().size() / PLAYER_RECORD_SIZE);
  TelnetTestClient caller(port_);
  caller.expect("Your name: ");
  caller.send("Jos\x82\xe2\x80\xa8\r\n");
  caller.expect("Choose a password: ");
  caller.send(std::string(kPassword) + "\r\n");
  caller.expect("The same password again: ");
  caller.send(std::string(kPassword) + "\r\n");
  caller.expect("Your choice: ");
  // Byte by byte from code page 437: 82 is e acute (C3 A9), E2 is capital gamma (CE 93), 80 is C
  // cedilla (C3 87) and A8 is the inverted question mark (C2 BF). Passed on unconverted, E2 80 A8
  // would read as U+2028 in the log.
  EXPECT_TRUE(logShows("new player Jos\xc3\xa9\xce\x93\xc3\x87\xc2\xbf (record " +
                       std::to_string(newRecord) + ")"))
      << log();
  EXPECT_EQ(log().find("\xe2\x80\xa8"), std::string::npos);
}

TEST_F(ServerTest, GamePlayerWithoutPasswordSetsOneAtFirstLogin) {
  startServer();
  const std::string oldFile = playerFile();
  {
    TelnetTestClient caller(port_);
    caller.expect("Your name: ");
    caller.send("luz dorada\r\n");  // stored with colour codes
    EXPECT_NE(caller.expect("Choose a password: ")
                  .find("Welcome back, Luz Dorada. You have no password yet."),
              std::string::npos);
    // Two different entries store nothing and lead back to the first of the two prompts, not to
    // the name.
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
  // A second call shows that the password was kept: the player is now asked for it instead of
  // being told to choose one.
  TelnetTestClient again(port_);
  logIn(again, "Luz Dorada", "uno");
}

TEST_F(ServerTest, TwoCallersClaimingAPlayerWithoutPasswordTheFirstPasswordStands) {
  startServer();
  TelnetTestClient first(port_), second(port_);
  // Both callers have to be past the name prompt before either chooses, so that both were told the
  // player has no password. The clash then shows up when the second one comes to store his.
  for (TelnetTestClient* caller : {&first, &second}) {
    caller->expect("Your name: ");
    caller->send("Luz Dorada\r\n");
    caller->expect("Choose a password: ");
  }
  first.send("primera\r\n");
  first.expect("The same password again: ");
  first.send("primera\r\n");
  first.expect("Your choice: ");
  second.send("segunda\r\n");
  second.expect("The same password again: ");
  second.send("segunda\r\n");
  EXPECT_EQ(second.expect("Your name: "),
            "\r\nSomeone chose a password for Luz Dorada a moment ago.\r\n\r\nYour name: ");
  // Read from the file itself, since the message to the second caller would not prove that the
  // first password had not been overwritten.
  std::string error;
  std::optional<UsersFile> users = UsersFile::load(dir() / USERS_FILE_NAME, error);
  ASSERT_TRUE(users) << error;
  ASSERT_TRUE(users->hashOf("Luz Dorada"));
  EXPECT_TRUE(passwordMatches(*users->hashOf("Luz Dorada"), "primera"));
}

TEST_F(ServerTest, PasswordSetBeforeTheFirstCallMakesThePlayerAtLogin) {
  givePassword("Nueva", kPassword);  // as the sysop's passwd does
  startServer();
  const std::string oldFile = playerFile();
  TelnetTestClient caller(port_);
  logIn(caller, "nueva");
  ASSERT_EQ(playerFile().size(), oldFile.size() + PLAYER_RECORD_SIZE);
  // The new record is compared byte for byte with a fresh one for "Nueva", the spelling of the
  // users file, although the caller typed "nueva".
  EXPECT_EQ(playerFile().substr(oldFile.size()), std::string(reinterpret_cast<const char*>(
                                                     newPlayerRecord("Nueva").bytes),
                                                 PLAYER_RECORD_SIZE));
}

TEST_F(ServerTest, ThreeWrongPasswordsEndTheCall) {
  givePassword(kRico, kPassword);
  startServer();
  {
    // Two wrong ones leave the third try.
    TelnetTestClient caller(port_);
    caller.expect("Your name: ");
    caller.send(std::string(kRico) + "\r\n");
    // Pressing Enter alone counts as a wrong password too.
    for (const char* wrong : {"nada", ""}) {
      caller.expect("Password: ");
      caller.send(std::string(wrong) + "\r\n");
      EXPECT_EQ(caller.expect("Wrong password.\r\n"), "\r\nWrong password.\r\n");
    }
    caller.expect("Password: ");
    caller.send(std::string(kPassword) + "\r\n");
    caller.expect("Your choice: ");
  }
  // Wait for the end of the first call: as long as the player is on a channel, the next caller
  // giving that name is refused before any password is asked.
  ASSERT_TRUE(logShows("Rico Suave hung up"));
  TelnetTestClient caller(port_);
  caller.expect("Your name: ");
  caller.send(std::string(kRico) + "\r\n");
  // The two wrong tries of the earlier call do not count here; this caller gets the full number of
  // prompts again.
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
  // Has to be set before startServer(), which copies it into the server's settings.
  wrongPasswordPause_ = milliseconds(600);
  startServer();
  TelnetTestClient caller(port_);
  caller.expect("Your name: ");
  caller.send(std::string(kRico) + "\r\n");
  caller.expect("Password: ");
  caller.send("nada\r\n");
  caller.expect("Wrong password.\r\n");
  caller.expect("Password: ");
  // The clock starts when the prompt arrives, a little after the server began its pause. The check
  // below therefore asks for 500 ms of the 600, leaving 100 ms for that delay.
  auto typed = std::chrono::steady_clock::now();
  caller.send(std::string(kPassword) + "\r\n");
  caller.expect("Your choice: ");
  // Not refused, not checked before the pause was over.
  EXPECT_GE(std::chrono::steady_clock::now() - typed, milliseconds(500));
  // The first letter is left out so that both "Too soon" and "too soon" would be found.
  EXPECT_EQ(caller.data().find("oo soon"), std::string::npos);
}

TEST_F(ServerTest, ThePauseHoldsForEveryFormOfANameWithoutARecordYet) {
  givePassword("Newbie", kPassword);  // the sysop's, before the first call
  wrongPasswordPause_ = milliseconds(600);
  startServer();
  TelnetTestClient caller(port_);
  caller.expect("Your name: ");
  caller.send("Newbie\r\n");
  int loggedOff = 0;
  // The wrong password is given under one spelling and the right one under another, so the pause
  // has to be kept for the player and not for the text typed. The three rounds also use up the
  // three tries of the first caller, who stays on the line throughout.
  for (const char* form : {"NEWBIE", "  newbie\t", "`@NewBie"}) {
    caller.expect("Password: ");
    caller.send("nada\r\n");
    caller.expect("Wrong password.");
    auto wrongAt = std::chrono::steady_clock::now();
    // The same address, another form of the name: held until the pause ends.
    TelnetTestClient other(port_);
    other.expect("Your name: ");
    other.send(std::string(form) + "\r\n" + kPassword + "\r\n");
    // Name and password went out together, so the password was waiting while the pause still ran.
    // Getting to the menu shows that it was held and then accepted.
    other.expect("Your choice: ");
    EXPECT_GE(std::chrono::steady_clock::now() - wrongAt, milliseconds(500)) << form;
    other.send("q");
    EXPECT_TRUE(other.waitForClose());
    ++loggedOff;
    auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
    // Counts the log-offs, because logShows() would be satisfied by the line of an earlier round.
    // The second round has to wait for a count of 2.
    auto count = [this] {
      int found = 0;
      std::string text = log();
      for (size_t at = text.find(" logged off"); at != std::string::npos;
           at = text.find(" logged off", at + 1)) {
        ++found;
      }
      return found;
    };
    // The next round uses the same player, who would be refused as being on another channel if
    // this call had not quite ended.
    while (count() < loggedOff && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_EQ(count(), loggedOff) << form;
  }
  EXPECT_EQ(caller.data().find("oo soon"), std::string::npos);
}

TEST_F(ServerTest, KeysTypedAheadInOnePacketAreEachTaken) {
  givePassword(kRico, kPassword);
  startServer();
  TelnetTestClient caller(port_);
  caller.expect("Your name: ");
  // Login, visit, buy weapon 1, leave the shop, all before any answer.
  caller.send(std::string(kRico) + "\r\n" + kPassword + "\r\nvb1\r\nyq");
  // The keys pass through the login, the game's menu, the shop and the menu again. Input dropped
  // at any of these changes would leave one of the waits here without its text.
  caller.expect("Excelente!");
  caller.expect("Back from the Cuban Gunmonger.");
  std::string back = caller.expect("Your choice: ");
  const int32_t gold = samplePlayers[kRicoRecord].gold - shopCatalogue[1].price;
  EXPECT_NE(back.find("Gold:     " + std::to_string(gold) + "\r\n  Weapon:   Cigar\r\n"),
            std::string::npos)
      << TelnetTestClient::printable(back);
  EXPECT_EQ(playerGold(record(kRicoRecord)), gold);
  EXPECT_EQ(playerWeaponNumber(record(kRicoRecord)), 1);
}

TEST_F(ServerTest, Utf8CallersTypeAndReadUtf8AndEachKeepsItsOwnSplitSequence) {
  givePassword("Jos\x82", kPassword);
  // The literal is split because a hex escape takes in every hex digit that follows: "\xA4a" would
  // be read as one oversized character.
  givePassword("Pe\xA4" "a", kPassword);
  startServer(4, std::chrono::seconds(120), 64 * 1024, Charset::Utf8);
  TelnetTestClient jose(port_);
  TelnetTestClient pena(port_);
  jose.expect("Your name: ");
  pena.expect("Your name: ");
  // Each name's last letter split between two packets, the two callers'
  // halves interleaved.
  jose.send("Jos\xC3");
  // Waiting for the echo makes sure that the first packet has been read before the rest is sent;
  // otherwise the halves might arrive together. It also leaves both callers with a C3 pending, so
  // a buffer shared between them would mix up the letters.
  jose.expect("Jos");
  pena.send("Pe\xC3");
  pena.expect("Pe");
  jose.send("\xA9\r\n");
  pena.send("\xB1" "a\r\n");
  // The letter is echoed whole once its second byte is there, and not as a lone C3 before that.
  EXPECT_EQ(jose.expect("Password: "), "\xC3\xA9\r\nPassword: ");
  pena.expect("Password: ");
  jose.send(std::string(kPassword) + "\r\n");
  pena.send(std::string(kPassword) + "\r\n");
  EXPECT_NE(jose.expect("Your choice: ").find("Hello, Jos\xC3\xA9!"), std::string::npos);
  EXPECT_NE(pena.expect("Your choice: ").find("Hello, Pe\xC3\xB1" "a!"), std::string::npos);

  // The shop's code page 437 blocks arrive as UTF-8; telnet's own bytes
  // are not converted.
  jose.send("v");
  std::string shop = jose.expect("What will it be");
  // U+2584, the lower half block, is byte DC in code page 437. The next check makes sure that no
  // such byte came through unconverted.
  EXPECT_NE(shop.find("\u2584\u2584\u2584"), std::string::npos);
  EXPECT_EQ(shop.find('\xDC'), std::string::npos);
  using C = TelnetTestClient;
  const std::vector<std::pair<uint8_t, uint8_t>> offered = {
      {C::WILL, C::ECHO}, {C::WILL, C::SGA}, {C::WILL, C::BINARY}, {C::DO, C::BINARY},
      {C::DO, C::TTYPE}};
  EXPECT_EQ(jose.negotiations(), offered);
  // A character with no code page 437 form is "?" to the shop: its help.
  jose.send("\xE2\x82\xAC");
  jose.expect("C U B A N    G U N M O N G E R");
  jose.expect("What will it be");

  // The new records of the game's file have the code page 437 names.
  RealDisk disk(dir());
  for (const char* name : {"Jos\x82", "Pe\xA4" "a"}) {
    PlayerLookup found = findPlayer(disk, name);
    // Numbers from SAMPLE_PLAYER_COUNT up lie behind the players that init put in the file, so
    // these two were added at their logins.
    EXPECT_GE(found.recordNo, SAMPLE_PLAYER_COUNT) << name;
    EXPECT_EQ(found.storedName, name);
  }
}

TEST_F(ServerTest, SeveralCallersAtOnceSeeOnlyTheirOwnText) {
  for (const char* name : {kRico, kTony, kAna}) givePassword(name, kPassword);
  startServer();
  TelnetTestClient rico(port_), tony(port_), ana(port_);
  logIn(rico, kRico);
  logIn(tony, kTony);
  logIn(ana, kAna);
  // Interleaved: each step of one caller between the steps of the others.
  rico.send("v");
  tony.send("v");
  ana.send("v");
  // All three are in the shop at the same time from here on, so text or state shared between
  // visits would show.
  for (TelnetTestClient* caller : {&rico, &tony, &ana}) caller->expect("What will it be");
  tony.send("s");
  ana.send("s");
  rico.send("b");
  rico.expect("Which number, amigo?");
  tony.expect("You sell it to Ramon?");
  ana.expect("You sell it to Ramon?");
  rico.send("1\r\n");
  tony.send("y");
  rico.expect("You buy it?");
  rico.send("y");
  ana.send("n");
  rico.expect("Excelente!");
  tony.expect("Done!");
  ana.expect("Keep it then.");
  for (TelnetTestClient* caller : {&rico, &tony, &ana}) {
    caller->expect("What will it be");
    caller->send("q");
    caller->expect("Back from the Cuban Gunmonger.");
    caller->expect("Your choice: ");
  }
  struct Seen {
    TelnetTestClient* caller;
    const char* own;
    std::vector<const char*> others;
  };
  // Each list holds the other players' names and the replies to their deals: "Excelente" answers
  // Rico's purchase, "Done!" Tony's sale and "Keep it" Ana's refusal. Ana's name is searched for
  // with an escape byte behind it, as three letters alone might turn up inside another word.
  for (const Seen& seen : {Seen{&rico, kRico, {kTony, "Ana\x1b", "Done!", "Keep it"}},
                           Seen{&tony, kTony, {kRico, "Ana\x1b", "Excelente", "Keep it"}},
                           Seen{&ana, kAna, {kRico, kTony, "Excelente", "Done!"}}}) {
    EXPECT_NE(seen.caller->data().find(seen.own), std::string::npos);
    for (const char* other : seen.others) {
      EXPECT_EQ(seen.caller->data().find(other), std::string::npos)
          << seen.own << " saw " << other;
    }
  }
  // Rico came with fists and bought weapon 1, Tony sold his Uzi, and Ana said no and still has her
  // cigar.
  EXPECT_EQ(playerWeaponNumber(record(kRicoRecord)), 1);
  EXPECT_EQ(playerWeaponNumber(record(kTonyRecord)), 0);
  EXPECT_EQ(playerWeaponNumber(record(kAnaRecord)), 1);
}

TEST_F(ServerTest, HangingUpInTheShopLeavesThePlayerFileAsItWas) {
  givePassword(kRico, kPassword);
  // With a single channel, the second login below can succeed only if the first call has let go of
  // it.
  startServer(1);
  const std::string before = playerFile();
  {
    TelnetTestClient caller(port_);
    logIn(caller, kRico);
    buyCigarInTheShop(caller);  // bought in the shop's copy, not yet written
  }
  // The file is compared after the channel has been cleared, so that anything written while the
  // call was being wound up would be seen.
  ASSERT_TRUE(logShows("channel 0: free"));
  EXPECT_EQ(playerFile(), before);
  // The one channel is free again, and the player is not held on it.
  TelnetTestClient again(port_);
  logIn(again, kRico);
  EXPECT_EQ(playerFile(), before);
}

TEST_F(ServerTest, PlayerOnAnotherChannelIsRefused) {
  givePassword(kRico, kPassword);
  startServer();
  TelnetTestClient first(port_);
  logIn(first, kRico);
  TelnetTestClient second(port_);
  second.expect("Your name: ");
  // Other capitals do not get round the check, and the refusal comes before a password is asked
  // for.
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

TEST_F(ServerTest, FullHouseTurnsTheNextCallerAway) {
  startServer(2);
  TelnetTestClient first(port_), second(port_);
  // Both prompts have to be seen first: they show that the two channels are taken before the third
  // caller arrives.
  first.expect("Your name: ");
  second.expect("Your name: ");
  {
    TelnetTestClient third(port_);
    third.expect("All 2 lines of this BBS are busy. Please call again later.\r\n");
    EXPECT_TRUE(third.waitForClose());
    EXPECT_EQ(third.data().find("Your name: "), std::string::npos);
  }
  EXPECT_TRUE(logShows("all 2 channels are busy"));
  first.hangUp();
  // Without this wait the fourth caller might arrive before the server had noticed the hang-up,
  // and be turned away as well.
  ASSERT_TRUE(logShows("channel 0: free"));
  TelnetTestClient fourth(port_);
  fourth.expect("Your name: ");
}

TEST_F(ServerTest, IdleCallerIsToldAndDisconnected) {
  givePassword(kRico, kPassword);
  // The second of idle time also applies between the steps of logIn(), which answers at once and
  // so stays within it.
  startServer(1, milliseconds(1000));
  {
    TelnetTestClient caller(port_);
    logIn(caller, kRico);
    caller.expect("You have been idle too long. Goodbye!\r\n");
    EXPECT_TRUE(caller.waitForClose());
  }
  EXPECT_TRUE(logShows("channel 0: idle for 1 s; disconnected"));
  TelnetTestClient next(port_);
  next.expect("Your name: ");
}

TEST_F(ServerTest, CallerWhoNeverReadsIsDroppedAtTheOutputCap) {
  givePassword(kRico, kPassword);
  startServer(1, std::chrono::seconds(120), 16 * 1024);
  TelnetTestClient caller(port_, 4096);
  logIn(caller, kRico);
  caller.send("v");
  caller.expect("What will it be");
  // Each "?" brings the whole help text back; the caller reads none of it.
  caller.trySend(std::string(20000, '?'));  // fails once the server has let go
  // The limit of 16 * 1024 given to startServer() is the 16384 in this message. The 20,000 keys
  // ask for far more text than that, so the waiting output passes the limit whatever the system's
  // own socket buffers take up.
  EXPECT_TRUE(logShows("dropped: more than 16384 bytes of output waiting"));
  EXPECT_TRUE(logShows("channel 0: free"));
}

TEST_F(ServerTest, TurnedAwayCallerIsRefusedAtTheShopDoor) {
  givePassword(kTony, kPassword);
  // The entry has blanks around it and small letters, and still has to match Tony Montana; the
  // first line is a comment.
  writeFile(dir() / TURNAWAY_FILE_NAME, "# no guns for him\n  tony montana  \n");
  startServer();
  TelnetTestClient caller(port_);
  logIn(caller, kTony);
  caller.send("v");
  caller.expect("The shutters are down, amigo.");
  caller.expect("Your choice: ");
  EXPECT_EQ(caller.data().find("What will it be"), std::string::npos);
}

TEST_F(ServerTest, FullPlayerFileRefusesNewPlayers) {
  // The records are all zero bytes and still count as taken: the refusal depends on the size of
  // the file, not on names in it. The cast makes the multiplication run in size_t.
  std::string full(static_cast<size_t>(PLAYER_FILE_RECORD_LIMIT) * PLAYER_RECORD_SIZE, '\0');
  writeFile(dir() / "QVURN" / "PLAYER.DAT", full);
  startServer();
  TelnetTestClient caller(port_);
  caller.expect("Your name: ");
  caller.send("Nadie\r\n");
  EXPECT_EQ(caller.expect("Your name: "),
            "Nadie\r\n\r\nThe game is full: it takes no new players.\r\n\r\nYour name: ");
  EXPECT_EQ(playerFile().size(), full.size());
}

TEST(ListenAddress, HostAndPort) {
  using Parsed = std::optional<std::pair<std::string, uint16_t>>;
  struct Case {
    const char* text;
    Parsed parsed;
  };
  // The host comes back as text, without the brackets of an IPv6 address. Those are required,
  // since in "::1:2323" the port could not be told from the address. Port 0 is allowed and 65535
  // is the highest; 65536 no longer fits and is refused rather than wrapped round to 0. An empty
  // host, an empty port and trailing letters are refused too.
  const Case cases[] = {
      {"127.0.0.1:2323", Parsed({"127.0.0.1", 2323})},
      {"localhost:0", Parsed({"localhost", 0})},
      {"[::1]:65535", Parsed({"::1", 65535})},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {":2323", std::nullopt},
      {"2323", std::nullopt},
      {"::1:2323", std::nullopt},
      {"127.0.0.1:23a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseListenAddress(c.text), c.parsed) << c.text;
}

TEST(ServerStart, RefusesAMissingDirectory) {
  ServerConfig config;
  config.directory = "/nonexistent/bbs";
  config.stopOnSignals = false;
  config.log = [](std::string_view) {};
  // The constructor itself refuses, so run() is not needed to find out.
  EXPECT_THROW(Server{config}, std::runtime_error);
}

TEST_F(ServerTest, RefusesAPortThatIsTaken) {
  startServer();
  // The second server shares the directory with the first as well as the port. That the message is
  // about the port shows that listening is tried before the directory is claimed.
  const ServerConfig config = quietConfig(port_);
  try {
    Server second(config);
    ADD_FAILURE() << "a second server listened on the same port";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("cannot listen on 127.0.0.1:"), std::string::npos)
        << error.what();
  }
}

TEST_F(ServerTest, SecondServerOnTheSameDirectoryIsRefusedUntilTheFirstStops) {
  startServer();
  // Port 0 gives this server a port of its own, which leaves the directory as the one thing the
  // two compete for.
  const ServerConfig config = quietConfig(0);
  try {
    Server second(config);
    ADD_FAILURE() << "a second server ran in the same directory";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("is in use by another gunmo-bbs"),
              std::string::npos)
        << error.what();
  }
  // Destroys the first server, which gives up the directory. TearDown() then finds no server and
  // does nothing.
  stopServer();
  EXPECT_NO_THROW(Server third(config));
}

// The real program, stopped by SIGTERM.
TEST_F(ServerTest, SigtermTellsCallersAndStopsTheProgramWithExitZero) {
  int errPipe[2];
  ASSERT_EQ(::pipe(errPipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's log goes to its standard error, which becomes the write end of the pipe. The child
  // closes the read end, which belongs to the test.
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  std::string dirText = dir().string();
  std::vector<std::string> arguments = {GUNMO_BBS_PROGRAM, "serve", "--dir", dirText,
                                        "--listen", "127.0.0.1:0", "--channels", "2"};
  // The pointers refer to the strings in arguments, which must therefore stay unchanged until the
  // program has been started. posix_spawn() finds the end of the list by the null pointer.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, GUNMO_BBS_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(errPipe[1]);

  // The log, read until a text shows or the bound passes.
  std::string err;
  // Text read is added to err and kept, so a later search also finds what came earlier. Each poll
  // waits at most 100 ms, so the deadline is looked at even when the child is silent. A read of 0
  // means that the child has closed its end, and the search then ends early.
  auto readLogUntil = [&](const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
    while (err.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd waiting{errPipe[0], POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t got = ::read(errPipe[0], buffer, sizeof buffer);
      if (got <= 0) break;
      err.append(buffer, static_cast<size_t>(got));
    }
    return err.find(text) != std::string::npos;
  };
  const std::string listening = "listening on 127.0.0.1:";
  bool listened = readLogUntil(listening) && readLogUntil("\n");
  uint16_t port = 0;
  if (listened) {
    size_t at = err.find(listening) + listening.size();
    port = static_cast<uint16_t>(std::stoi(err.substr(at, err.find('\n', at) - at)));
  }
  if (listened && port != 0) {
    TelnetTestClient caller(port);
    caller.expect("Your name: ");
    ::kill(child, SIGTERM);
    caller.expect("The BBS is going down now. Goodbye!\r\n");
    EXPECT_TRUE(caller.waitForClose());
  } else {
    ADD_FAILURE() << "no listening line in: " << err;
    ::kill(child, SIGTERM);
  }

  int status = 0;
  pid_t done = 0;
  auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
  // With WNOHANG, waitpid() returns 0 as long as the child runs, so the wait can be bounded; a
  // plain waitpid() would hang the test together with the program.
  while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  // A child that will not stop is killed and then waited for, so that it does not outlive the
  // test. Its status then tells of a signal, and the WIFEXITED check fails as well.
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "the program did not stop on SIGTERM";
  }
  // Fetches the rest of the log, which the pipe still holds after the child has gone. It has to
  // come before the read end is closed and before err is searched for the shutdown lines.
  readLogUntil(" stopped\n");
  ::close(errPipe[0]);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(err.find("going down: SIGTERM"), std::string::npos) << err;
  EXPECT_NE(err.find("module GUNMO shut down"), std::string::npos) << err;
}

}  // namespace
