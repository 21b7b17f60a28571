// The host's services as a module meets them: message files and options,
// the description file, the log, storage and the text helpers.
#include <algorithm>
#include <climits>
#include <cstring>
#include <sstream>

#include "host/host_test_support.h"

namespace {

class ServicesTest : public HostFixture {
 protected:
  // Runs `act` inside a call of probe 0 on channel 0 and returns what the
  // call sent.
  std::string inCall(std::function<void()> act, int channel = 0) {
    // State 0 means that the module is not running, so the first call loads it and later calls of
    // the same test reuse it.
    if (host->stateOf("ALPHA") == 0) host->load(probeModule<0>());
    // The user's state number decides which module gets the input event, so it must be set before
    // the injection.
    host->user(channel).moduleState = host->stateOf("ALPHA");
    // The hostSend at the end lets a test only format its text. Returning 1 keeps the channel in
    // the module; 0 would take it to the top level, with a line of the host's own among the sends.
    probes[0].act = [act] {
      act();
      hostSend(hostChannel);
      return 1;
    };
    // Sends from earlier calls are counted first and skipped below. The injection runs to its end
    // before it returns, so an act may capture a test's locals by reference.
    size_t before = recorder.of("sent").size();
    host->inject(channel);
    std::vector<Seen> sends = recorder.of("sent");
    std::string text;
    for (size_t i = before; i < sends.size(); ++i) text += sends[i].text;
    return text;
  }
};

// Message 5 takes one argument and message 9 two. The doubled backslash leaves \e in the file for
// the parser to turn into an escape character, while \xdb\xb2 are raw bytes that must come through
// unchanged.
const char* kMessages =
    "@option 1 yes\n"
    "@message 5\n"
    "\\e[1;32mWhat will it be, %s?\\e[0m \xdb\xb2\n"
    "@end\n"
    "@message 9\n"
    "%s for %s gold\n"
    "@end\n";

// The argument holds a colour code, a %s and a %%, which would come out changed if arguments were
// formatted a second time.
TEST_F(ServicesTest, MessagesAreFormattedWithTheirArgumentsAsTheyAre) {
  disk.put("gunmo.mcv", kMessages);
  start();
  int32_t handle = 0;
  std::string sent = inCall([&] {
    handle = hostOpenMessages("GUNMO.MCV");  // found without regard to case
    hostSelectMessages(handle);
    hostMessage(5, "`4Ra%sm%%on");
    hostMessage(9, "Uzi");  // one argument short: its placeholder yields nothing
  });
  EXPECT_GT(handle, 0);
  // The two messages join without a line break, so the line feed before @end is not part of a
  // text. The missing second argument leaves two blanks before "gold".
  EXPECT_EQ(sent, "\x1b[1;32mWhat will it be, `4Ra%sm%%on?\x1b[0m \xdb\xb2Uzi for  gold");
}

// Message 5 is in the file but asked too early, message 6 is asked in time but absent. Each logs
// its own reason, and the text after them still goes out.
TEST_F(ServicesTest, AMessageTheFileLacksFormatsNothingAndIsLogged) {
  disk.put("gunmo.mcv", kMessages);
  start();
  std::string sent = inCall([] {
    hostMessage(5, "before any file is selected");
    hostSelectMessages(hostOpenMessages("gunmo.mcv"));
    hostMessage(6);
    hostText("[%s]", "ok");
  });
  EXPECT_EQ(sent, "[ok]");
  EXPECT_TRUE(recorder.loggedSomething("message 5 asked with no message file selected"));
  EXPECT_TRUE(recorder.loggedSomething("message 6 is not in the selected message file"));
}

TEST_F(ServicesTest, AMissingOrMalformedMessageFileIsLoggedWithItsLine) {
  disk.put("bad.mcv", "@option 1 yes\n@message 3\nfine\n@end\n@message 4\n50%\n@end\n");
  start();
  EXPECT_EQ(hostOpenMessages("missing.mcv"), HOST_NO_MESSAGES);
  EXPECT_TRUE(recorder.loggedSomething("missing.mcv: message file cannot be read"));
  EXPECT_EQ(hostOpenMessages("bad.mcv"), HOST_NO_MESSAGES);
  EXPECT_TRUE(recorder.loggedSomething("bad.mcv line 6: a % ends the line"));
  EXPECT_EQ(hostOpenMessages("..\\bad.mcv"), HOST_NO_MESSAGES);

  // Selecting the failed handle is quiet and serves nothing.
  host->load(probeModule<0>());
  // The module is loaded before this count, so that lines its loading may log cannot upset the
  // comparison below.
  size_t logged = recorder.of("logged").size();
  std::string sent = inCall([] {
    hostSelectMessages(HOST_NO_MESSAGES);
    hostText("x");
  });
  EXPECT_EQ(sent, "x");
  EXPECT_EQ(recorder.of("logged").size(), logged);
}

TEST_F(ServicesTest, HandlesAreDistinctAndAClosedFileServesNoMore) {
  disk.put("a.mcv", "@message 1\nfrom a\n@end\n");
  disk.put("b.mcv", "@message 1\nfrom b\n@end\n");
  start();
  // Files are opened here outside any call, which is allowed: only selecting and formatting follow
  // inside one.
  int32_t a = hostOpenMessages("a.mcv");
  int32_t b = hostOpenMessages("b.mcv");
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  std::string sent = inCall([&] {
    hostSelectMessages(b);
    hostMessage(1);
    hostSelectMessages(a);
    hostMessage(1);
    // Closing the selected file ends its service at once, and selecting its old handle again finds
    // nothing, so neither of the last two requests adds text.
    hostCloseMessages(a);
    hostMessage(1);  // the selected file was closed
    hostSelectMessages(a);
    hostMessage(1);
  });
  EXPECT_EQ(sent, "from bfrom a");
}

TEST_F(ServicesTest, OptionOneComesFromTheFileUnlessTheUserHasAnAnswer) {
  disk.put("yes.mcv", "@option 1 yes\n");
  disk.put("no.mcv", "@option 1 no\n@option 2 yes\n");
  disk.put("none.mcv", "# no options\n");
  start();
  int32_t yes = hostOpenMessages("yes.mcv");
  int32_t no = hostOpenMessages("no.mcv");
  int32_t none = hostOpenMessages("none.mcv");
  // Runs the question inside a call on the given channel, since a user's answer counts only there.
  // The result starts at -1, which no answer gives, so a call that never ran would show.
  auto answer = [&](int32_t handle, int option, int channel) {
    int result = -1;
    inCall([&] {
      hostSelectMessages(handle);
      result = hostYesNo(option);
    }, channel);
    return result;
  };
  EXPECT_EQ(answer(yes, 1, 0), 1);
  EXPECT_EQ(answer(no, 1, 0), 0);
  EXPECT_EQ(answer(no, 2, 0), 1);
  EXPECT_EQ(answer(none, 1, 0), 0);
  EXPECT_EQ(answer(HOST_NO_MESSAGES, 1, 0), 0);

  host->setOption(3, 1, false);  // one caller turned away
  EXPECT_EQ(answer(yes, 1, 3), 0);
  EXPECT_EQ(answer(yes, 1, 0), 1);
  // An answer of the user overrides the file's "no" and also serves when no file is selected.
  host->setOption(0, 1, true);
  EXPECT_EQ(answer(no, 1, 0), 1);
  EXPECT_EQ(answer(HOST_NO_MESSAGES, 1, 0), 1);
  // Removing the override brings back the file's answer, not a plain no.
  host->setOption(3, 1, std::nullopt);
  EXPECT_EQ(answer(yes, 1, 3), 1);
}

TEST_F(ServicesTest, TheDescriptionComesFromItsLine) {
  // One line tries several rules together: the key in lower case, blanks on both sides, CRLF
  // endings, and a Key line before it that must be passed over. The file is also asked for in
  // another case than it is stored.
  disk.put("GUNMO.MDF", "# module file\r\nKey: GUNMO\r\ndescription:   Cuban Gunmonger  \r\n");
  disk.put("EMPTY.MDF", "# nothing\nTitle: x\n");
  start();
  EXPECT_STREQ(hostDescription("gunmo.mdf"), "Cuban Gunmonger");
  EXPECT_STREQ(hostDescription("EMPTY.MDF"), "");
  EXPECT_TRUE(recorder.loggedSomething("warning: EMPTY.MDF: no Description line"));
  EXPECT_STREQ(hostDescription("NONE.MDF"), "");
  EXPECT_TRUE(recorder.loggedSomething("warning: NONE.MDF: description file cannot be read"));
}

TEST_F(ServicesTest, StatusAndLogReachTheObserverAndTheTimedLog) {
  std::ostringstream log;
  HostConfig config;
  config.logStream = &log;
  start(config);
  hostStatus("VURN IGM \"Gunmonger\" v1.10", "Initialization Successful");
  hostLog("player file cannot be written");
  EXPECT_EQ(recorder.of("status").at(0).text,
            "VURN IGM \"Gunmonger\" v1.10|Initialization Successful");
  EXPECT_TRUE(recorder.loggedSomething("VURN IGM \"Gunmonger\" v1.10: Initialization Successful"));
  EXPECT_TRUE(recorder.loggedSomething("player file cannot be written"));
  // Control characters are written out as \x and two hex digits, so each text stays on one line of
  // the log.
  hostLog("record 3 of QV\rURN\nforged line\x1b[2J");  // outside texts cannot break the log
  EXPECT_EQ(recorder.events.back().text, "record 3 of QV\\x0DURN\\x0Aforged line\\x1B[2J");
  // A module's texts are code page 437: in the UTF-8 log, E2 80 A8 is
  // "ΓÇ¿", not a line separator, and 9B is "¢", not a CSI.
  hostLog("Jos\x82 \xe2\x80\xa8 \x9b" "2J");
  // The literal is split before "2J" because a hex escape takes in every hex digit that follows,
  // and the 2 would join it.
  EXPECT_EQ(recorder.events.back().text, "Jos\xc3\xa9 \xce\x93\xc3\x87\xc2\xbf \xc2\xa2" "2J");
  std::string written = log.str();
  // One line from hostStatus and three from hostLog; a raw line feed let through from the third
  // text would make it five.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 4);
  // "YYYY-MM-DD HH:MM:SS " before each line.
  std::string first = log.str().substr(0, log.str().find('\n'));
  // The time takes 19 characters and a blank, so the text starts at index 20.
  ASSERT_GT(first.size(), 20u);
  EXPECT_EQ(first[4], '-');
  EXPECT_EQ(first[13], ':');
  EXPECT_EQ(first.substr(20), "VURN IGM \"Gunmonger\" v1.10: Initialization Successful");
}

TEST_F(ServicesTest, StorageIsZeroFilledCountedAndBounded) {
  HostConfig config;
  config.storageLimit = 1000;
  start(config);
  unsigned char* block = static_cast<unsigned char*>(hostAllocZeroed(600));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(block[i], 0) << i;
  std::memset(block, 0xAA, 600);  // the host owns it; the leak checker stays quiet
  EXPECT_EQ(host->storageUsed(), 600u);
  // 600 + 401 is one byte over the limit, while the 400 after it fill the limit exactly and leave
  // no room even for one byte. The refused request must not count as used.
  EXPECT_EQ(hostAllocZeroed(401), nullptr);
  EXPECT_NE(hostAllocZeroed(400), nullptr);
  EXPECT_EQ(hostAllocZeroed(1), nullptr);
  EXPECT_EQ(host->storageUsed(), 1000u);

  // The old host must go before the new one starts, because only one may exist at a time.
  host.reset();
  start();  // no limit: still no block beyond what can be real
  // With the default limit of SIZE_MAX only the fixed ceiling on a single block can refuse these
  // sizes.
  EXPECT_EQ(hostAllocZeroed(SIZE_MAX), nullptr);
  EXPECT_EQ(hostAllocZeroed(SIZE_MAX / 2 + 1), nullptr);
  EXPECT_NE(hostAllocZeroed(256 * 507), nullptr);
  EXPECT_EQ(host->storageUsed(), 256u * 507u);
}

// A module may keep pointers in its own data across a restart, so the block must stay both
// readable and unchanged.
TEST_F(ServicesTest, StorageSurvivesARebootOfItsModule) {
  start();
  void* kept = nullptr;
  probes[0].act = nullptr;
  host->load(probeModule<0>());
  kept = hostAllocZeroed(64);
  std::memset(kept, 1, 64);
  host->reboot("ALPHA");
  EXPECT_EQ(static_cast<unsigned char*>(kept)[63], 1);
}

// Several pairs differ by exactly 0x20, as a capital and its small letter do: "@" and "`", "[" and
// "{", 0xC4 and 0xE4. Folding by that bit without checking for A to Z would call them the same.
TEST(HostHelpersTest, SameTextIgnoresTheCaseOfAsciiLettersOnly) {
  struct Case {
    const char* first;
    const char* second;
    int same;
  } cases[] = {
      {"QVURN\n", "qvurn\n", 1}, {"", "", 1},        {"abc", "abd", 0},
      {"abc", "ab", 0},          {"ab", "abc", 0},   {"\x80", "\xa0", 0},  // not Latin-1 case
      {"\xc4", "\xe4", 0},       {"@[", "`{", 0},    {"Gun-Mo 7", "gUN-mO 7", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(hostSameText(c.first, c.second), c.same) << c.first;
}

TEST(HostHelpersTest, NumberTextIsDecimalInRoomForTheGroupedForm) {
  struct Case {
    int32_t value;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {-1, "-1"}, {1234567, "1234567"},
               {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const Case& c : cases) EXPECT_STREQ(hostNumberText(c.value), c.text);
  char* text = hostNumberText(INT32_MIN);
  // Fills the buffer to its last byte, beyond the 11 characters of the longest number, as a caller
  // does that adds grouping in place.
  std::memset(text, 'x', HOST_NUMBER_TEXT_SIZE - 1);  // all of it may be written
  text[HOST_NUMBER_TEXT_SIZE - 1] = '\0';
  char* other = hostNumberText(5);
  EXPECT_STREQ(other, "5");
  // Had the second number shared the buffer, the filled text would have shrunk to "5".
  EXPECT_EQ(std::strlen(text), HOST_NUMBER_TEXT_SIZE - 1);  // the next one did not reuse it
}

// No fixture here, so no host exists. The calls without a result have nothing to check beyond
// returning at all.
TEST(HostHelpersTest, ServicesWithoutAHostDoNoHarm) {
  EXPECT_EQ(hostOpenMessages("gunmo.mcv"), HOST_NO_MESSAGES);
  EXPECT_EQ(hostAllocZeroed(10), nullptr);
  EXPECT_STREQ(hostDescription("GUNMO.MDF"), "");
  EXPECT_EQ(hostYesNo(1), 0);
  EXPECT_EQ(hostOpen("x", HOST_READ_BINARY), nullptr);
  EXPECT_EQ(hostRegister(nullptr), 0);
  hostMessage(1);
  hostText("x");
  hostSend(0);
  commsInject(0, 3);
  EXPECT_EQ(commsPassKey(0, 'a'), 0);
}

}  // namespace
