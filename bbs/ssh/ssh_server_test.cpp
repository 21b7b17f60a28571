// SSH end to end: the server in this process with SSH on a free loopback
// port, and OpenSSH's own client on a terminal of its own.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdlib>

#include "bbs/testing/server_fixture.h"
#include "bbs/login/login.h"
#include "bbs/testing/process_test_support.h"
#include "bbs/ssh/host_key.h"

namespace {

constexpr const char* kSshPassword = "contrase\xC3\xB1" "a de Rico";  // UTF-8, as a terminal types it

class SshServerTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    ssh_ = findOnPath("ssh");
    if (!ssh_) GTEST_SKIP() << "ssh is not installed (apt-get install -y openssh-client)";
  }

  void start(std::chrono::milliseconds keyExchange = std::chrono::seconds(20),
             size_t handshakes = 64, int perAddress = 4) {
    ServerConfig config = serverConfig();
    config.defence.perAddress = perAddress;
    config.sshListen = std::make_pair(std::string("127.0.0.1"), uint16_t{0});
    config.sshKeyExchangeTime = keyExchange;
    config.sshHandshakeLimit = handshakes;
    ServerFixture::start(config);
    sshPort = server().sshPort();
    ASSERT_NE(sshPort, 0);
  }

  // OpenSSH's client as a caller types it: ssh -p PORT NAME@127.0.0.1.
  std::unique_ptr<PtyProgram> call(const std::string& name, const std::string& methods,
                                   const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {
        ssh_->string(), "-F", "/dev/null", "-p", std::to_string(sshPort),
        "-o", "UserKnownHostsFile=/dev/null", "-o", "StrictHostKeyChecking=no",
        "-o", "LogLevel=ERROR", "-o", "PreferredAuthentications=" + methods,
        "-o", "NumberOfPasswordPrompts=5", "-o", "BatchMode=no"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(name + "@127.0.0.1");
    auto client = std::make_unique<PtyProgram>(arguments);
    EXPECT_TRUE(client->started());
    return client;
  }

  std::optional<std::filesystem::path> ssh_;
  uint16_t sshPort = 0;
};

TEST_F(SshServerTest, KnownPlayerLogsInWithThePasswordAndBuysEitherWay) {
  givePassword(kRico, kSshPassword);
  start();
  ::setenv("TERM", "vt102", 1);  // what the client's pty request names
  int buys = 0;
  for (const char* methods : {"password", "keyboard-interactive"}) {
    auto caller = call(kRico, methods);
    caller->expect("assword: ");
    caller->type(std::string(kSshPassword) + "\r");
    std::string shown = caller->expect("Your choice: ");
    EXPECT_NE(shown.find("Hello, Rico Suave!"), std::string::npos) << methods << shown;
    EXPECT_EQ(shown.find("Your name: "), std::string::npos) << methods;
    caller->type("v");
    caller->expect("What will it be");
    if (buys++ == 0) {
      caller->type("b");
      caller->expect("Which number, amigo?");
      caller->type("1\r");
      caller->expect("You buy it?");
      caller->type("y");
      caller->expect("Excelente!");
      caller->expect("What will it be");
    }
    caller->type("q");
    caller->expect("Your choice: ");
    caller->type("q");
    caller->expect("Goodbye!");
    EXPECT_TRUE(exitedWith(caller->child().wait(), 0)) << methods << caller->screen();
    EXPECT_EQ(caller->screen().find(kSshPassword), std::string::npos);  // never echoed
  }
  EXPECT_EQ(playerWeaponNumber(record(0)), 1);
  EXPECT_TRUE(logShows("Rico Suave logged off"));
  EXPECT_NE(log().find("shell on a vt102 of "), std::string::npos) << log();
  EXPECT_EQ(log().find("contrase"), std::string::npos) << log();
}

TEST_F(SshServerTest, TheUtf8UserNameIsThePlayersCodePage437Name) {
  givePassword("Jos\x82", kSshPassword);  // code page 437's e with acute
  start();
  auto caller = call("Jos\xC3\xA9", "password");
  caller->expect("assword: ");
  caller->type(std::string(kSshPassword) + "\r");
  caller->expect("Your choice: ");
  EXPECT_TRUE(logShows(" logged in (record 6)")) << log();
  PlayerRecord made = record(6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(made.bytes + 1), made.bytes[0]), "Jos\x82");
}

TEST_F(SshServerTest, NewComesInWithoutAPasswordAndMakesAPlayer) {
  start();
  const std::string before = playerFile();
  auto caller = call("NEW", "password,keyboard-interactive");
  caller->expect("Your name: ");
  caller->type("Nueva Llegada\r");
  caller->expect("Choose a password: ");
  caller->type("otra clave\r");
  caller->expect("The same password again: ");
  caller->type("otra clave\r");
  caller->expect("Your choice: ");
  caller->type("q");
  EXPECT_TRUE(exitedWith(caller->child().wait(), 0)) << caller->screen();
  ASSERT_EQ(playerFile().size(), before.size() + PLAYER_RECORD_SIZE);
  EXPECT_TRUE(logShows("new player Nueva Llegada"));
  EXPECT_EQ(log().find("otra clave"), std::string::npos);
}

TEST_F(SshServerTest, AWholePasteReachesTheLoginWithoutStalling) {
  start();
  auto caller = call("new", "password");
  caller->expect("Your name: ");
  caller->type(std::string(3000, 'x') + "\r");
  caller->expect("Your name: ");  // refused as a name, and asked again
  caller->type("Breve\r");
  caller->expect("Choose a password: ");
}

TEST_F(SshServerTest, ThreeWrongPasswordsEndTheAttempt) {
  givePassword(kRico, kSshPassword);
  start();
  auto caller = call(kRico, "password");
  for (int attempt = 0; attempt < 3; ++attempt) {
    caller->expect("assword: ");
    caller->type("not it at all\r");
  }
  EXPECT_TRUE(caller->child().wait().has_value());
  EXPECT_EQ(caller->screen().find("Your choice"), std::string::npos);
  EXPECT_TRUE(logShows("dropped: three wrong passwords"));
  EXPECT_NE(log().find("wrong password for Rico Suave (2 of 3)"), std::string::npos);
  EXPECT_EQ(log().find("not it at all"), std::string::npos);
}

TEST_F(SshServerTest, ANameThatCodePage437CannotHoldIsNoPlayerNotOneWithQuestionMarks) {
  givePassword("?ukasz", kSshPassword);  // a telnet caller may well be called that
  start();
  auto caller = call("\xC5\x81ukasz", "password");  // Łukasz
  for (int attempt = 0; attempt < 3; ++attempt) {
    caller->expect("assword: ");
    caller->type(std::string(kSshPassword) + "\r");
  }
  EXPECT_TRUE(caller->child().wait().has_value());
  EXPECT_EQ(caller->screen().find("Your choice"), std::string::npos) << caller->screen();
  EXPECT_EQ(log().find("?ukasz logged in"), std::string::npos) << log();
}

TEST_F(SshServerTest, ExecForwardingAndSubsystemsAreRefused) {
  givePassword(kRico, kSshPassword);
  start();
  struct Case {
    std::vector<std::string> options;
    std::string after;  // arguments after the destination
    const char* logged;
  };
  const Case cases[] = {
      {{"-W", "127.0.0.1:" + std::to_string(server().port())}, "", "refused a forwarded channel"},
      {{"-N", "-o", "ExitOnForwardFailure=yes", "-R", "0:127.0.0.1:9"}, "", "refused a port forwarding"},
      {{"-T"}, "ls", "refused a channel request"},
      {{"-s"}, "sftp", "refused a channel request"},
  };
  auto count = [this](const std::string& text) {
    size_t found = 0;
    std::string all = log();
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
    return found;
  };
  for (const Case& c : cases) {
    const size_t before = count(c.logged);
    std::vector<std::string> options = c.options;
    auto caller = call(kRico, "password", options);
    if (!c.after.empty()) {
      // The command comes after the destination: start the client by hand.
      caller.reset();
      std::vector<std::string> arguments = {
          ssh_->string(), "-F", "/dev/null", "-p", std::to_string(sshPort),
          "-o", "UserKnownHostsFile=/dev/null", "-o", "StrictHostKeyChecking=no",
          "-o", "LogLevel=ERROR", "-o", "PreferredAuthentications=password"};
      arguments.insert(arguments.end(), options.begin(), options.end());
      arguments.push_back(std::string(kRico) + "@127.0.0.1");
      arguments.push_back(c.after);
      caller = std::make_unique<PtyProgram>(arguments);
    }
    caller->expect("assword: ");
    caller->type(std::string(kSshPassword) + "\r");
    std::optional<int> status = caller->child().wait();
    EXPECT_EQ(count(c.logged), before + 1) << c.logged << "\n" << log();
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(exitedWith(status, 0)) << caller->screen();
    EXPECT_EQ(caller->screen().find("Your choice"), std::string::npos);
  }
  EXPECT_EQ(log().find("channel 0: connection"), std::string::npos) << log();
}

TEST_F(SshServerTest, ThePlayerCannotBeOnTelnetAndSshAtOnce) {
  givePassword(kRico, kSshPassword);
  start();
  TelnetTestClient telnet(server().port());
  telnet.expect("Your name: ");
  telnet.send(std::string(kRico) + "\r\n");
  telnet.expect("Password: ");
  // The same password from a code page 437 terminal, where n with tilde is 0xA4.
  telnet.send("contrase\xA4" "a de Rico\r\n");
  telnet.expect("Your choice: ");

  auto caller = call(kRico, "password");
  caller->expect("assword: ");
  caller->type(std::string(kSshPassword) + "\r");
  caller->expect("Rico Suave is on another channel already.");
  EXPECT_TRUE(caller->child().wait().has_value());
  EXPECT_EQ(caller->screen().find("Your choice"), std::string::npos);
}

TEST_F(SshServerTest, APeerThatNeverFinishesTheKeyExchangeIsDropped) {
  start(std::chrono::milliseconds(300));
  TelnetTestClient silent(sshPort);
  silent.expect("SSH-2.0-");  // the server's banner, then nothing more from us
  EXPECT_TRUE(silent.waitForClose());
  EXPECT_TRUE(logShows("dropped: no key exchange within"));
}

TEST_F(SshServerTest, HandshakesUnderWayAreBoundedAndALoginFreesItsPlace) {
  givePassword(kRico, kSshPassword);
  start(std::chrono::seconds(20), 2);
  TelnetTestClient first(sshPort);
  first.expect("SSH-2.0-");
  TelnetTestClient second(sshPort);
  second.expect("SSH-2.0-");
  TelnetTestClient third(sshPort);
  EXPECT_TRUE(third.waitForClose());
  EXPECT_TRUE(third.data().empty());
  EXPECT_TRUE(logShows("2 handshakes under way already"));

  first.hangUp();  // its place is free once the server sees it go
  EXPECT_TRUE(logShows("dropped: key exchange failed")) << log();
  auto caller = call(kRico, "password");
  caller->expect("assword: ");
  caller->type(std::string(kSshPassword) + "\r");
  caller->expect("Your choice: ");
}

TEST_F(SshServerTest, TheDefenceScreensAtTheAcceptBeforeAnyKeyExchange) {
  start(std::chrono::seconds(20), 64, 2);
  TelnetTestClient first(sshPort);
  first.expect("SSH-2.0-");
  TelnetTestClient second(sshPort);
  second.expect("SSH-2.0-");
  TelnetTestClient third(sshPort);  // over the address's limit
  EXPECT_TRUE(third.waitForClose());
  EXPECT_TRUE(third.data().empty());
  EXPECT_TRUE(logShows("(ssh): "));
}

TEST_F(SshServerTest, ServeMakesAMissingHostKeyAndLogsItsFingerprint) {
  std::filesystem::remove(dir() / SSH_HOST_KEY_FILE_NAME);  // init made one
  start();
  std::string error;
  std::optional<HostKey> key = loadOrMakeHostKey(dir(), error);
  ASSERT_TRUE(key) << error;
  EXPECT_FALSE(key->made);
  EXPECT_TRUE(logShows("made the SSH host key " + key->fingerprint));
  stopServer();
  start();
  EXPECT_TRUE(logShows("\nSSH host key " + key->fingerprint));
}

TEST_F(SshServerTest, AHostKeyThatIsNoKeyStopsTheServerFromStarting) {
  std::filesystem::remove(dir() / SSH_HOST_KEY_FILE_NAME);
  writeFile(dir() / SSH_HOST_KEY_FILE_NAME, "-----BEGIN OPENSSH PRIVATE KEY-----\nnonsense\n");
  ServerConfig config;
  config.directory = dir();
  config.port = 0;
  config.sshListen = std::make_pair(std::string("127.0.0.1"), uint16_t{0});
  config.stopOnSignals = false;
  config.log = [](std::string_view) {};
  EXPECT_THROW(Server server(config), std::runtime_error);
}

}  // namespace
