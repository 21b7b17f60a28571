// SSH end to end: the server in this process with SSH on a free loopback
// port, and OpenSSH's own client on a terminal of its own.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "bbs/testing/server_fixture.h"
#include "bbs/login/login.h"
#include "bbs/testing/process_test_support.h"
#include "bbs/ssh/host_key.h"
#include "bbs/server/connection.h"
#include "bbs/login/keys_file.h"
#include "bbs/testing/ssh_keys.h"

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
             int preLoginPlaces = 256, int perAddress = 4,
             std::chrono::milliseconds authTime = std::chrono::seconds(30)) {
    ServerConfig config = serverConfig();
    config.defence.perAddress = perAddress;
    config.sshListen = std::make_pair(std::string("127.0.0.1"), uint16_t{0});
    config.sshKeyExchangeTime = keyExchange;
    config.preLogin.places = preLoginPlaces;
    config.sshAuthTime = authTime;
    config.seated = seated;
    ServerFixture::start(config);
    sshPort = server().sshPort();
    ASSERT_NE(sshPort, 0);
  }

  // OpenSSH's client as a caller types it: ssh -p PORT NAME@127.0.0.1. The
  // extra arguments come first: OpenSSH takes an option's first value.
  std::unique_ptr<PtyProgram> call(const std::string& name, const std::string& methods,
                                   const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {ssh_->string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), {
        "-F", "/dev/null", "-p", std::to_string(sshPort),
        "-o", "UserKnownHostsFile=/dev/null", "-o", "StrictHostKeyChecking=no",
        "-o", "LogLevel=ERROR", "-o", "PreferredAuthentications=" + methods,
        "-o", "NumberOfPasswordPrompts=5", "-o", "BatchMode=no"});
    arguments.push_back(name + "@127.0.0.1");
    auto client = std::make_unique<PtyProgram>(arguments);
    EXPECT_TRUE(client->started());
    return client;
  }

  std::optional<std::filesystem::path> ssh_;
  uint16_t sshPort = 0;
  std::function<void(Connection&)> seated;  // the server's hook, set before start()
};

// What a connection's observer is told of the caller's window, kept on the
// server's thread and read on the test's.
class KeptWindows : public OutputObserver {
 public:
  void output(std::string_view, Charset) override {}
  void windowChanged(WindowSize size) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sizes_.push_back(size);
  }
  void seatedWith(WindowSize size) {
    std::lock_guard<std::mutex> hold(mutex_);
    atSeating_ = size;
  }
  WindowSize atSeating() {
    std::lock_guard<std::mutex> hold(mutex_);
    return atSeating_;
  }
  // Waits for a change to `size`; false after the bound.
  bool changedTo(WindowSize size) {
    auto deadline = std::chrono::steady_clock::now() + CHILD_WAIT;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (std::find(sizes_.begin(), sizes_.end(), size) != sizes_.end()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::mutex mutex_;
  WindowSize atSeating_;
  std::vector<WindowSize> sizes_;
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

TEST_F(SshServerTest, TheCallersWindowIsKnownAtTheSeatAndItsChangesReachTheObservers) {
  givePassword(kRico, kSshPassword);
  KeptWindows windows;
  seated = [&windows](Connection& connection) {
    windows.seatedWith(connection.window());
    connection.attach(windows);
  };
  start();
  auto caller = call(kRico, "password");
  caller->expect("assword: ");
  caller->resize(90, 20);  // before the pty request, which follows the login
  caller->type(std::string(kSshPassword) + "\r");
  caller->expect("Your choice: ");
  EXPECT_EQ(windows.atSeating(), (WindowSize{90, 20}));
  caller->resize(100, 30);
  EXPECT_TRUE(windows.changedTo(WindowSize{100, 30}));
  caller->type("q");
  EXPECT_TRUE(exitedWith(caller->child().wait(), 0)) << caller->screen();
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
  // The longer one is more than the server holds unread: the rest waits in
  // libssh and the socket until the login has read what came before.
  for (size_t pasted : {size_t{3000}, size_t{40000}}) {
    auto caller = call("new", "password");
    caller->expect("Your name: ");
    caller->type(std::string(pasted, 'x') + "\r");
    caller->expect("Your name: ");  // refused as a name, and asked again
    caller->type("Breve\r");
    caller->expect("Choose a password: ");
  }
}

TEST_F(SshServerTest, DuringAStopANewCallerIsToldWhenAndClosed) {
  givePassword(kRico, kSshPassword);
  start();
  ASSERT_TRUE(stopIn("2m"));
  auto caller = call(kRico, "password");
  caller->expect("assword: ");
  caller->type(std::string(kSshPassword) + "\r");
  caller->expect("This BBS is going down in 2 minutes. Please call again later.");
  EXPECT_TRUE(caller->child().wait().has_value());
  EXPECT_EQ(caller->screen().find("Your choice"), std::string::npos);
  EXPECT_TRUE(logShows(" (ssh): the BBS is going down in "));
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
  // fail2ban tells the connections apart by the caller's port.
  std::smatch failed;
  std::string text = log();
  ASSERT_TRUE(std::regex_search(text, failed,
                                std::regex("failed password from 127\\.0\\.0\\.1 port (\\d+) for Rico Suave")))
      << text;
  EXPECT_NE(failed[1], "0");
}

TEST_F(SshServerTest, AUserNameWithAControlCharacterIsNoPlayersEvenWithTheRightPassword) {
  givePassword(kRico, kSshPassword);
  start();
  for (const char* name : {"Rico\tSuave", "Rico\x01Suave", "Rico Suave\x7f"}) {
    auto caller = call(name, "password");
    for (int attempt = 0; attempt < 3; ++attempt) {
      caller->expect("assword: ");
      caller->type(std::string(kSshPassword) + "\r");
    }
    EXPECT_TRUE(caller->child().wait().has_value());
    EXPECT_EQ(caller->screen().find("Your choice"), std::string::npos) << caller->screen();
  }
  EXPECT_EQ(log().find("Rico Suave authenticated"), std::string::npos) << log();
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

TEST_F(SshServerTest, APasswordPromptLeftUnansweredEndsAtTheAuthenticationTime) {
  givePassword(kRico, kSshPassword);
  start(std::chrono::seconds(20), 256, 4, std::chrono::seconds(1));
  auto caller = call(kRico, "keyboard-interactive");
  caller->expect("assword: ");  // and not answered in time
  EXPECT_TRUE(logShows("dropped: not authenticated within 1 s")) << log();
  // OpenSSH's client, waiting on its terminal, sees the end at the answer.
  caller->type(std::string(kSshPassword) + "\r");
  EXPECT_TRUE(caller->child().wait().has_value());
  EXPECT_EQ(caller->screen().find("Your choice"), std::string::npos);
}

TEST_F(SshServerTest, MuteHandshakesAreClosedForANewcomerAndNeverKeepItOut) {
  givePassword(kRico, kSshPassword);
  start(std::chrono::seconds(20), 2);
  TelnetTestClient first(sshPort);
  first.expect("SSH-2.0-");
  TelnetTestClient second(sshPort);
  second.expect("SSH-2.0-");
  // Every pre-login place is held by a caller who does nothing: the oldest
  // goes for the newcomer, who logs in.
  auto caller = call(kRico, "password");
  caller->expect("assword: ");
  caller->type(std::string(kSshPassword) + "\r");
  caller->expect("Your choice: ");
  EXPECT_TRUE(first.waitForClose());
  EXPECT_TRUE(logShows("closed to make room: too many callers are logging in")) << log();
}

TEST_F(SshServerTest, TheDefenceScreensAtTheAcceptBeforeAnyKeyExchange) {
  start(std::chrono::seconds(20), 256, 2);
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

// ---- Keys of KEYS.TXT ---------------------------------------------------------

class SshKeyTest : public SshServerTest {
 protected:
  void SetUp() override {
    SshServerTest::SetUp();
    if (IsSkipped()) return;
    rico_ = makeTestKey(keys_.path(), "rico", "ed25519");
    tony_ = makeTestKey(keys_.path(), "tony", "ecdsa");
    if (!rico_ || !tony_) GTEST_SKIP() << "ssh-keygen is not installed (openssh-client)";
  }
  // ssh -i KEY with that key alone, and nothing else to try.
  std::unique_ptr<PtyProgram> callWithKey(const std::string& name, const TestKey& key) {
    return call(name, "publickey", {"-i", key.file.string(), "-o", "IdentitiesOnly=yes"});
  }
  TempDir keys_;
  std::optional<TestKey> rico_, tony_;
};

TEST_F(SshKeyTest, APlayersKeyLetsThePlayerInWithoutAPasswordOrAPause) {
  writeFile(dir() / KEYS_FILE_NAME,
            "Rico Suave\t" + rico_->line + "\nTony Montana\t" + tony_->line + "\n");
  start();
  auto caller = callWithKey("rico suave", *rico_);
  std::string shown = caller->expect("Your choice: ");
  EXPECT_NE(shown.find("Hello, Rico Suave!"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("assword"), std::string::npos) << shown;
  caller->type("q");
  EXPECT_TRUE(exitedWith(caller->child().wait(), 0)) << caller->screen();
  EXPECT_TRUE(logShows("rico suave authenticated by key"));
  // Nothing of a key or its file reaches the log.
  EXPECT_EQ(log().find(rico_->line.substr(12, 40)), std::string::npos) << log();
}

TEST_F(SshKeyTest, AnotherPlayersKeyAShortRsaKeyAndAKeyWithOptionsAreRefused) {
  std::optional<TestKey> shortRsa = makeTestKey(keys_.path(), "short", "rsa", 2048);
  std::optional<TestKey> optioned = makeTestKey(keys_.path(), "optioned", "ed25519");
  ASSERT_TRUE(shortRsa && optioned);
  writeFile(dir() / KEYS_FILE_NAME, "Rico Suave\t" + rico_->line + "\nTony Montana\t" +
                                        tony_->line + "\nRico Suave\t" + shortRsa->line +
                                        "\nRico Suave\tfrom=\"127.0.0.1\" " + optioned->line +
                                        "\n");
  start();
  for (const TestKey* key : {&*tony_, &*shortRsa, &*optioned}) {
    auto caller = callWithKey(kRico, *key);
    std::string shown = caller->expect("Permission denied");
    EXPECT_EQ(shown.find("Your choice"), std::string::npos) << key->file;
    EXPECT_TRUE(caller->child().wait().has_value());
  }
  EXPECT_EQ(log().find("authenticated"), std::string::npos) << log();
  EXPECT_TRUE(logShows("KEYS.TXT line 3 is damaged (an RSA key of 2048 bits"));
  EXPECT_TRUE(logShows("KEYS.TXT line 4 is damaged (a key line with options"));
}

TEST_F(SshKeyTest, AKeyLoginKeepsTheLoginsRules) {
  // awaiting-password holds back passwords only; a lock holds back keys too.
  writeFile(dir() / USERS_FILE_NAME, "Rico Suave\t\tawaiting-password\nTony Montana\t\tlocked\n");
  writeFile(dir() / KEYS_FILE_NAME,
            "Rico Suave\t" + rico_->line + "\nTony Montana\t" + tony_->line + "\n");
  start();
  auto rico = callWithKey(kRico, *rico_);
  rico->expect("Your choice: ");
  auto tony = callWithKey(kTony, *tony_);
  tony->expect("Tony Montana is locked by the sysop.");
  EXPECT_TRUE(exitedWith(tony->child().wait(), 0));
  // One player, one channel.
  auto again = callWithKey(kRico, *rico_);
  again->expect("Rico Suave is on another channel already.");
  rico->type("q");
  EXPECT_TRUE(exitedWith(rico->child().wait(), 0));
}

TEST_F(SshKeyTest, AKeyOnlyPlayerIsRefusedOnTelnetAsIsEveryoneWithoutAPasswordWhileTheFileIsDamaged) {
  writeFile(dir() / KEYS_FILE_NAME, "Rico Suave\t" + rico_->line + "\n");
  givePassword(kAna);
  start();
  TelnetTestClient caller(port);
  caller.expect("Your name: ");
  caller.send(std::string(kRico) + "\r\n");
  caller.expect("This player logs in with an SSH key.");
  caller.expect("Your name: ");
  EXPECT_TRUE(logShows("Rico Suave refused: logs in with an SSH key"));
  // Tony has no key, and may choose a password.
  caller.send(std::string(kTony) + "\r\n");
  caller.expect("Choose a password: ");
  caller.hangUp();

  writeFile(dir() / KEYS_FILE_NAME, "Rico Suave\t" + rico_->line + "\nbroken\n");
  TelnetTestClient later(port);
  later.expect("Your name: ");
  later.send(std::string(kTony) + "\r\n");
  later.expect("This player logs in with an SSH key.");
  EXPECT_TRUE(logShows("KEYS.TXT line 2 is damaged"));
  logIn(later, kAna);  // a password still lets its player in
}

TEST_F(SshKeyTest, NewCallersAreToldToLogInAsNew) {
  start();
  // The instruction of keyboard-interactive and the banner, which the
  // client shows unless told to be quiet.
  auto asked = call(kRico, "keyboard-interactive", {"-o", "LogLevel=INFO"});
  std::string shown = asked->expect("assword: ");
  const std::string word = "New here? Log in as new.";
  size_t banner = shown.find(word);
  ASSERT_NE(banner, std::string::npos) << shown;
  EXPECT_NE(shown.find(word, banner + 1), std::string::npos) << shown;  // the instruction
  auto refused = call(kRico, "publickey", {"-i", rico_->file.string(), "-o", "IdentitiesOnly=yes",
                                           "-o", "LogLevel=INFO"});
  shown = refused->expect("Permission denied");
  EXPECT_NE(shown.find("New here? Log in as new."), std::string::npos) << shown;
}

}  // namespace
