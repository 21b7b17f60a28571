/*
 * Checks the shipped defaults, the byte layout of the sample players and what initBbsDirectory
 * makes, keeps or refuses. The first tests work on bytes in memory. The InitTest fixture then runs
 * init on a directory two levels below a temporary one, either by calling the function, with its
 * messages caught in string streams, or by running the program to see its exit status. The last
 * test goes on to a running server, to show that the files made by init have the intended effect
 * on a caller.
 */
#include "bbs/tools/init.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <sstream>

#include "bbs/console/metrics_token.h"
#include "bbs/auth/names.h"
#include "bbs/tools/passwd.h"
#include "bbs/testing/caller_steps.h"
#include "bbs/testing/running_server.h"
#include "bbs/ssh/host_key.h"
#include "bbs/testing/test_support.h"
#include "bbs/login/users.h"
#include "shop/catalogue.h"

namespace {

namespace fs = std::filesystem;

// The compiled-in contents of a default file, found by its exact, case-sensitive name. An unknown
// name fails the test but lets it go on with an empty string.
std::string shipped(const std::string& name) {
  for (size_t i = 0; i < shippedDefaultCount; ++i) {
    if (name == shippedDefaults[i].name) {
      return std::string(reinterpret_cast<const char*>(shippedDefaults[i].bytes),
                         shippedDefaults[i].size);
    }
  }
  ADD_FAILURE() << name << " is not shipped";
  return "";
}

// Compares the bytes built into the program with the files they come from, so a stale build step
// shows up here. The last check rules out a match between two empty files.
TEST(ShippedDefaults, AreTheFilesOfTheRepository) {
  ASSERT_EQ(shippedDefaultCount, 2u);
  EXPECT_EQ(shipped("GUNMO.MDF"), readFile(fs::path(GUNMO_DEFAULTS_DIR) / "GUNMO.MDF"));
  EXPECT_EQ(shipped("gunmo.mcv"), readFile(fs::path(GUNMO_DEFAULTS_DIR) / "gunmo.mcv"));
  EXPECT_FALSE(shipped("gunmo.mcv").empty());
}

// Spells out offsets and bytes as numbers instead of using the PLAYER_* constants for the fields,
// so that a wrong constant or a changed byte order cannot slip through on both sides at once.
TEST(SamplePlayers, AreLittleEndianRecordsWithTheirMarks) {
  std::string file = samplePlayerFile();
  ASSERT_EQ(file.size(), static_cast<size_t>(SAMPLE_PLAYER_COUNT * PLAYER_RECORD_SIZE));
  // Record 1 at byte 236: "`@Luz `$Dorada", the Whip, 5000 gold, 12 + 22 strength.
  const unsigned char* record = reinterpret_cast<const unsigned char*>(file.data()) + 236;
  EXPECT_EQ(record[0], 14);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 1), 14), "`@Luz `$Dorada");
  EXPECT_EQ(record[80], 3);
  EXPECT_EQ(record[81], 0);
  EXPECT_EQ(record[82], 4);
  // The length 5 is given because a string built from the literal alone would stop at the zero
  // byte. It takes in the byte after the name, which must be zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 83), 5), std::string("Whip\0", 5));
  // Lowest byte first: 0x1388 is stored as 88 13 00 00 in bytes 109 to 112.
  EXPECT_EQ(record[109], 0x88);  // 5000 = 0x1388
  EXPECT_EQ(record[110], 0x13);
  EXPECT_EQ(record[111], 0);
  EXPECT_EQ(record[112], 0);
  EXPECT_EQ(record[119], 34);
  EXPECT_EQ(record[120], 0);
  EXPECT_EQ(record[SAMPLE_MARK_AFTER_NAME], 0xA5);
  EXPECT_EQ(record[SAMPLE_MARK_AFTER_GOLD], 2);
  EXPECT_EQ(record[SAMPLE_MARK_LAST], 0x5A);

  // Outside the fields and the marks, every byte is zero.
  std::set<int> marks = {SAMPLE_MARK_AFTER_NAME, SAMPLE_MARK_AFTER_GOLD, SAMPLE_MARK_LAST};
  for (int index = 0; index < SAMPLE_PLAYER_COUNT; ++index) {
    const unsigned char* bytes =
        reinterpret_cast<const unsigned char*>(file.data()) + index * PLAYER_RECORD_SIZE;
    // One past the name's last character: 1 + 14 = 15 for record 1, so bytes 0 to 14 are its name
    // field in use.
    int nameEnd = 1 + bytes[0];
    // The weapon's number and name are adjacent and form one range. For the Whip it runs from byte
    // 80 to 86: two bytes of number, one of length, four of name. Unused room after a name must be
    // zero as well.
    int weaponNameEnd = PLAYER_WEAPON_NAME + 1 + bytes[PLAYER_WEAPON_NAME];
    for (int at = 0; at < PLAYER_RECORD_SIZE; ++at) {
      bool field = at < nameEnd || (at >= PLAYER_WEAPON_NUMBER && at < weaponNameEnd) ||
                   (at >= PLAYER_GOLD && at < PLAYER_GOLD + 4) ||
                   (at >= PLAYER_STRENGTH && at < PLAYER_STRENGTH + 2);
      if (!field && !marks.count(at)) {
        EXPECT_EQ(bytes[at], 0) << "record " << index << " byte " << at;
      }
    }
  }
}

// Reads the fields back through the player accessors and compares them with the catalogue, so a
// change to a weapon's row is followed by the samples without new numbers here.
TEST(SamplePlayers, CarryTheirWeaponsNameAndStrength) {
  for (int index = 0; index < SAMPLE_PLAYER_COUNT; ++index) {
    PlayerRecord record = samplePlayerRecord(index);
    const SamplePlayer& sample = samplePlayers[index];
    uint16_t weapon = playerWeaponNumber(record);
    // An assertion, not an expectation, because the number is used as an index on the next line.
    ASSERT_LE(weapon, 15);
    const WeaponEntry& entry = weapon == 0 ? baseCatalogue[0] : shopCatalogue[weapon];
    EXPECT_EQ(record.bytes[PLAYER_WEAPON_NAME], entry.nameLength) << index;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record.bytes[PLAYER_WEAPON_NAME + 1]),
                          entry.nameLength),
              entry.name);
    EXPECT_EQ(playerStrength(record), sample.baseStrength + entry.strength);
    EXPECT_EQ(playerGold(record), sample.gold);
    // The length byte counts colour codes too, so a new sample name has to stay within 20
    // characters including them.
    EXPECT_LE(record.bytes[PLAYER_NAME], 20);
  }
}

// Gives each test a fresh temporary directory and an init call with captured output.
class InitTest : public ::testing::Test {
 protected:
  // Neither "new" nor "bbs" exists at first, so a test must either ask for parents or create the
  // folders itself.
  fs::path dir() const { return temp.path() / "new" / "bbs"; }
  // Clears both streams first, so that after a second call they hold just that call's messages.
  int init(const InitOptions& options) {
    out.str("");
    err.str("");
    return initBbsDirectory(dir(), options, out, err);
  }
  // Counts regular files at any depth. The error code keeps a missing folder from throwing; it
  // counts as 0.
  size_t filesUnder(const fs::path& folder) const {
    size_t files = 0;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
      files += entry.is_regular_file();
    }
    return files;
  }
  TempDir temp;
  std::ostringstream out, err;
};

TEST_F(InitTest, MakesTheDirectoryWithDefaultsAndNoPlayers) {
  ASSERT_EQ(init({.parents = true}), 0) << err.str();
  EXPECT_EQ(readFile(dir() / "GUNMO.MDF"), shipped("GUNMO.MDF"));
  EXPECT_EQ(readFile(dir() / "gunmo.mcv"), shipped("gunmo.mcv"));
  // Shows that the file is there, apart from its being empty.
  EXPECT_TRUE(fs::is_regular_file(dir() / "QVURN" / "PLAYER.DAT"));
  EXPECT_EQ(readFile(dir() / "QVURN" / "PLAYER.DAT"), "");
  // Without samples init leaves the users file unmade.
  EXPECT_FALSE(fs::exists(dir() / "USERS.TXT"));
  EXPECT_NE(out.str().find("QVURN\\PLAYER.DAT"), std::string::npos);
  EXPECT_NE(out.str().find("No players yet"), std::string::npos) << out.str();
  EXPECT_EQ(err.str(), "");
}

TEST_F(InitTest, MakesAnSshHostKeyOwnerOnlyAndSaysItsFingerprint) {
  ASSERT_EQ(init({.parents = true}), 0) << err.str();
  struct stat status {};
  ASSERT_EQ(::stat((dir() / SSH_HOST_KEY_FILE_NAME).c_str(), &status), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  std::string error;
  // Init has already made the key, so this call loads the stored one, and its fingerprint must be
  // the one that was printed.
  std::optional<HostKey> key = loadOrMakeHostKey(dir(), error);
  ASSERT_TRUE(key) << error;
  EXPECT_NE(out.str().find("SSH host key fingerprint: " + key->fingerprint + "\n"),
            std::string::npos)
      << out.str();
}

TEST_F(InitTest, MakesTheMetricsTokenOwnerOnly) {
  ASSERT_EQ(init({.parents = true}), 0) << err.str();
  struct stat status {};
  ASSERT_EQ(::stat((dir() / METRICS_TOKEN_FILE_NAME).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(dir() / METRICS_TOKEN_FILE_NAME).size(), 65u);
  EXPECT_NE(out.str().find(METRICS_TOKEN_FILE_NAME), std::string::npos) << out.str();
}

// Puts a key made elsewhere into the directory beforehand. Init must go ahead in spite of it,
// leave its bytes alone and print its fingerprint.
TEST_F(InitTest, KeepsAnSshHostKeyThatIsThere) {
  TempDir other;
  std::string error;
  std::optional<HostKey> old = loadOrMakeHostKey(other.path(), error);
  ASSERT_TRUE(old) << error;
  fs::create_directories(dir());
  fs::copy_file(other.path() / SSH_HOST_KEY_FILE_NAME, dir() / SSH_HOST_KEY_FILE_NAME);
  ASSERT_EQ(init({}), 0) << err.str();
  EXPECT_EQ(readFile(dir() / SSH_HOST_KEY_FILE_NAME),
            readFile(other.path() / SSH_HOST_KEY_FILE_NAME));
  EXPECT_NE(out.str().find(old->fingerprint), std::string::npos) << out.str();
}

// Compares the player file with samplePlayerFile and checks that the users file has exactly one
// entry per sample, flagged as awaiting a password and without a hash.
TEST_F(InitTest, SamplesEachAwaitAPassword) {
  ASSERT_EQ(init({.samples = true, .parents = true}), 0) << err.str();
  EXPECT_EQ(readFile(dir() / "QVURN" / "PLAYER.DAT"), samplePlayerFile());
  std::string error;
  std::optional<UsersFile> users = UsersFile::load(dir() / USERS_FILE_NAME, error);
  ASSERT_TRUE(users) << error;
  EXPECT_EQ(users->entries().size(), static_cast<size_t>(SAMPLE_PLAYER_COUNT));
  for (const SamplePlayer& sample : samplePlayers) {
    SCOPED_TRACE(sample.name);
    EXPECT_TRUE(users->awaitingPassword(plainName(sample.name)));
    EXPECT_FALSE(users->hashOf(plainName(sample.name)));
    EXPECT_NE(out.str().find('"' + plainName(sample.name) + '"'), std::string::npos);
  }
  EXPECT_NE(out.str().find("gunmo-bbs passwd --dir " + dir().string() + " NAME"),
            std::string::npos)
      << out.str();
}

TEST_F(InitTest, MakesNoMissingParentUnlessAsked) {
  EXPECT_EQ(init({}), 1);
  EXPECT_NE(err.str().find("--parents"), std::string::npos) << err.str();
  // Kept in a variable because str() returns a new string at each call, and begin and end must
  // come from the same one.
  const std::string said = err.str();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  // The refusal comes before any folder is made, so even the upper level is missing. The same call
  // with parents then succeeds.
  EXPECT_FALSE(fs::exists(temp.path() / "new"));
  EXPECT_EQ(init({.parents = true}), 0) << err.str();
}

TEST_F(InitTest, FillsAnEmptyExistingDirectory) {
  fs::create_directories(dir());
  EXPECT_EQ(init({}), 0) << err.str();
  EXPECT_TRUE(fs::exists(dir() / "QVURN" / "PLAYER.DAT"));
}

// Tries a link in place of the game folder, then one in place of a default file. In both cases
// init has to fail and nothing may appear at the far end.
TEST_F(InitTest, RefusesToFollowASymlinkPlantedInTheDirectory) {
  fs::create_directories(dir());
  fs::create_directories(temp.path() / "elsewhere");
  fs::create_directory_symlink(temp.path() / "elsewhere", dir() / "QVURN");
  EXPECT_EQ(init({}), 1);
  EXPECT_EQ(filesUnder(temp.path() / "elsewhere"), 0u);
  // Removed so that the second failure is due to the file link and not to this one.
  fs::remove(dir() / "QVURN");
  // The target does not exist, so an open that followed the link would create it, and the check
  // below would find it.
  fs::create_symlink(temp.path() / "elsewhere" / "mdf", dir() / "GUNMO.MDF");
  EXPECT_EQ(init({}), 1);
  EXPECT_FALSE(fs::exists(temp.path() / "elsewhere" / "mdf"));
}

// The parameter is the path, within the BBS directory, of the one file that is there before init
// runs.
class InitRefusal : public InitTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(InitRefusal, WritesNothingWhenAFileExists) {
  fs::path existing = dir() / GetParam();
  fs::create_directories(existing.parent_path());
  writeFile(existing, "the sysop's own");
  // Samples are asked for because USERS.TXT is a clash only then.
  EXPECT_EQ(init({.samples = true}), 1);
  EXPECT_NE(err.str().find("exists"), std::string::npos) << err.str();
  EXPECT_EQ(readFile(existing), "the sysop's own");
  // The one file is the sysop's own, so neither defaults nor key nor token were written.
  EXPECT_EQ(filesUnder(dir()), 1u);
}

// Each name appears as init writes it and in another case. For "qvurn/player.dat" the folder
// differs too, so both lookups have to ignore case.
INSTANTIATE_TEST_SUITE_P(Files, InitRefusal,
                         ::testing::Values("GUNMO.MDF", "gunmo.mcv", "Gunmo.MCV",
                                           "QVURN/PLAYER.DAT", "qvurn/player.dat", "USERS.TXT",
                                           "users.txt"));

// Gives the directory once as a plain argument and once with --dir. The content changed in between
// shows that the refused run left the file alone.
TEST_F(InitTest, ProgramRefusesASecondInitWithStatusOne) {
  ProgramRun first = runProgram({"init", "--parents", dir().string()});
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(readFile(dir() / "QVURN" / "PLAYER.DAT"), "");
  writeFile(dir() / "QVURN" / "PLAYER.DAT", "changed by play");
  ProgramRun second = runProgram({"init", "--dir", dir().string()});
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_NE(second.err.find("exists"), std::string::npos) << second.err;
  EXPECT_EQ(readFile(dir() / "QVURN" / "PLAYER.DAT"), "changed by play");
}

TEST_F(InitTest, ProgramTakesTheDirectoryEitherWay) {
  fs::create_directories(dir().parent_path());
  ProgramRun named = runProgram({"init", "--dir", dir().string(), "--samples"});
  EXPECT_EQ(named.exitStatus, 0) << named.err;
  EXPECT_EQ(readFile(dir() / "QVURN" / "PLAYER.DAT"), samplePlayerFile());
  // The directory is already filled, which would give status 1; status 2 shows that the doubled
  // argument is caught before init looks at it.
  ProgramRun both = runProgram({"init", "--dir", dir().string(), dir().string()});
  EXPECT_EQ(both.exitStatus, 2) << both.err;
}

// No player that init made can be taken by a caller: each waits for the
// sysop's password, and passwd lets that player in.
TEST_F(InitTest, NoSamplePlayerCanBeClaimedUntilTheSysopSetsAPassword) {
  ASSERT_EQ(init({.samples = true, .parents = true}), 0) << err.str();
  // Kept to show that the refused logins leave the player file unchanged, byte for byte.
  const std::string players = readFile(dir() / "QVURN" / "PLAYER.DAT");
  {
    // The block ends this server, and its caller before it, so that it is gone before the password
    // is set and a second server starts on the same directory.
    RunningServer server(testServerConfig(dir()));
    TelnetTestClient caller(server.port());
    for (const SamplePlayer& sample : samplePlayers) {
      SCOPED_TRACE(sample.name);
      caller.expect("Your name: ");
      caller.send(plainName(sample.name) + "\r\n");
      // A refusal leads back to the name prompt, so one connection can try all six players in
      // turn.
      caller.expect("The sysop must set a password for " + plainName(sample.name) + " first.");
    }
    caller.expect("Your name: ");
  }
  EXPECT_EQ(readFile(dir() / "QVURN" / "PLAYER.DAT"), players);
  std::istringstream password("tres palabras secretas\n");
  // Takes the password from the stream in place of a terminal. Rico Suave now has one, and the
  // login below must succeed with it.
  ASSERT_EQ(passwdCommand(dir(), {.typedName = "Rico Suave"}, password, minimumPasswordCost(),
                          out, err),
            0)
      << err.str();
  RunningServer server(testServerConfig(dir()));
  TelnetTestClient caller(server.port());
  logIn(caller, "Rico Suave", "tres palabras secretas");
}

}  // namespace
