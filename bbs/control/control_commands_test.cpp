/*
 * Checks the control protocol from request line to reply, with a recording target in place of a
 * running BBS. Each target call that acts or lists adds a word to a list, so a refused request is
 * shown to have done nothing by an empty list, and an accepted one by its exact entries. The text
 * conversion for callers is checked directly, without a target.
 */
#include "bbs/control/control_commands.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlCommands, ASysopsTextReachesCallersAsCodePage437) {
  // Each pair is UTF-8 in and code page 437 out. The C1 control is one character of two bytes and
  // gives one "?", while the two stray bytes of the last case give one each: \xff starts no
  // sequence and \xc3 lacks its second byte.
  const std::pair<const char*, const char*> cases[] = {
      {"Hola", "Hola"},
      {"\xc2\xbfQu\xc3\xa9?", "\xa8Qu\x82?"},      // ¿ é
      {"\xe2\x94\x80\xe2\x96\x88", "\xc4\xdb"},    // ─ █
      {"\xe2\x82\xac 5", "? 5"},                   // no euro sign in code page 437
      {"a\x1b[2Jb\r\nc\x7f", "a?[2Jb??c?"},        // no control reaches a terminal
      {"\xc2\x9b" "x", "?x"},                      // nor a C1 control
      {"bad \xff\xc3", "bad ??"},
  };
  for (const auto& [utf8, cp437] : cases) EXPECT_EQ(sysopTextForCallers(utf8), cp437) << utf8;
}

}  // namespace

namespace {

// Records what the sysop's requests did; any call at all is "something done".
struct RecordingTarget : ControlTarget {
  // The calls in the order they came, which the tests compare as a whole.
  std::vector<std::string> done;
  std::vector<CallerSummary> callers() override {
    done.push_back("who");
    return {};
  }
  std::optional<CallerSummary> kick(int channel, std::string_view, std::string_view) override {
    done.push_back("kick " + std::to_string(channel));
    // An empty summary still counts as a caller found, so kick answers ok for any channel in
    // range.
    return CallerSummary{};
  }
  // Makes 15 the last channel; the "0 to 15" in the expected errors comes from here. Asking for
  // the count is not recorded, as refused requests ask for it too.
  int channelCount() override { return 16; }
  int announce(std::string_view) override {
    done.push_back("say");
    return 0;
  }
  std::optional<CallerSummary> tell(int channel, std::string_view) override {
    done.push_back("say to " + std::to_string(channel));
    return CallerSummary{};
  }
  void stopIn(std::chrono::seconds delay) override {
    done.push_back("stop " + std::to_string(delay.count()));
  }
  BanOutcome ban(std::string_view address, std::optional<std::chrono::seconds> duration,
                 std::string_view) override {
    done.push_back("ban " + std::string(address) + " " +
                   (duration ? std::to_string(duration->count()) : std::string("forever")));
    return {true, "", 0, 0};
  }
  BanOutcome unban(std::string_view address) override {
    done.push_back("unban " + std::string(address));
    return {true, "", 0, 1};
  }
  std::vector<BanSummary> bans() override {
    done.push_back("bans");
    return {};
  }
  std::optional<std::string> consoleLink(std::string&) override {
    done.push_back("console-link");
    return "http://127.0.0.1:8099/#code=0";
  }
  int signOutConsole() override {
    done.push_back("sign out");
    return 0;
  }
  // The sysop's lines are what was asked, not what was done.
  void log(std::string_view) override {}
};

TEST(ControlCommands, AnUnknownRepeatedOrMistypedKeyIsAnErrorNamingItAndNothingIsDone) {
  // Each request is paired with a part of the error it must get. In the second case neither "who"
  // nor "stop" may run, whichever of the repeated keys a lenient parser would keep. The last case
  // shows that a repeated key is also found inside a nested object.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"command":"ban","address":"192.0.2.7","for":"1h"})", "\"for\""},
      {R"({"command":"who","command":"stop"})", "\"command\" is given twice"},
      {R"({"command":"ban","address":"192.0.2.7","address":"192.0.2.8"})", "\"address\" is given twice"},
      {R"({"command":"stop","in_seconds":"60"})", "\"in_seconds\" must be a whole number"},
      {R"({"command":"stop","in_seconds":1.5})", "\"in_seconds\" must be a whole number"},
      {R"({"command":"kick","channel":1,"why":null})", "\"why\" must be a string"},
      {R"({"command":"say","text":["hi"]})", "\"text\" must be a string"},
      {R"({"command":"say","text":"hi","chanel":3})", "\"chanel\""},
      {R"({"command":"ban","address":"192.0.2.0/24","wide":"yes"})", "\"wide\" must be true or false"},
      {R"({"command":"who","verbose":true})", "\"verbose\""},
      {R"({"command":"unban","address":"192.0.2.7","for_seconds":60})", "\"for_seconds\""},
      {R"({"command":"say","channel":"2","text":"hi"})", "\"channel\" must be a whole number"},
      {R"({"command":"bans","all":true})", "\"all\""},
      {R"({"command":"console_link","sign_out_all":true})", "\"sign_out_all\""},
      {R"({"command":"ban","address":"192.0.2.7","why":{"a":1,"a":2}})", "\"a\" is given twice"},
  };
  for (const auto& [request, named] : cases) {
    // A fresh target for each case, so something done by one request cannot be blamed on another.
    RecordingTarget target;
    // With two arguments only the overload for a request line fits, because it alone has a default
    // actor; the text therefore goes through the parser as well.
    nlohmann::json reply = controlReply(request, target);
    EXPECT_EQ(reply["ok"], false) << request;
    // value, unlike [], does not add the key when the reply has no "error"; find then fails on the
    // empty text.
    EXPECT_NE(reply.value("error", "").find(named), std::string::npos) << request << " -> " << reply;
    EXPECT_TRUE(target.done.empty()) << request;
  }
}

TEST(ControlCommands, AWatchIsReadAsStrictlyAsEveryRequest) {
  const std::pair<const char*, const char*> errors[] = {
      {R"({"command":"watch","channel":1,"chanel":2})", "\"chanel\""},
      {R"({"command":"watch","channel":"1"})", "\"channel\" must be a whole number"},
      {R"({"command":"watch"})", "\"channel\" is missing"},
      // A channel that is none of this BBS's is answered as kick answers it.
      {R"({"command":"watch","channel":"abc"})", "no channel abc: channels are 0 to 15"},
      {R"({"command":"watch","channel":16})", "no channel 16: channels are 0 to 15"},
      {R"({"command":"watch","channel":-1})", "no channel -1: channels are 0 to 15"},
  };
  // Shared by every case here, so the empty list at the end covers them all: reading a watch calls
  // nothing that is recorded.
  RecordingTarget target;
  for (const auto& [request, named] : errors) {
    std::optional<WatchRequest> watch = watchRequestOf(request, target);
    // Each of these is still recognised as a watch, one that carries its error reply, rather than
    // passed on as some other request.
    ASSERT_TRUE(watch && watch->error) << request;
    EXPECT_NE(watch->error->value("error", "").find(named), std::string::npos)
        << request << " -> " << *watch->error;
  }
  // A key given twice is no watch: the reply to it says so, and does nothing.
  const char* twice = R"({"command":"watch","channel":1,"channel":2})";
  EXPECT_FALSE(watchRequestOf(twice, target));
  EXPECT_NE(controlReply(twice, target).value("error", "").find("given twice"), std::string::npos);
  // 15 is the highest channel of the 16, so this takes the upper edge of the range while 16 above
  // is refused.
  std::optional<WatchRequest> sound = watchRequestOf(R"({"command":"watch","channel":15})", target);
  ASSERT_TRUE(sound);
  EXPECT_FALSE(sound->error);
  EXPECT_EQ(sound->channel, 15);
  EXPECT_TRUE(target.done.empty());
}

TEST(ControlCommands, AWellFormedRequestStillActs) {
  RecordingTarget target;
  EXPECT_EQ(controlReply(R"({"command":"ban","address":"192.0.2.7","for_seconds":3600,"why":"x"})",
                         target)["ok"],
            true);
  EXPECT_EQ(controlReply(R"({"command":"stop","in_seconds":60})", target)["ok"], true);
  EXPECT_EQ(controlReply(R"({"command":"say","text":"hola"})", target)["ok"], true);
  // With a channel the request reaches tell and not announce, and the reply always counts one
  // caller.
  nlohmann::json told = controlReply(R"({"command":"say","channel":2,"text":"hola"})", target);
  EXPECT_EQ(told["ok"], true);
  EXPECT_EQ(told["callers"], 1);
  // The ban of 3600 seconds and the stop in 60 show that the numbers arrive unchanged, and the two
  // forms of say are recorded apart.
  EXPECT_EQ(target.done, (std::vector<std::string>{"ban 192.0.2.7 3600", "stop 60", "say", "say to 2"}));
}

TEST(ControlCommands, ANetworkWiderThanASlash16Or32IsBannedOnlyWhenSaidWide) {
  // Address, whether "wide" is sent, and whether the ban must go through. Fewer prefix bits mean
  // more addresses, so /15 is wider than /16 and needs the flag, while /16 itself does not; /31
  // and /32 are the same edge for IPv6. The last two cases show that the flag lifts the limit even
  // for /0 and /1.
  const std::tuple<const char*, bool, bool> cases[] = {
      {"127.0.0.1/0", false, false},
      {"10.0.0.0/15", false, false},
      {"10.0.0.0/16", false, true},
      {"2001:db8::/31", false, false},
      {"2001:db8::/32", false, true},
      {"127.0.0.1/0", true, true},
      {"2001:db8::/1", true, true},
  };
  for (const auto& [address, wide, banned] : cases) {
    RecordingTarget target;
    nlohmann::json request = {{"command", "ban"}, {"address", address}};
    // The key is left out rather than sent as false, so the default is what gets checked.
    if (wide) request["wide"] = true;
    nlohmann::json reply = controlReply(request.dump(), target);
    EXPECT_EQ(reply["ok"], banned) << address << " -> " << reply;
    // One entry for a ban that went through; a refusal must come before the target is called.
    EXPECT_EQ(target.done.size(), banned ? 1u : 0u) << address;
    if (!banned) {
      EXPECT_NE(reply.value("error", "").find("wide"), std::string::npos) << reply;
    }
  }
}

}  // namespace
