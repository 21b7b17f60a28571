// The stand-in host's loop: module table, one call at a time, input and
// output, seen through the host's API and the module's view of it.
#include <stdexcept>

#include "host/host_test_support.h"

namespace {

using HostTest = HostFixture;

// ---- Configuration -------------------------------------------------------------

TEST_F(HostTest, ChannelCountOutsideOneTo256IsRefused) {
  for (int channels : {-1, 0, 257, 1000}) {
    // The disk is set so that the channel count is the only ground left for refusal. A missing
    // disk throws the same exception type and would hide a count let through.
    HostConfig config;
    config.channels = channels;
    config.disk = &disk;
    EXPECT_THROW(Host{config}, std::invalid_argument) << channels;
  }
  for (int channels : {1, 256}) {
    HostConfig config;
    config.channels = channels;
    config.disk = &disk;
    Host edge(config);
    EXPECT_EQ(edge.channels(), channels);
    // The global that modules read has to follow the host just built: 1 in the first round, 256 in
    // the second.
    EXPECT_EQ(hostChannelCount, channels);
  }
  EXPECT_THROW(Host{HostConfig{}}, std::invalid_argument);  // no disk
  EXPECT_EQ(start().channels(), 16);
}

// ---- Modules and state numbers --------------------------------------------------

TEST_F(HostTest, StateNumbersFollowTheOrderOfRegistration) {
  start();
  // ALPHA still runs its start-up but returns before hostRegister, so it uses up no number: BRAVO
  // gets 1 and CHARLIE gets 2.
  probes[0].registers = false;
  host->load(probeModule<0>());
  host->load(probeModule<1>());
  host->load(probeModule<2>());
  EXPECT_EQ(probes[0].startups, 1);
  EXPECT_EQ(host->stateOf("ALPHA"), 0);  // registered nothing: no number
  EXPECT_EQ(probes[1].registeredAs, 1);
  EXPECT_EQ(probes[2].registeredAs, 2);
  EXPECT_EQ(host->stateOf("BRAVO"), 1);
  // keyOf is the way back from number to key. 0 stands for no module and 3 is one past the last
  // number given, so both answer with an empty key.
  EXPECT_EQ(host->keyOf(2), "CHARLIE");
  EXPECT_EQ(host->keyOf(0), "");
  EXPECT_EQ(host->keyOf(3), "");
  EXPECT_TRUE(recorder.loggedSomething("ALPHA registered nothing"));
}

TEST_F(HostTest, AModuleThatRegistersAgainGetsTheNumberItHad) {
  start();
  host->load(probeModule<0>());
  host->load(probeModule<1>());
  // A reboot is one shutdown and a second start-up in the same host, so the probe registers twice
  // and must be told 1 both times.
  host->reboot("ALPHA");
  EXPECT_EQ(probes[0].shutdowns, 1);
  EXPECT_EQ(probes[0].startups, 2);
  EXPECT_EQ(probes[0].registeredAs, 1);

  // Shut down and loaded again later, with a newcomer in between.
  host->shutdown("BRAVO");
  // CHARLIE arrives while BRAVO is down and gets 3, not the free-looking 2. A number stays with
  // its key, so a channel's stored moduleState cannot come to mean another module.
  host->load(probeModule<2>());
  host->load(probeModule<1>());
  EXPECT_EQ(probes[2].registeredAs, 3);
  EXPECT_EQ(probes[1].registeredAs, 2);
  EXPECT_EQ(host->keyOf(2), "BRAVO");
}

TEST_F(HostTest, HostRegisterOutsideAStartUpIsRefused) {
  start();
  giveChannelToAlpha(0);
  // The refusal is the answer 0, so the start value must be something else. A routine that did not
  // run would leave -1.
  int16_t answer = -1;
  // The probe's act runs inside its input routine, long after its start-up has returned, which
  // makes this registration come too late. No number 2 may be handed out for it either.
  probes[0].act = [&] {
    ModuleDescriptor descriptor{};
    answer = hostRegister(&descriptor);
    return 1;
  };
  type(0, "\r");
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(recorder.loggedSomething("hostRegister outside"));
  EXPECT_EQ(host->keyOf(2), "");
}

TEST_F(HostTest, AModuleThatRegisteredNothingIsNeverCalled) {
  start();
  probes[0].registers = false;
  host->load(probeModule<0>());
  host->user(0).moduleState = 1;  // the number it would have had
  // State 1 was forced by hand and names no module here. The host has to notice that when input
  // arrives, tell the caller and put the state back to 0.
  type(0, "hello\r");
  EXPECT_TRUE(probes[0].calls.empty());
  EXPECT_EQ(host->user(0).moduleState, 0);
  EXPECT_NE(recorder.sentTo(0).find("not running"), std::string::npos);
}

TEST_F(HostTest, AShutDownModuleIsCalledNoMoreAndItsChannelsGoToTheTopLevel) {
  start();
  giveChannelToAlpha(3);
  host->user(3).subState = 7;
  host->shutdown("ALPHA");
  EXPECT_EQ(probes[0].shutdowns, 1);
  EXPECT_EQ(host->stateOf("ALPHA"), 0);
  // Whatever loading and shutting down recorded is dropped, so the count of five below covers only
  // what the input and the injected event cause.
  recorder.events.clear();

  type(3, "x\r");
  host->inject(3);
  EXPECT_TRUE(probes[0].calls.empty());
  EXPECT_EQ(host->user(3).moduleState, 0);
  std::vector<Seen> seen = recorder.withoutLog();
  // The five are the echo of x, the echo of the line end (not compared here), the notice to the
  // caller, the entry to the top level and the empty line made by the injected event.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], (Seen{"echoed", 3, "x"}));
  EXPECT_EQ(seen[2].kind, "sent");
  EXPECT_EQ(seen[2].channel, 3);
  EXPECT_EQ(seen[3], (Seen{"entered", 3}));
  EXPECT_TRUE(recorder.loggedSomething("channel 3: state 1 names no running module"));
  // At the top level now: the injected event reaches the top level's line.
  EXPECT_EQ(seen[4], (Seen{"line", 3, ""}));
}

TEST_F(HostTest, TheHostShutsDownRunningModulesWhenItStops) {
  start();
  host->load(probeModule<0>());
  host->load(probeModule<1>());
  host->shutdown("BRAVO");
  // Destroying the host shuts down ALPHA, which still runs. The probes are globals and outlive the
  // host, so their counts can be read afterwards.
  host.reset();
  EXPECT_EQ(probes[0].shutdowns, 1);
  EXPECT_EQ(probes[1].shutdowns, 1);  // not a second time
}

// ---- One call at a time -----------------------------------------------------------

TEST_F(HostTest, AnInjectedEventRunsAfterTheCallThatInjectedIt) {
  start();
  giveChannelToAlpha(0);
  probes[0].act = [] {
    // The probe records a call before it runs act, so the size is 1 during the first call. Without
    // this test each injected call would inject the next one, up to the host's bound.
    if (probes[0].calls.size() == 1) {
      commsInject(hostChannel, 3);
      hostText("first");
      hostSend(hostChannel);
    }
    return 1;
  };
  type(0, "go now\r");
  ASSERT_EQ(probes[0].calls.size(), 2u);
  // A depth of 1 shows that the injected call began only after the first had returned. Run from
  // within commsInject it would have reached 2.
  EXPECT_EQ(probes[0].deepest, 1);
  EXPECT_EQ(probes[0].calls[0].words, (std::vector<std::string>{"go", "now"}));
  EXPECT_TRUE(probes[0].calls[1].words.empty());
  // The word list ends in a null pointer even when there are no words, so a module may read
  // hostWords[0] in an injected call.
  EXPECT_TRUE(probes[0].calls[1].wordsTerminated);
  std::vector<Seen> seen = recorder.withoutLog();
  std::vector<Seen> calledAndSent;
  for (const Seen& s : seen) {
    if (s.kind == "called" || s.kind == "sent") calledAndSent.push_back(s);
  }
  // The send comes first because the host reports a call only once the routine has returned. The
  // numbers after the key are the result 1, module state 1 and sub-state 0.
  std::vector<Seen> expected = {{"sent", 0, "first"},
                                {"called", 0, "ALPHA", 1, 1, 0},
                                {"called", 0, "ALPHA", 1, 1, 0}};
  EXPECT_EQ(calledAndSent, expected);
}

TEST_F(HostTest, AnInjectedEventGoesToTheModuleNamedAtThatMoment) {
  start();
  giveChannelToAlpha(0);
  host->load(probeModule<1>());
  // The state changes before the injection, but what counts is the state when the event runs.
  // ALPHA therefore gets the typed line alone, and BRAVO, loaded second and so number 2, gets the
  // event.
  probes[0].act = [] {
    hostUser->moduleState = 2;  // hand the channel to BRAVO
    hostUser->subState = 32000;
    commsInject(hostChannel, 3);
    return 1;
  };
  type(0, "\r");
  EXPECT_EQ(probes[0].calls.size(), 1u);
  ASSERT_EQ(probes[1].calls.size(), 1u);
  EXPECT_EQ(probes[1].calls[0].subState, 32000);
  EXPECT_TRUE(probes[1].calls[0].words.empty());

  // An event injected at state 0 by the host itself reaches the top level
  // as an empty line.
  host->user(0).moduleState = 0;
  host->inject(0);
  EXPECT_EQ(recorder.events.back(), (Seen{"line", 0, ""}));
}

TEST_F(HostTest, AnEventForAnotherChannelRunsWithThatChannelsData) {
  start();
  giveChannelToAlpha(0);
  host->user(5).moduleState = 1;
  host->user(5).subState = 9;
  probes[0].act = [] {
    // Only the call on channel 0 injects. The call this causes on channel 5 would otherwise queue
    // another for itself, and the count of two would not hold.
    if (hostChannel == 0) commsInject(5, 3);
    return 1;
  };
  type(0, "\r");
  ASSERT_EQ(probes[0].calls.size(), 2u);
  EXPECT_EQ(probes[0].calls[1].channel, 5);
  // Sub-state 9 was stored for channel 5 only, so seeing it proves that hostUser was switched
  // along with hostChannel before the call.
  EXPECT_EQ(probes[0].calls[1].subState, 9);
  EXPECT_EQ(probes[0].calls[1].channelCount, 16);
}

TEST_F(HostTest, AChannelThatKeepsInjectingIsStoppedAtTheBound) {
  HostConfig config;
  config.injectionBound = 5;
  start(config);
  giveChannelToAlpha(0);
  giveChannelToAlpha(1);
  probes[0].act = [] {
    commsInject(hostChannel, 3);
    return 1;
  };
  type(0, "\r");
  EXPECT_EQ(probes[0].calls.size(), 6u);  // the line's call, then 5 injected
  EXPECT_EQ(host->user(0).moduleState, 0);
  EXPECT_TRUE(recorder.loggedSomething("channel 0: more than 5 injected calls in a row"));
  EXPECT_NE(recorder.sentTo(0).find("stopped answering"), std::string::npos);
  // Reaching the bound ends the stay in the module: the state goes to 0, the caller is told, and
  // entry to the top level is the last event.
  EXPECT_EQ(recorder.events.back(), (Seen{"entered", 0}));

  // The count starts again for the next input.
  probes[0].calls.clear();
  // The other channel is used because channel 0 has left the module. It gets the full six calls
  // again, so nothing is carried over from the first run.
  type(1, "\r");
  EXPECT_EQ(probes[0].calls.size(), 6u);
}

TEST_F(HostTest, TheBoundCountsOnlyInjectionsInARow) {
  HostConfig config;
  config.injectionBound = 3;
  start(config);
  giveChannelToAlpha(0);
  probes[0].act = [] {
    // Calls 1 and 2 of each line inject and call 3 does not, so a line makes three calls with two
    // injections in a row. Four lines give 12 calls and 8 injections, well over the bound of 3 in
    // total but under it in each run.
    if (probes[0].calls.size() % 3 != 0) commsInject(hostChannel, 3);
    return 1;
  };
  for (int line = 0; line < 4; ++line) type(0, "\r");
  EXPECT_EQ(probes[0].calls.size(), 12u);
  EXPECT_EQ(host->user(0).moduleState, 1);
}

// ---- Input ------------------------------------------------------------------------

namespace intercept {
std::vector<std::pair<int, int>> keys;
// Each kind of answer has a key: 'a' is replaced by 'b', 'z' is swallowed by the 0, '!' becomes a
// carriage return, and other keys come back unchanged.
int routine(int channel, int key) {
  keys.emplace_back(channel, key);
  if (key == 'a') return 'b';
  if (key == 'z') return 0;
  if (key == '!') return 13;
  return key;
}
}  // namespace intercept

TEST_F(HostTest, AnArmedInterceptorTakesEachCharacterAndItsResultIsTakenInstead) {
  start();
  giveChannelToAlpha(2);
  intercept::keys.clear();
  commsSetInterceptor(2, intercept::routine);
  // The host's line is built from the results: 'b' for a, nothing for z, then c. The returned 13
  // ends it, and the module sees "bc".
  type(2, "azc\r");  // CR typed: the interceptor hands it back unchanged
  EXPECT_EQ(intercept::keys,
            (std::vector<std::pair<int, int>>{{2, 'a'}, {2, 'z'}, {2, 'c'}, {2, 13}}));
  ASSERT_EQ(probes[0].calls.size(), 1u);
  EXPECT_EQ(probes[0].calls[0].words, (std::vector<std::string>{"bc"}));
  EXPECT_EQ(recorder.echoedOn(2), "");  // taken keys are not echoed, nor is their CR

  // No carriage return is typed here. The 13 returned for '!' ends the line just as a typed one
  // would.
  type(2, "x!");
  ASSERT_EQ(probes[0].calls.size(), 2u);
  EXPECT_EQ(probes[0].calls[1].words, (std::vector<std::string>{"x"}));

  commsSetInterceptor(2, nullptr);
  type(2, "q\r");
  EXPECT_EQ(probes[0].calls.size(), 3u);
  // The recorder's events were not cleared, so this is all the echo of the whole test. The two
  // lines typed under the interceptor added nothing to it.
  EXPECT_EQ(recorder.echoedOn(2), "q\n");
}

TEST_F(HostTest, TheInterceptorOfAShutDownModuleIsNeverCalled) {
  start();
  giveChannelToAlpha(1);
  intercept::keys.clear();
  commsSetInterceptor(1, intercept::routine);
  host->shutdown("ALPHA");
  recorder.events.clear();

  // One key without a line end is enough: the host must find that state 1 names no running module
  // before it would hand the key to the routine still armed.
  type(1, "a");
  EXPECT_TRUE(intercept::keys.empty());
  EXPECT_EQ(host->user(1).moduleState, 0);
  EXPECT_NE(recorder.sentTo(1).find("not running"), std::string::npos);
  EXPECT_TRUE(recorder.loggedSomething("channel 1: state 1 names no running module"));
  // Back at the top level, keys are the caller's own again.
  type(1, "b\r");
  EXPECT_TRUE(intercept::keys.empty());
  // The line is "b", not "ab". The key that met the missing module was dropped and left nothing
  // behind in the channel's line.
  EXPECT_EQ(recorder.of("line").back(), (Seen{"line", 1, "b"}));
}

namespace keystroke {
// With 13 for an answer every key ends an empty line at once, so each key is a call without words.
int routine(int, int) { return 13; }
}  // namespace keystroke

TEST_F(HostTest, AnInterceptorThatReturnsCarriageReturnMakesEveryKeyACall) {
  start();
  giveChannelToAlpha(0);
  probes[0].act = [] {
    if (probes[0].calls.size() == 1) commsInject(hostChannel, 3);
    return 1;
  };
  commsSetInterceptor(0, keystroke::routine);
  type(0, "abc");
  // The first key's call injected: its event ran before the second key.
  ASSERT_EQ(probes[0].calls.size(), 4u);
  for (const ProbeCall& call : probes[0].calls) EXPECT_TRUE(call.words.empty());
  EXPECT_EQ(probes[0].deepest, 1);
  EXPECT_EQ(recorder.echoedOn(0), "");
}

namespace shopLike {
// Keys one at a time, as the shop takes them: "b" asks for a typed line.
int lastKey = 0;
// What input() took each call for: a key's name, or "line:" followed by the typed words run
// together without spaces.
std::vector<std::string> seen;
int routine(int, int key) {
  lastKey = key;
  return 13;
}
// A nonzero lastKey means that the interceptor caused this call; zero means that the host's own
// line did. The key is set back to 0 once used, or the next typed line would be taken for that key
// again.
int input() {
  if (lastKey != 0) {
    seen.push_back(lastKey == 13 ? "Enter" : std::string(1, static_cast<char>(lastKey)));
    // With the interceptor gone, the characters after 'b' collect in the host's line with its
    // usual editing. The call that brings the finished line arms it again.
    if (lastKey == 'b') commsSetInterceptor(hostChannel, nullptr);
    lastKey = 0;
    return 1;
  }
  std::string line = "line:";
  for (int i = 0; i < hostWordCount; ++i) line += hostWords[i];
  seen.push_back(line);
  commsSetInterceptor(hostChannel, routine);
  return 1;
}
}  // namespace shopLike

// What a client sends, whether it sends whole lines or single characters, and what input() should
// make of it, in order.
struct LineEndCase {
  bool lineAtATime;
  std::string typed;
  std::vector<std::string> seen;
};

TEST_F(HostTest, ALineClientsLineEndAfterAnInterceptedKeyIsDropped) {
  // In "b\r3\r" from a line client, the first line end only carried the key b and is dropped, so
  // the answer is "line:3". A character client typed that same Enter on purpose: it gives an empty
  // "line:", the interceptor is armed again, and 3 and Enter then arrive as keys.
  const LineEndCase cases[] = {
      {true, "v\r", {"v"}},
      {true, "vq\r", {"v", "q"}},             // a line of keys: each in order
      {true, "\r", {"Enter"}},                // an empty line is Enter
      {true, "v\r\r", {"v", "Enter"}},        // every line end begins a new line
      {true, "b\r3\r", {"b", "line:3"}},      // the typed line keeps its end
      {true, "b\r\r", {"b", "line:"}},
      {true, "bx\b\r", {"b", "line:"}},       // the host's line held a key meanwhile
      {false, "v\r", {"v", "Enter"}},         // a character at a time: as it is typed
      {false, "b\r3\r", {"b", "line:", "3", "Enter"}},
  };
  for (const LineEndCase& test : cases) {
    // start() builds the new Host before the pointer lets go of the old one. Without this reset
    // two hosts would exist at once, sharing the module globals and the probes.
    host.reset();
    start();
    giveChannelToAlpha(1);
    probes[0].act = shopLike::input;
    shopLike::seen.clear();
    // These are globals shared by the cases and by other tests. A key left over would make the
    // first call look like a key press.
    shopLike::lastKey = 0;
    host->setLineAtATime(1, test.lineAtATime);
    commsSetInterceptor(1, shopLike::routine);
    type(1, test.typed);
    EXPECT_EQ(shopLike::seen, test.seen) << test.typed << " line at a time " << test.lineAtATime;
  }
}

TEST_F(HostTest, HangupEndsLineAtATime) {
  start();
  giveChannelToAlpha(0);
  probes[0].act = shopLike::input;
  shopLike::seen.clear();
  shopLike::lastKey = 0;
  host->setLineAtATime(0, true);
  host->hangup(0);
  // Hanging up set the state to 0, so the channel is given back by hand, as for a new caller. Had
  // the line setting survived, the line end after v would be dropped and "Enter" would be missing.
  host->user(0).moduleState = host->stateOf("ALPHA");
  commsSetInterceptor(0, shopLike::routine);
  type(0, "v\r");
  EXPECT_EQ(shopLike::seen, (std::vector<std::string>{"v", "Enter"}));
}

TEST_F(HostTest, TheObserverHearsEachChangeOfEcho) {
  start();
  host->setEcho(0, false);
  // Echo is already off, so this call must not be reported. Two events for three calls also show
  // that echo is on in a new host.
  host->setEcho(0, false);
  host->setEcho(0, true);
  EXPECT_EQ(recorder.of("echo turned"),
            (std::vector<Seen>{{"echo turned", 0, "off"}, {"echo turned", 0, "on"}}));
}

// One typed line, the words the module must see and the exact bytes echoed to the caller.
struct EditCase {
  std::string typed;
  std::vector<std::string> words;
  std::string echo;
};

TEST_F(HostTest, LineEditingEchoAndWordSplitting) {
  // Rubbing out echoes back, space, back. For "ab\bc" the line goes ab, a, ac, while the echo is
  // "ab", then "\b \b", then "c" and the line end. Bytes of 0x80 and above are ordinary characters
  // and must not be taken for control codes.
  const EditCase cases[] = {
      {"buy 3\r", {"buy", "3"}, "buy 3\n"},
      {"  one   two  \r", {"one", "two"}, "  one   two  \n"},
      {"\r", {}, "\n"},
      {"ab\bc\r", {"ac"}, "ab\b \bc\n"},
      {"ab\x7f\x7f\x7fz\r", {"z"}, "ab\b \b\b \bz\n"},  // nothing left to rub out: no echo
      {"a\nb\tc\x01\x1b\r", {"abc"}, "abc\n"},          // control characters are ignored
      {"\xdb\xb0 \x80\xff\r", {"\xdb\xb0", "\x80\xff"}, "\xdb\xb0 \x80\xff\n"},
  };
  start();
  giveChannelToAlpha(0);
  for (const EditCase& edit : cases) {
    probes[0].calls.clear();
    recorder.events.clear();
    type(0, edit.typed);
    // A line feed or other control character that ended the line would show up here as a second
    // call.
    ASSERT_EQ(probes[0].calls.size(), 1u) << edit.typed;
    EXPECT_EQ(probes[0].calls[0].words, edit.words) << edit.typed;
    EXPECT_TRUE(probes[0].calls[0].wordsTerminated);
    EXPECT_EQ(recorder.echoedOn(0), edit.echo) << edit.typed;
  }
}

TEST_F(HostTest, EchoOffShowsNothingButTheLineStillWorks) {
  start();
  giveChannelToAlpha(0);
  host->setEcho(0, false);
  type(0, "secret\b!\r");
  EXPECT_EQ(recorder.echoedOn(0), "");
  ASSERT_EQ(probes[0].calls.size(), 1u);
  // Editing goes on unseen: the backspace removes the t of "secret" before the '!' is added.
  EXPECT_EQ(probes[0].calls[0].words, (std::vector<std::string>{"secre!"}));
  host->setEcho(0, true);
  type(0, "a\r");
  EXPECT_EQ(recorder.echoedOn(0), "a\n");
}

TEST_F(HostTest, TheLineIsBoundedAndExtraCharactersAreDropped) {
  HostConfig config;
  config.lineLimit = 5;
  start(config);
  giveChannelToAlpha(0);
  // With a limit of 5 the f and g are neither stored nor echoed. The backspace then removes e, the
  // last character kept, not the g typed last, which leaves "abcd".
  type(0, "abcdefg\b\r");
  ASSERT_EQ(probes[0].calls.size(), 1u);
  EXPECT_EQ(probes[0].calls[0].words, (std::vector<std::string>{"abcd"}));
  EXPECT_EQ(recorder.echoedOn(0), "abcde\b \b\n");

  host.reset();
  start();  // the default: 255
  giveChannelToAlpha(0);
  // Probes are not reset along with the host, so the call from the first half has to be cleared by
  // hand.
  probes[0].calls.clear();
  type(0, std::string(300, 'x') + "\r");
  ASSERT_EQ(probes[0].calls.size(), 1u);
  EXPECT_EQ(probes[0].calls[0].words, (std::vector<std::string>{std::string(255, 'x')}));
}

TEST_F(HostTest, TheCallSeesItsChannelAndUserRecord) {
  start();
  // 15 is the last channel of the default 16.
  giveChannelToAlpha(15);
  host->user(15).subState = 4;
  HostUserRecord* seenUser = nullptr;
  probes[0].act = [&] {
    seenUser = hostUser;
    hostUser->subState = 100;
    return 1;
  };
  type(15, "\r");
  ASSERT_EQ(probes[0].calls.size(), 1u);
  EXPECT_EQ(probes[0].calls[0].channel, 15);
  // The probe copies the sub-state before act runs, so the call shows 4 even though act then
  // writes 100.
  EXPECT_EQ(probes[0].calls[0].subState, 4);
  // The module works on the host's own record, not on a copy. That is why its write of 100 is
  // still there after the call.
  EXPECT_EQ(seenUser, &host->user(15));
  EXPECT_EQ(host->user(15).subState, 100);
}

TEST_F(HostTest, ChannelsKeepTheirOwnLines) {
  start();
  giveChannelToAlpha(0);
  host->user(1).moduleState = 1;
  // Channel 0 has half a line waiting while channel 1 finishes one. Calls come in the order the
  // lines end: "cd" on channel 1, then "abe" on channel 0.
  type(0, "ab");
  type(1, "cd\r");
  type(0, "e\r");
  ASSERT_EQ(probes[0].calls.size(), 2u);
  EXPECT_EQ(probes[0].calls[0].channel, 1);
  EXPECT_EQ(probes[0].calls[0].words, (std::vector<std::string>{"cd"}));
  EXPECT_EQ(probes[0].calls[1].words, (std::vector<std::string>{"abe"}));
}

TEST_F(HostTest, HangupClearsTheChannelWithoutCallingTheModule) {
  start();
  giveChannelToAlpha(0);
  host->user(0).subState = 3;
  // Typed before the interceptor is armed, since with it each of these keys would be a call at
  // once and no half line would be left to clear.
  type(0, "half a li");
  commsSetInterceptor(0, keystroke::routine);
  host->hangup(0);
  EXPECT_EQ(host->user(0).moduleState, 0);
  EXPECT_EQ(host->user(0).subState, 0);
  EXPECT_TRUE(probes[0].calls.empty());
  type(0, "ne\r");  // no interceptor and a fresh line
  EXPECT_EQ(recorder.events.back(), (Seen{"line", 0, "ne"}));
}

TEST_F(HostTest, WithoutATopLevelLinesAtStateZeroGoNowhere) {
  // start() reads this flag when it fills in the configuration, so it has to be set first.
  withTopLevel = false;
  start();
  host->load(probeModule<0>());
  type(0, "hello\r");
  // An event injected at state 0 becomes an empty line for the top level. With none there, it
  // vanishes just as the typed line does.
  host->inject(0);
  EXPECT_TRUE(probes[0].calls.empty());
  EXPECT_EQ(recorder.sentTo(0), "");
}

// ---- Output -----------------------------------------------------------------------

TEST_F(HostTest, ASendDeliversWhatWasFormattedSinceTheLastAndTheRestIsDropped) {
  start();
  giveChannelToAlpha(0);
  probes[0].act = [] {
    if (probes[0].calls.size() == 1) {
      hostText("one\n");
      // Texts add up in one buffer until a send, so this joins "one\n" and both go out as a single
      // piece.
      hostText("%s and %s", "two", "three");
      hostSend(hostChannel);
      hostSend(hostChannel);  // nothing new: no send
      hostText("never shown");
    } else {
      hostSend(hostChannel);  // the buffer is empty at the start of a call
      hostText("four\r\n");
      hostSend(hostChannel);
    }
    return 1;
  };
  type(0, "\r");
  type(0, "\r");
  std::vector<Seen> sends = recorder.of("sent");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].text, "one\ntwo and three");
  EXPECT_EQ(sends[1].text, "four\r\n");  // line ends are the connection's business
}

TEST_F(HostTest, TextFormattedForOneChannelNeverReachesAnother) {
  start();
  giveChannelToAlpha(0);
  probes[0].act = [] {
    hostText("secret of channel 0");
    // A call may send only to its own channel. The refusal also empties the buffer: were the text
    // kept, the send below would carry it to channel 0.
    hostSend(1);
    hostText("for channel 0");
    hostSend(hostChannel);
    return 1;
  };
  type(0, "\r");
  EXPECT_EQ(recorder.sentTo(1), "");
  EXPECT_EQ(recorder.sentTo(0), "for channel 0");
  EXPECT_TRUE(recorder.loggedSomething("hostSend(1) refused"));
}

TEST_F(HostTest, ACallThatReturnsZeroHasItsLastTextDeliveredBeforeTheHostsLine) {
  start();
  giveChannelToAlpha(4);
  host->user(4).subState = 2;
  commsSetInterceptor(4, keystroke::routine);
  probes[0].act = [] {
    hostText("prompt");
    hostSend(hostChannel);
    hostText("Error: no way back");
    commsInject(hostChannel, 3);  // moot: the channel leaves the module
    return 0;
  };
  type(4, "k");
  // The order matters to the caller: the prompt, then the text left unsent, and only then the
  // host's own notice. The call is reported with state 1 and sub-state 2, as they stood before the
  // host cleared the channel.
  std::vector<Seen> seen = recorder.withoutLog();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], (Seen{"sent", 4, "prompt"}));
  EXPECT_EQ(seen[1], (Seen{"sent", 4, "Error: no way back"}));
  EXPECT_EQ(seen[2], (Seen{"called", 4, "ALPHA", 0, 1, 2}));
  EXPECT_EQ(seen[3].kind, "sent");
  EXPECT_NE(seen[3].text.find("back at the main menu"), std::string::npos);
  EXPECT_EQ(seen[4], (Seen{"entered", 4}));
  EXPECT_TRUE(recorder.loggedSomething("channel 4: module ALPHA returned 0"));
  EXPECT_EQ(probes[0].calls.size(), 1u);
  EXPECT_EQ(host->user(4).moduleState, 0);

  // The interceptor is gone: keys go into the line and are echoed.
  type(4, "ok\r");
  EXPECT_EQ(recorder.echoedOn(4), "ok\n");
  EXPECT_EQ(recorder.events.back(), (Seen{"line", 4, "ok"}));
}

TEST_F(HostTest, ACallThatReturnsZeroWithNothingUnsentAddsNoEmptySend) {
  start();
  giveChannelToAlpha(0);
  probes[0].act = [] { return 0; };
  type(0, "\r");
  std::vector<Seen> sends = recorder.of("sent");
  // The one send is the host's own notice. Delivering the empty remainder would have added a
  // second.
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_NE(sends[0].text.find("back at the main menu"), std::string::npos);
}

TEST_F(HostTest, AModuleThatSetsStateZeroGivesTheChannelToTheTopLevelQuietly) {
  start();
  giveChannelToAlpha(3);
  commsSetInterceptor(3, keystroke::routine);
  probes[0].act = [] {
    hostText("Farewell\n");
    hostSend(hostChannel);
    commsInject(hostChannel, 3);  // meant for the module it leaves
    // Leaving by state 0 with a result of 1 is an orderly exit, so no notice is sent, unlike after
    // a result of 0. The event injected just before must be dropped, or the top level would see it
    // as an empty line.
    hostUser->moduleState = 0;
    return 1;
  };
  type(3, "q");
  std::vector<Seen> expected = {{"sent", 3, "Farewell\n"},
                                {"called", 3, "ALPHA", 1, 0, 0},
                                {"entered", 3}};
  EXPECT_EQ(recorder.withoutLog(), expected);
  EXPECT_EQ(probes[0].calls.size(), 1u);
  // The interceptor is gone: the next line reaches the top level.
  type(3, "ok\r");
  EXPECT_EQ(recorder.events.back(), (Seen{"line", 3, "ok"}));
}

TEST_F(HostTest, ToTopLevelAndSendLineReachTheCaller) {
  start();
  giveChannelToAlpha(6);
  commsSetInterceptor(6, keystroke::routine);
  host->toTopLevel(6, "\nGoodbye from the sysop.\n");
  host->sendLine(6, "Main menu\n");
  // Empty text makes no send, so only two sends appear in the list below.
  host->sendLine(6, "");
  EXPECT_EQ(host->user(6).moduleState, 0);
  std::vector<Seen> expected = {{"sent", 6, "\nGoodbye from the sysop.\n"},
                                {"entered", 6},
                                {"sent", 6, "Main menu\n"}};
  EXPECT_EQ(recorder.withoutLog(), expected);
  // An interceptor still armed would have turned the m into a carriage return. Arriving as text
  // shows that toTopLevel took it away.
  type(6, "m\r");
  EXPECT_EQ(recorder.events.back(), (Seen{"line", 6, "m"}));
}

TEST_F(HostTest, TheTopLevelMayHandAChannelToAModule) {
  start();
  host->load(probeModule<0>());
  recorder.onLine = [&](int channel, std::string_view text) {
    if (text == "shop") {
      host->user(channel).moduleState = host->stateOf("ALPHA");
      host->inject(channel);  // runs after line() returns
      EXPECT_TRUE(probes[0].calls.empty());
    }
  };
  type(0, "shop\r");
  ASSERT_EQ(probes[0].calls.size(), 1u);
  // The injected call carries no words: "shop" was the top level's line and is not passed on to
  // the module.
  EXPECT_TRUE(probes[0].calls[0].words.empty());
}

TEST_F(HostTest, CharactersReceivedDuringACallWaitForItsEnd) {
  start();
  std::vector<std::string> lines;
  recorder.onLine = [&](int channel, std::string_view text) {
    lines.emplace_back(text);
    if (text == "first") {
      // These arrive while line() is still running. Handled at once, they would put "next" in the
      // list before this call ends, and the check after the loop would count 2.
      for (char c : std::string("next\r")) host->receive(channel, static_cast<uint8_t>(c));
      EXPECT_EQ(lines.size(), 1u);  // not inside this call
    }
  };
  type(0, "first\r");
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "next"}));
}

TEST_F(HostTest, TextFormattedAtStartUpGoesNowhere) {
  start();
  // The routine runs as a start-up and not as a call for a channel, so there is no caller the text
  // could belong to and even channel 0 is refused.
  host->load({"TALKER", [] {
                hostText("hello from start-up");
                hostSend(0);
              }});
  EXPECT_EQ(recorder.sentTo(0), "");
  EXPECT_TRUE(recorder.loggedSomething("hostSend(0) refused: no call is running"));
}

}  // namespace
