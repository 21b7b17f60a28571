// The check of a BBS directory: a table of broken files, each found with
// its file, its line and its kind, and the shipped directory found sound.
// Before the system's headers, whose ECHO macro would replace a telnet option's name.
#include "bbs/testing/running_server.h"
#include "bbs/tools/check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "bbs/testing/ssh_keys.h"
#include "bbs/testing/test_support.h"

namespace {

namespace fs = std::filesystem;

// The line (from 1) where the text first stands in the bytes; 0 if nowhere.
int lineOf(const std::string& bytes, const std::string& text) {
  size_t at = bytes.find(text);
  if (at == std::string::npos) return 0;
  return static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<long>(at), '\n')) + 1;
}

// For a file that ends in a newline this is the number of its last line, where the check reports
// what is missing.
int lineCount(const std::string& bytes) {
  return static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// Works on a fresh directory made by init with its samples, which each test then damages in its
// own way. The helpers read the message file as it stands at the call, so a later call sees
// earlier changes.
class CheckTest : public InitDirTest {
 public:  // for the cases' lambdas
  std::string messages() { return readFile(dir() / "gunmo.mcv"); }
  // The shipped message file with one piece replaced.
  std::string messagesWith(const std::string& from, const std::string& to) {
    std::string file = messages();
    size_t at = file.find(from);
    // EXPECT, not ASSERT, because a function that returns a value cannot use ASSERT. When the
    // piece is not there the test fails and the file comes back unchanged. Only the first
    // occurrence is replaced.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) file.replace(at, from.size(), to);
    return file;
  }
  std::string findingsText(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& finding : findings) text += findingText(dir(), finding) + "\n";
    return text;
  }
};

TEST_F(CheckTest, TheShippedDirectoryIsSound) {
  std::vector<Finding> findings = checkBbsDirectory(dir());
  EXPECT_TRUE(findings.empty()) << findingsText(findings);
  EXPECT_EQ(checkSummary(dir(), findings), dir().string() + ": no faults, no warnings");
}

// One row of the table below. The line is returned by breakIt and not written in the row, because
// it depends on the shipped file's contents and on where the damage went.
struct BrokenCase {
  const char* name;
  // Breaks the directory; returns the finding's line (0: the file as a whole).
  std::function<int(CheckTest&, const fs::path&)> breakIt;
  FindingKind kind;
  const char* file;
  const char* what;  // a part of the finding's text
};

TEST_F(CheckTest, EachMistakeIsFoundWithItsFileLineAndKind) {
  const std::string bom = "\xEF\xBB\xBF";
  const BrokenCase cases[] = {
      {"a lost @end swallows the next message",
       [](CheckTest& test, const fs::path& dir) {
         std::string file = test.messages();
         // The search starts at message 3, so this is the @end that closes it. Erasing its 5
         // bytes, newline included, lets the text run on over "@message 4".
         size_t message3 = file.find("@message 3\n");
         size_t end = file.find("@end\n", message3);
         file.erase(end, 5);
         writeFile(dir / "gunmo.mcv", file);
         return lineOf(file, "@message 4\n");
       },
       FindingKind::Fault, "gunmo.mcv", "\"@message 4\" is inside the text of message 3"},
      {"an @end with a blank after it ends nothing",
       [](CheckTest& test, const fs::path& dir) {
         std::string file = test.messages();
         size_t message20 = file.find("@message 20\n");
         size_t end = file.find("@end\n", message20);
         // The blank keeps the first @end from closing message 20. The lines added after it give
         // the text a true @end to stop at, so the file can still be parsed.
         file.replace(end, 5, "@end \n@message 21\nx\n@end\n");
         writeFile(dir / "gunmo.mcv", file);
         return lineOf(file, "@end \n");
       },
       FindingKind::Fault, "gunmo.mcv", "\"@end \" is not \"@end\" (blanks after it)"},
      {"an extra %s",
       [](CheckTest& test, const fs::path& dir) {
         std::string file = test.messages();
         size_t message14 = file.find("@message 14\n");
         size_t placeholder = file.find("%s", message14);
         // Goes in before the placeholder already there, so the message holds two where the shop
         // fills one.
         file.insert(placeholder, "%s and ");
         writeFile(dir / "gunmo.mcv", file);
         // The finding stands at the "@message" line, not at the line with the extra placeholder.
         return lineOf(file, "@message 14\n");
       },
       FindingKind::Fault, "gunmo.mcv", "message 14 has 2 %s, but the shop fills 1"},
      {"a message missing",
       [](CheckTest& test, const fs::path& dir) {
         std::string file = test.messages();
         size_t message20 = file.find("@message 20\n");
         // Cuts from "@message 20" through its "@end" line; the 5 is the length of "@end\n".
         file.erase(message20, file.find("@end\n", message20) + 5 - message20);
         writeFile(dir / "gunmo.mcv", file);
         // A missing message has no line, so the last line of the shortened file is expected.
         return lineCount(file);
       },
       FindingKind::Fault, "gunmo.mcv", "message 20 is missing (not enough gold)"},
      {"the option missing",
       [](CheckTest& test, const fs::path& dir) {
         std::string file = test.messagesWith("@option 1 yes\n", "");
         writeFile(dir / "gunmo.mcv", file);
         return lineCount(file);
       },
       FindingKind::Fault, "gunmo.mcv", "option 1 is missing"},
      {"a curly quote",
       [](CheckTest& test, const fs::path& dir) {
         // E2 80 99 is U+2019 in UTF-8. The parser refuses the file at this character, so this is
         // the only finding from it.
         std::string file = test.messagesWith("Que? Ramon", "Que\xE2\x80\x99? Ramon");
         writeFile(dir / "gunmo.mcv", file);
         return lineOf(file, "Que\xE2\x80\x99");
       },
       FindingKind::Fault, "gunmo.mcv", "U+2019 has no code page 437 form"},
      {"a message the shop does not show",
       [](CheckTest& test, const fs::path& dir) {
         // The added message has its own @end and leaves message 14 whole, so nothing but the
         // unused number is reported.
         std::string file = test.messagesWith("@message 14\n", "@message 41\nx\n@end\n@message 14\n");
         writeFile(dir / "gunmo.mcv", file);
         return lineOf(file, "@message 41\n");
       },
       FindingKind::Warning, "gunmo.mcv", "message 41 is not one the shop shows"},
      {"no Description",
       [](CheckTest&, const fs::path& dir) {
         writeFile(dir / "GUNMO.MDF", "Name: Cuban Gunmonger\n");
         return 0;
       },
       FindingKind::Fault, "GUNMO.MDF", "no Description line"},
      {"a world-readable SSH_HOST_KEY",
       [](CheckTest&, const fs::path& dir) {
         ::chmod((dir / "SSH_HOST_KEY").c_str(), 0644);
         return 0;
       },
       FindingKind::Fault, "SSH_HOST_KEY", "others may read the private key (mode 0644)"},
      {"an SSH_HOST_KEY that is no key",
       [](CheckTest&, const fs::path& dir) {
         // The new file is given mode 0600 below, so that it passes the test of the permissions
         // and the loading is what fails.
         fs::remove(dir / "SSH_HOST_KEY");
         writeFile(dir / "SSH_HOST_KEY", "not a key\n");
         ::chmod((dir / "SSH_HOST_KEY").c_str(), 0600);
         return 0;
       },
       FindingKind::Fault, "SSH_HOST_KEY", "holds no private key that can be read"},
      {"a bad RLOGIN.TXT line",
       [](CheckTest&, const fs::path& dir) {
         writeFile(dir / "RLOGIN.TXT", "# fronts\n203.0.113.7 player=nobody\n");
         return 2;
       },
       FindingKind::Warning, "RLOGIN.TXT", "it lets no front BBS in"},
      {"a ban of half the Internet",
       [](CheckTest&, const fs::path& dir) {
         // The first line bans a single address and gives no finding. The second has 24 free bits,
         // 2^24 = 16777216 addresses.
         writeFile(dir / "BANNED.TXT", "192.0.2.7\n10.0.0.0/8 # bots\n");
         return 2;
       },
       FindingKind::Warning, "BANNED.TXT", "bans 10.0.0.0/8, 16777216 addresses"},
      {"an ALLOWED.TXT line that allows nothing",
       [](CheckTest&, const fs::path& dir) {
         // An expiry is understood only in the ban list; here it makes the whole line malformed,
         // and the address is not allowed either.
         writeFile(dir / "ALLOWED.TXT", "192.0.2.7 until=2030-01-01T00:00:00Z\n");
         return 1;
       },
       FindingKind::Warning, "ALLOWED.TXT", "it allows nothing"},
      {"an address list that is a directory",
       [](CheckTest&, const fs::path& dir) {
         // A directory under the list's name cannot be read as a file, so the finding is about the
         // file as a whole and no line is parsed.
         fs::create_directory(dir / "BANNED.TXT");
         return 0;
       },
       FindingKind::Warning, "BANNED.TXT", "the BBS reads nothing from it"},
      {"a damaged USERS.TXT line",
       [](CheckTest&, const fs::path& dir) {
         // The literal is split after \x01 because a hex escape takes every hex digit that
         // follows: "\x01a" would be the single byte 0x1A.
         writeFile(dir / "USERS.TXT", "Rico Suave\t\nAn\x01" "a\t\n");
         return 2;
       },
       FindingKind::Warning, "USERS.TXT",
       "a control character in the name: the line is kept as it is and claims no name"},
      {"a USERS.TXT saved again by an editor as UTF-8",
       [](CheckTest&, const fs::path& dir) {
         writeFile(dir / "USERS.TXT", "\xEF\xBB\xBFRico Suave\t\nJos\xC3\xA9\t\n");
         return 1;
       },
       FindingKind::Warning, "USERS.TXT", "begins with a UTF-8 byte-order mark"},
      {"a damaged KEYS.TXT line",
       [](CheckTest&, const fs::path& dir) {
         // The name and the tab are right, so the fault lies in the key text: '!' is no base64
         // character.
         writeFile(dir / "KEYS.TXT", "# keys\nAna\tssh-ed25519 AAAAnotbase64!!\n");
         return 2;
       },
       FindingKind::Warning, "KEYS.TXT",
       ": it lets no one in, and while it is there players without a password are refused"},
      {"a KEYS.TXT line without its name",
       [](CheckTest&, const fs::path& dir) {
         writeFile(dir / "KEYS.TXT", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI\n");
         return 1;
       },
       FindingKind::Warning, "KEYS.TXT", "no name and tab before the key"},
      {"a KEYS.TXT that is a directory",
       [](CheckTest&, const fs::path& dir) {
         // The keys file has a reader of its own, apart from the address lists, so its unreadable
         // case is tested separately.
         fs::create_directory(dir / "KEYS.TXT");
         return 0;
       },
       FindingKind::Warning, "KEYS.TXT", "no key lets anyone in"},
  };
  for (const BrokenCase& broken : cases) {
    SCOPED_TRACE(broken.name);
    // The first round also throws away the directory that the fixture made, so every case starts
    // in the same way and no damage carries over to the next.
    fs::remove_all(dir());
    SetUp();  // a fresh directory from the shipped defaults
    const int line = broken.breakIt(*this, dir());
    std::vector<Finding> findings = checkBbsDirectory(dir());
    // ASSERT, because front() of an empty vector below would be undefined.
    ASSERT_FALSE(findings.empty());
    // Only the first finding is held to the row. Damage that brings several must bring the
    // expected one first in the check's order.
    const Finding& found = findings.front();
    EXPECT_EQ(found.kind, broken.kind) << findingsText(findings);
    EXPECT_EQ(found.file, broken.file);
    EXPECT_EQ(found.line, line) << findingsText(findings);
    EXPECT_NE(found.what.find(broken.what), std::string::npos) << findingsText(findings);
    // Looks at all the findings, so a warning case must not cause a fault anywhere else in the
    // directory.
    EXPECT_EQ(hasFault(findings), broken.kind == FindingKind::Fault);
    // One line each, and never a control character from the file.
    for (const Finding& finding : findings) {
      std::string text = findingText(dir(), finding);
      EXPECT_TRUE(std::none_of(text.begin(), text.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 32; }))
          << text;
    }
  }
}

TEST_F(CheckTest, AByteOrderMarkIsTakenForUtf8InTheMessagesAndSkippedInTheLists) {
  const std::string bom = "\xEF\xBB\xBF";
  // The second form in the loop is cut after the first newline, which drops the charset line and
  // leaves only the mark to tell the encoding.
  std::string shipped = messages();
  // Before "@charset utf-8", and in place of it: both UTF-8.
  for (const std::string& file :
       {bom + shipped, bom + shipped.substr(shipped.find('\n') + 1)}) {
    writeFile(dir() / "gunmo.mcv", file);
    std::vector<Finding> findings = checkBbsDirectory(dir());
    EXPECT_TRUE(findings.empty()) << findingsText(findings);
  }
  // Were the mark read as part of the address, the first line of each list would be malformed and
  // bring a warning.
  writeFile(dir() / "BANNED.TXT", bom + "192.0.2.7\n");
  writeFile(dir() / "ALLOWED.TXT", bom + "192.0.2.8\n");
  writeFile(dir() / "RLOGIN.TXT", bom + "192.0.2.9\n");
  std::vector<Finding> findings = checkBbsDirectory(dir());
  EXPECT_TRUE(findings.empty()) << findingsText(findings);
}

TEST_F(CheckTest, SoundKeysCommentsAndBlankLinesOfKeysTxtAreNoFinding) {
  // The key is made in the parent folder, so that its files do not lie in the directory being
  // checked.
  std::optional<TestKey> key = makeTestKey(dir().parent_path(), "ana", "ed25519");
  ASSERT_TRUE(key) << "ssh-keygen made no key";
  // The line ends in CRLF, so a CR after the key must not count as damage either.
  writeFile(dir() / "KEYS.TXT", "# Ana's laptop\n\nAna\t" + key->line + "\r\n");
  std::vector<Finding> findings = checkBbsDirectory(dir());
  EXPECT_TRUE(findings.empty()) << findingsText(findings);
}

TEST_F(CheckTest, TheKeyIsCheckedOnlyWhenSshIsServed) {
  ::chmod((dir() / "SSH_HOST_KEY").c_str(), 0640);
  // Mode 0640 lets the group read the key. The directory is the same in both calls; only the scope
  // differs.
  EXPECT_TRUE(hasFault(checkBbsDirectory(dir(), CheckScope{.ssh = true})));
  EXPECT_FALSE(hasFault(checkBbsDirectory(dir(), CheckScope{.ssh = false})));
}

TEST_F(CheckTest, TheCommandPrintsEachFindingAndASummaryAndExitsOneOnAFault) {
  writeFile(dir() / "RLOGIN.TXT", "203.0.113.7 new-players=maybe\n");
  // The one bad line is a warning, and warnings alone leave the exit status at 0.
  ProgramRun sound = runProgram({"check", "--dir", dir().string()});
  EXPECT_EQ(sound.exitStatus, 0) << sound.err;
  EXPECT_EQ(sound.out, (dir() / "RLOGIN.TXT").string() + ":1: warning: " +
                           "not understood: new-players=maybe: it lets no front BBS in\n" +
                           dir().string() + ": no faults, 1 warning\n");
  // Renaming message 9 makes two findings: 9 is missing, a fault, and 99 is not shown, a warning.
  // With the RLOGIN.TXT line still there, that makes 1 fault and 2 warnings.
  writeFile(dir() / "gunmo.mcv", messagesWith("@message 9\n", "@message 99\n"));
  ProgramRun broken = runProgram({"check", "--dir", dir().string()});
  EXPECT_EQ(broken.exitStatus, 1);
  EXPECT_NE(broken.out.find(dir().string() + ": 1 fault, 2 warnings\n"), std::string::npos)
      << broken.out;
  // A directory that is not there exits with 2, apart from the 1 of a fault that was found.
  EXPECT_EQ(runProgram({"check", "--dir", (dir() / "nowhere").string()}).exitStatus, 2);
}

TEST_F(CheckTest, ServeRefusesAFaultWithTheChecksLinesAndServesAnywayWhenTold) {
  std::string file = messages();
  size_t message3 = file.find("@message 3\n");
  file.erase(file.find("@end\n", message3), 5);
  writeFile(dir() / "gunmo.mcv", file);
  const std::string finding = (dir() / "gunmo.mcv").string() + ":" +
                              std::to_string(lineOf(file, "@message 4\n")) +
                              ": fault: \"@message 4\" is inside the text of message 3";
  // runProgram waits for the program to exit, so a serve that did start would hold the test here.
  // Port 0 lets the system pick a free one.
  ProgramRun refused =
      runProgram({"serve", "--dir", dir().string(), "--listen", "127.0.0.1:0"});
  EXPECT_EQ(refused.exitStatus, 1);
  // rfind from position 0 matches only at the start, so the finding must be the first thing
  // printed.
  EXPECT_EQ(refused.err.rfind(finding, 0), 0u) << refused.err;
  EXPECT_NE(refused.err.find("not serving with these faults"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("listening"), std::string::npos) << refused.err;

  // The arguments are looked at before the directory.
  ProgramRun badAddress = runProgram({"serve", "--dir", (dir() / "nowhere").string(), "--listen", "1.2.3"});
  // Both the directory and the address are wrong here, so the message shows which was looked at
  // first.
  EXPECT_EQ(badAddress.exitStatus, 2);
  EXPECT_NE(badAddress.err.find("--listen takes HOST:PORT, not 1.2.3"), std::string::npos)
      << badAddress.err;
}

// The server itself, as tests and programs other than serve start it.
TEST_F(CheckTest, AShopThatCannotStartKeepsTheServerFromStartingWithItsCause) {
  writeFile(dir() / "gunmo.mcv", messagesWith("Que? Ramon", "Que\xE2\x80\x99? Ramon"));
  // messages() reads the file just written, so the line is found in the changed text.
  const std::string cause = "the shop did not start: gunmo.mcv line " +
                            std::to_string(lineOf(messages(), "Que\xE2\x80\x99")) +
                            ": U+2019 has no code page 437 form";
  // A try block, because the message of the exception is compared and not only its type. Reaching
  // ADD_FAILURE means that the constructor returned.
  try {
    Server server(testServerConfig(dir()));
    ADD_FAILURE() << "the server started";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind(cause, 0), 0u) << error.what();
  }
}

}  // namespace
