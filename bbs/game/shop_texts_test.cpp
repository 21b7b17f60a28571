// A sysop's UTF-8 gunmo.mcv, end to end: its accents reach callers of
// either character set as the same letters, and a character that code page
// 437 lacks keeps the shop from starting, with its line in the log.
#include <gtest/gtest.h>

#include "bbs/testing/caller_steps.h"
#include "bbs/testing/running_server.h"
#include "bbs/testing/test_support.h"

namespace {

// What the shop answers to a key it does not know (message 6).
constexpr const char* kUnknownKeyText = "Que? Ramon does not understand that, amigo.";

class ShopTexts : public InitDirTest {
 protected:
  // The shipped file with the unknown key's text replaced; the line of the
  // replacement, from 1.
  int putMessageFile(const std::string& unknownKeyText) {
    std::string file = readFile(dir() / "gunmo.mcv");
    size_t at = file.find(kUnknownKeyText);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return 0;
    file.replace(at, std::strlen(kUnknownKeyText), unknownKeyText);
    writeFile(dir() / "gunmo.mcv", file);
    return static_cast<int>(std::count(file.begin(), file.begin() + static_cast<long>(at), '\n')) +
           1;
  }

  // Logs in, visits the shop, types a key it does not know: what came back.
  std::string unknownKeyAnswer(Charset charset) {
    givePassword(kRico, kPassword);
    ServerConfig config = testServerConfig(dir());
    config.charset = charset;
    RunningServer server(config);
    TelnetTestClient caller(server.port());
    logIn(caller, kRico);
    caller.send("v");
    caller.expect("What will it be");
    caller.send("x");
    return caller.expect("What will it be");
  }
};

TEST_F(ShopTexts, AccentsReachCallersOfEitherCharacterSet) {
  putMessageFile("\xC2\xBFQu\xC3\xA9? Ram\xC3\xB3n no entiende, amigo.");
  EXPECT_NE(unknownKeyAnswer(Charset::Cp437).find("\xA8Qu\x82? Ram\xA2n no entiende"),
            std::string::npos);
  EXPECT_NE(unknownKeyAnswer(Charset::Utf8)
                .find("\xC2\xBFQu\xC3\xA9? Ram\xC3\xB3n no entiende"),
            std::string::npos);
}

TEST_F(ShopTexts, ACharacterWithoutACodePage437FormStopsTheShopAndNamesItsLine) {
  const int line = putMessageFile("Que? \xE2\x82\xAC" "5, amigo.");
  ASSERT_GT(line, 1);
  ServerConfig config = testServerConfig(dir());
  config.serveAnyway = true;  // else the server does not start at all
  RunningServer server(config);
  // Once, with the cause, and not followed by the shop's own guess at it.
  ASSERT_TRUE(server.logShows("the shop did not start: gunmo.mcv line " + std::to_string(line) +
                              ": U+20AC has no code page 437 form"))
      << server.log();
  EXPECT_EQ(server.log().find("cannot open the message file"), std::string::npos) << server.log();
}

}  // namespace
