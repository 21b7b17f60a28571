// The sysop's control of a running BBS, end to end: a server of this
// process with callers in the game and the shop, and the real gunmo-bbs's
// who, say, kick and stop talking to it through GUNMO.SOCK.
// Before the system's headers, whose ECHO macro would replace a telnet option's name.
#include "bbs/testing/caller_steps.h"
#include "bbs/testing/running_server.h"
#include "bbs/testing/process_test_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstring>
#include <regex>

#include "bbs/control/control_commands.h"
#include "bbs/control/control_socket.h"
#include "bbs/testing/test_support.h"
#include "gamelink/player.h"

namespace {

using nlohmann::json;


// Gives a test its own server on the fixture's directory. Callers reach it by telnet on its port,
// while control() starts the command-line program on the same directory, so the two meet at the
// socket file there.
class ControlTest : public InitDirTest {
 protected:
  void SetUp() override {
    InitDirTest::SetUp();
    // Both callers have their password before the server starts, so the tests can log them in at
    // once.
    for (const char* name : {kRico, kAna}) givePassword(name, kPassword);
    server = std::make_unique<RunningServer>(testServerConfig(dir()));
  }

  // The directory goes in right after the command word: {"who", "--json"} runs as who --dir DIR
  // --json. The list must hold at least that word, or begin() + 1 would point past its end.
  ProgramRun control(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin() + 1, {"--dir", dir().string()});
    return runProgram(arguments);
  }

  // A pointer, so that a test can shut the server down midway with reset() and look at what is
  // left.
  std::unique_ptr<RunningServer> server;
};

// Holds three callers in three different places (shop, game, login) at once, so that one run of
// each command shows how it treats all three.
TEST_F(ControlTest, WhoSayAndKickReachCallersInTheGameAndTheShop) {
  TelnetTestClient rico(server->port());
  logIn(rico, "Rico Suave");
  // Taken before the purchase: the comparison after the kick shows that the visit left the file as
  // it was.
  const std::string before = playerFile();
  // Rico buys in the shop and stays there: the purchase is not written yet.
  buyCigarInTheShop(rico);
  // Waits for the shop's prompt, so that Rico is surely in the shop when who asks.
  rico.expect("What will it be");
  TelnetTestClient ana(server->port());
  logIn(ana, "Ana");
  TelnetTestClient newcomer(server->port());
  newcomer.expect("Your name: ");
  newcomer.send("Tr");  // half a name, still being typed
  // The echo proves that the server has the two letters before the sysop's message is sent;
  // without this wait the redraw could come too early to show them.
  newcomer.expect("Tr");

  ProgramRun who = control({"who", "--json"});
  ASSERT_EQ(who.exitStatus, 0) << who.err;
  std::vector<json> callers = parseJsonLines(who.out);
  // An ASSERT, since the lookups by place below need all three callers.
  ASSERT_EQ(callers.size(), 3u) << who.out;
  const std::regex iso("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
  // Keyed by place, because the order of the callers is not what is tested. A place that is
  // missing would give a null value here, and at() on that throws, which fails the test.
  std::map<std::string, json> byWhere;
  for (const json& caller : callers) {
    EXPECT_EQ(caller.at("kind"), "telnet");
    EXPECT_EQ(caller.at("address"), "127.0.0.1");
    EXPECT_TRUE(std::regex_match(caller.at("since").get<std::string>(), iso)) << caller;
    EXPECT_GE(caller.at("idle_seconds").get<int>(), 0);
    // The calls were made moments ago, so a minute or more of idle time would mean a wrong clock
    // or unit.
    EXPECT_LT(caller.at("idle_seconds").get<int>(), 60);
    byWhere[caller.at("where").get<std::string>()] = caller;
  }
  EXPECT_EQ(byWhere["shop"].at("name"), "Rico Suave");
  EXPECT_EQ(byWhere["game"].at("name"), "Ana");
  // The half-typed "Tr" is not a name yet, so the caller is listed with null instead.
  EXPECT_TRUE(byWhere["login"].at("name").is_null());
  const int ricoChannel = byWhere["shop"].at("channel").get<int>();

  ProgramRun columns = control({"who"});
  EXPECT_EQ(columns.exitStatus, 0);
  // rfind from position 0 can match only at the very start, so this tests that the output begins
  // with the header.
  EXPECT_EQ(columns.out.rfind("CHANNEL  KIND    ADDRESS    NAME", 0), 0u) << columns.out;
  EXPECT_NE(columns.out.find("Rico Suave  shop"), std::string::npos) << columns.out;

  // The argument is UTF-8: c2 bf is one character and c3 a9 another. The callers must get one byte
  // for each.
  ProgramRun say = control({"say", "Hola, \xc2\xbfqu\xc3\xa9 tal?"});
  EXPECT_EQ(say.exitStatus, 0) << say.err;
  // Three, not two: the newcomer who is still logging in counts and hears it too.
  EXPECT_EQ(say.out, "Told 3 callers.\n");
  // In code page 437 (the callers' set here): ¿ is A8, é is 82.
  const std::string line = "\r\nFrom the sysop: Hola, \xa8qu\x82 tal?\r\n";
  ana.expect(line);
  rico.expect(line);
  // The half-typed name is drawn again after the message, and typing goes on.
  EXPECT_EQ(newcomer.expect(line + "Your name: Tr"), line + "Your name: Tr");
  // The server must join this to the "Tr" it held during the message; "Trixie" in the answer shows
  // that no letter was lost or doubled.
  newcomer.send("ixie\r\n");
  newcomer.expect("Trixie is a new name here.");

  // To one caller only: Ana hears it, Rico does not.
  const int anaChannel = byWhere["game"].at("channel").get<int>();
  // Ana's channel comes from the who listing, so the test does not depend on the order in which
  // channels were given out.
  ProgramRun sayToAna = control({"say", "--channel", std::to_string(anaChannel), "Solo para ti"});
  EXPECT_EQ(sayToAna.exitStatus, 0) << sayToAna.err;
  EXPECT_EQ(sayToAna.out, "Told channel " + std::to_string(anaChannel) + " (Ana).\n");
  ana.expect("\r\nFrom the sysop: Solo para ti\r\n");
  EXPECT_TRUE(server->logShows("channel " + std::to_string(anaChannel) +
                               ": told Ana: From the sysop: Solo para ti"));
  // A word and a number out of range must give the same error. The server has four channels, 0 to
  // 3, so 4 is the first one past the end.
  for (const std::vector<std::string>& typo :
       {std::vector<std::string>{"kick", "abc"}, {"say", "--channel", "abc", "hi"},
        {"kick", "4"}}) {
    ProgramRun refused = control(typo);
    EXPECT_EQ(refused.exitStatus, 1) << typo[0];
    // Picks the bad channel out of the arguments: kick has two words, with the channel at index 1,
    // and say has four, with it at index 2, after --channel.
    EXPECT_EQ(refused.err, "gunmo-bbs " + typo[0] + ": no channel " + typo[typo.size() == 2 ? 1 : 2] +
                               ": channels are 0 to 3\n");
  }

  ProgramRun kick = control({"kick", std::to_string(ricoChannel), "--why", "cierre de caja"});
  EXPECT_EQ(kick.exitStatus, 0) << kick.err;
  EXPECT_EQ(kick.out, "Channel " + std::to_string(ricoChannel) + " (Rico Suave): call ended.\n");
  rico.expect("The sysop has ended your call: cierre de caja\r\n");
  EXPECT_TRUE(rico.waitForClose());
  // Checked after the close, when nothing more can arrive, so the absence of Ana's private line is
  // final.
  EXPECT_EQ(rico.data().find("Solo para ti"), std::string::npos);
  EXPECT_TRUE(server->logShows(": Rico Suave kicked by the sysop: cierre de caja"));
  EXPECT_TRUE(server->logShows("the BBS ended Rico Suave's call in the shop; nothing written"));
  EXPECT_TRUE(server->logShows("channel " + std::to_string(ricoChannel) + ": free"));
  // The visit wrote nothing back: Rico keeps his gold and his fists.
  EXPECT_EQ(playerFile(), before);

  // One of the three callers was kicked, and the other two must still be there.
  std::vector<json> after = parseJsonLines(control({"who", "--json"}).out);
  EXPECT_EQ(after.size(), 2u);
  // The channel number is valid but free now, so the error differs from the one for a channel that
  // does not exist.
  ProgramRun again = control({"kick", std::to_string(ricoChannel)});
  EXPECT_EQ(again.exitStatus, 1);
  EXPECT_NE(again.err.find("no caller on channel"), std::string::npos) << again.err;
  // Ana plays on.
  ana.send("x");
  ana.expect("Your choice: ");
}

// Follows one address through a ban, a refused call, the unban and a new call, then tries bad
// arguments.
TEST_F(ControlTest, BanEndsTheCallsFromTheAddressAndUnbanLetsItInAtOnce) {
  TelnetTestClient rico(server->port());
  logIn(rico, "Rico Suave");
  const std::string before = playerFile();
  buyCigarInTheShop(rico);

  // The reason holds a line break on purpose: written raw, it would put a second line of the
  // sysop's choosing into the log.
  ProgramRun ban = control({"ban", "127.0.0.1", "--for", "1h", "--why", "bots\nforged line"});
  EXPECT_EQ(ban.exitStatus, 0) << ban.err;
  EXPECT_EQ(ban.out, "Banned 127.0.0.1 for 1h; 1 call ended.\n");
  // The full stop matters: a kick with a reason goes on with a colon and the reason, while here
  // the caller is not told why.
  rico.expect("The sysop has ended your call.");
  EXPECT_TRUE(rico.waitForClose());
  EXPECT_TRUE(server->logShows("channel 0: 127.0.0.1:"));
  EXPECT_TRUE(server->logShows(" ended by the sysop's ban"));
  EXPECT_TRUE(server->logShows("bots\\x0Aforged line"));  // one line, the reason escaped
  EXPECT_EQ(playerFile(), before);  // the visit cut short wrote nothing back
  {
    TelnetTestClient turnedAway(server->port());
    // The connection itself may succeed; what the ban must bring is a close with no login prompt
    // before it.
    EXPECT_TRUE(turnedAway.waitForClose());
    EXPECT_EQ(turnedAway.data().find("Your name: "), std::string::npos);
  }

  ProgramRun unban = control({"unban", "127.0.0.1"});
  EXPECT_EQ(unban.exitStatus, 0) << unban.err;
  EXPECT_EQ(unban.out, "Lifted 1 ban on 127.0.0.1.\n");
  // The same address as the banned one, so the prompt shows that the ban was lifted without a
  // restart.
  TelnetTestClient back(server->port());
  back.expect("Your name: ");
  // A second unban finds nothing to lift and says so in different words.
  EXPECT_EQ(control({"unban", "127.0.0.1"}).out, "127.0.0.1 was not banned.\n");
  ProgramRun nonsense = control({"ban", "not-an-address"});
  // Status 1 stands for an order that was refused, 2 for an option value the command does not
  // take, such as the zero duration below.
  EXPECT_EQ(nonsense.exitStatus, 1);
  EXPECT_EQ(nonsense.err, "gunmo-bbs ban: not an address: not-an-address\n");
  EXPECT_EQ(control({"ban", "127.0.0.9", "--for", "0s"}).exitStatus, 2);
}

// Follows a delayed stop from its warning to the goodbye, then checks what the server leaves
// behind.
TEST_F(ControlTest, StopInWarnsTheCallersThenStops) {
  TelnetTestClient ana(server->port());
  logIn(ana, "Ana");
  ProgramRun stop = control({"stop", "--in", "2s"});
  EXPECT_EQ(stop.exitStatus, 0) << stop.err;
  EXPECT_EQ(stop.out, "The BBS stops in 2 seconds; its callers are warned.\n");
  // The menu prompt is part of the expected text: the warning must be followed by the prompt it
  // interrupted.
  ana.expect("\r\nThe BBS is going down in 2 seconds.\r\n  Your choice: ");
  ana.expect("The BBS is going down now. Goodbye!");
  EXPECT_TRUE(ana.waitForClose());
  EXPECT_TRUE(server->logShows("going down: stopped by the sysop"));
  EXPECT_TRUE(server->logShows("stopped\n"));
  // Destroys the server, so that the socket file must be gone by the next line.
  server.reset();
  // symlink_status looks at the name itself, so even a link pointing nowhere would count as left
  // behind.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir() / CONTROL_SOCKET_NAME)));
  ProgramRun none = control({"who"});
  EXPECT_EQ(none.exitStatus, 1);
  // With no socket to connect to, the command must explain itself in words and not just fail.
  EXPECT_NE(none.err.find("gunmo-bbs who: no BBS runs in "), std::string::npos) << none.err;
}

// While the stop counts down a new caller is told when and closed; a caller
// in the game is warned, and in the last minute is handed over to nobody.
TEST_F(ControlTest, DuringAStopNewCallersAreToldAndClosedAndTheLastMinuteHasNoVisit) {
  TelnetTestClient ana(server->port());
  logIn(ana, "Ana");
  // Five minutes lies outside the last minute, so this part tests the treatment of new callers
  // alone.
  ASSERT_EQ(control({"stop", "--in", "5m"}).exitStatus, 0);
  ana.expect("The BBS is going down in 5 minutes.");
  {
    TelnetTestClient late(server->port());
    EXPECT_TRUE(late.waitForClose());
    EXPECT_NE(late.data().find("This BBS is going down in 5 minutes. Please call again later.\r\n"),
              std::string::npos)
        << late.data();
    // The late caller gets the notice in place of the login, not ahead of it.
    EXPECT_EQ(late.data().find("Your name: "), std::string::npos);
  }
  EXPECT_TRUE(server->logShows(" (telnet): the BBS is going down in 5 minutes"));

  // The last minute: the menu says why there is no visit, and stays.
  ASSERT_EQ(control({"stop", "--in", "50s"}).exitStatus, 0);
  ana.expect("The BBS is going down in 50 seconds.");
  // Reads past the prompt drawn again after the warning; otherwise the wait after "v" would match
  // this older prompt and return too soon.
  ana.expect("Your choice: ");
  ana.send("v");
  // expect returns the text it read up to the prompt, so the refusal must be inside it.
  std::string refused = ana.expect("Your choice: ");
  EXPECT_NE(refused.find("\r\n  The Cuban Gunmonger is closed: the BBS is going down within a "
                         "minute.\r\n"),
            std::string::npos)
      << refused;
  // The shop's own question must be absent: the caller stayed in the menu and was not handed over
  // and sent back.
  EXPECT_EQ(refused.find("What will it be"), std::string::npos) << refused;
  EXPECT_TRUE(server->logShows("not handed over to the shop: the BBS is going down within a minute"));
  {
    TelnetTestClient late(server->port());
    EXPECT_TRUE(late.waitForClose());
    EXPECT_NE(late.data().find("This BBS is going down in 50 seconds."), std::string::npos)
        << late.data();
  }

  // A later stop with more time: the shop takes visits again.
  ASSERT_EQ(control({"stop", "--in", "10m"}).exitStatus, 0);
  // Ten minutes replaces the 50 seconds still running, and with it the last-minute rule is off
  // again.
  ana.expect("The BBS is going down in 10 minutes.");
  ana.expect("Your choice: ");
  ana.send("v");
  // The shop's question answers the same key that was refused before.
  ana.expect("What will it be");
}

// The real program: stop ends it as SIGTERM does, with exit status 0.
TEST_F(ControlTest, StopEndsTheServingProgramWithExitZero) {
  server.reset();  // this directory is the program's now
  ServeProcess serve(testServe(dir()));
  // An ASSERT with the program's log: without a port there is nothing to call, and the log tells
  // why.
  ASSERT_NE(serve.port(), 0) << serve.log();
  TelnetTestClient caller(serve.port());
  caller.expect("Your name: ");
  ProgramRun stop = control({"stop", "--in", "1s"});
  EXPECT_EQ(stop.exitStatus, 0) << stop.err;
  // One second, in the singular; the 2-second stop in the other test has the plural.
  caller.expect("The BBS is going down in 1 second.");
  caller.expect("The BBS is going down now. Goodbye!");
  EXPECT_TRUE(caller.waitForClose());
  // Waits for the process itself, since a closed call alone does not show how the program ended.
  EXPECT_TRUE(exitedWith(serve.wait(), 0));
}

// The order shuts down the very server that must answer it. ControlServer::close() spares a
// session whose reply is on its way, and writeReply ends it once the reply is written.
TEST_F(ControlTest, StopWithoutDelayStopsAtOnceAndRepliesFirst) {
  ProgramRun stop = control({"stop"});
  EXPECT_EQ(stop.exitStatus, 0) << stop.err;
  EXPECT_EQ(stop.out, "The BBS is stopping.\n");
  EXPECT_TRUE(server->logShows("going down: stopped by the sysop"));
}

TEST_F(ControlTest, ABadDurationIsAnArgumentError) {
  ProgramRun stop = control({"stop", "--in", "5x"});
  // A unit the program does not know gives status 2, as a wrong argument, and the message names
  // the form wanted.
  EXPECT_EQ(stop.exitStatus, 2);
  EXPECT_NE(stop.err.find("--in takes a number and a unit"), std::string::npos) << stop.err;
}

// A raw connection to the control socket, for what the commands never send.
class RawControl {
 public:
  // EXPECT and not ASSERT, because ASSERT returns from its function in a way a constructor does
  // not allow. After a failure fd_ stays below 0 and the destructor closes nothing.
  explicit RawControl(const std::filesystem::path& dir) {
    std::string error;
    fd_ = connectControlSocket(dir, error);
    EXPECT_GE(fd_, 0) << error;
  }
  ~RawControl() {
    if (fd_ >= 0) ::close(fd_);
  }
  // One call may take just a part of the bytes, so it loops until all are gone. MSG_NOSIGNAL turns
  // a write to a closed socket into an error; the signal would end the whole test program.
  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) return;  // the server may close early
      done += static_cast<size_t>(sent);
    }
  }
  // The next line, or "" at the end of the stream.
  std::string line() {
    // One deadline for the whole line, however many pieces it comes in.
    auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
    while (buffer_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd waiting{fd_, POLLIN, 0};
      // Waits in slices of 100 ms, so the deadline is looked at again between them; an interrupted
      // poll is simply repeated.
      if (::poll(&waiting, 1, 100) <= 0) continue;
      char chunk[4096];
      ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      // 0 means the server closed its side. What came before stays in buffer_ and is still
      // searched for a line below.
      if (got <= 0) break;
      buffer_.append(chunk, static_cast<size_t>(got));
    }
    size_t end = buffer_.find('\n');
    // Also the result when time runs out or the stream ends in the middle of a line.
    if (end == std::string::npos) return "";
    std::string line = buffer_.substr(0, end);
    // Takes the line and its '\n' off; bytes of a following reply wait here for the next call.
    buffer_.erase(0, end + 1);
    return line;
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

TEST_F(ControlTest, MalformedRequestsGetAnErrorAndTheServerGoesOn) {
  // One connection serves the whole table, so each answer also shows that the error before it left
  // the connection in use.
  RawControl raw(dir());
  // Pairs of request and exact error. The channel with an escape sequence shows both the escaping
  // and the cut: ESC, [, 2, J and 20 of the 40 x's make 24 characters, then "...". The byte ff is
  // not valid UTF-8, so the parser refuses it. The 60000 brackets fit under the size cap and must
  // fail as JSON, without nesting that deep bringing the server down.
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "the request is not JSON"},
      {"[1,2]", "the request is not a JSON object"},
      {"{}", "the request has no \"command\""},
      {"{\"command\":7}", "the request has no \"command\""},
      {"{\"command\":\"reboot\"}", "no such command: reboot"},
      {"{\"command\":\"kick\"}", "\"channel\" is missing"},
      {"{\"command\":\"kick\",\"channel\":\"0\"}", "\"channel\" must be a whole number"},
      {"{\"command\":\"kick\",\"channel\":-1}", "no channel -1: channels are 0 to 3"},
      {"{\"command\":\"kick\",\"channel\":4}", "no channel 4: channels are 0 to 3"},
      {"{\"command\":\"kick\",\"channel\":1.5}", "no channel 1.5: channels are 0 to 3"},
      {"{\"command\":\"kick\",\"channel\":\"abc\"}", "no channel abc: channels are 0 to 3"},
      {"{\"command\":\"kick\",\"channel\":\"\\u001b[2J" + std::string(40, 'x') + "\"}",
       "no channel \\x1B[2J" + std::string(20, 'x') + "...: channels are 0 to 3"},
      {"{\"command\":\"say\",\"text\":\"hi\",\"channel\":\"x\"}", "no channel x: channels are 0 to 3"},
      {"{\"command\":\"say\",\"text\":\"hi\",\"channel\":2}", "no caller on channel 2"},
      {"{\"command\":\"kick\",\"channel\":0,\"why\":5}", "\"why\" must be a string"},
      {"{\"command\":\"say\"}", "\"text\" is missing"},
      {"{\"command\":\"say\",\"text\":\"\"}", "\"text\" is empty"},
      {"{\"command\":\"say\",\"text\":\"" + std::string(2000, 'a') + "\"}",
       "\"text\" is longer than 1000 bytes"},
      {"{\"command\":\"stop\",\"in_seconds\":1.5}",
       "\"in_seconds\" must be a whole number from 0 to 315360000"},
      {"{\"command\":\"say\",\"text\":\"\xff\"}", "the request is not JSON"},
      {"{\"command\":\"ban\"}", "\"address\" is missing"},
      {"{\"command\":\"ban\",\"address\":\"" + std::string(100, '1') + "\"}",
       "\"address\" must be an address such as 192.0.2.7 or 2001:db8::/64"},
      {"{\"command\":\"ban\",\"address\":\"10.0.0.1\",\"for_seconds\":0}",
       "\"for_seconds\" must be more than 0"},
      {"{\"command\":\"unban\",\"address\":\"10.0.0.1/99\"}", "not an address: 10.0.0.1/99"},
      {std::string(60000, '['), "the request is not JSON"},
  };
  for (const auto& [request, error] : cases) {
    raw.send(request + "\n");
    // With false a bad reply gives a discarded value and no exception, so the next line can say
    // which request it belongs to.
    json reply = json::parse(raw.line(), nullptr, false);
    ASSERT_FALSE(reply.is_discarded()) << request.substr(0, 40);
    // The default is true, so a reply without "ok" fails as well.
    EXPECT_EQ(reply.value("ok", true), false) << request.substr(0, 40);
    EXPECT_EQ(reply.value("error", ""), error) << request.substr(0, 40);
  }
  // Past the cap without a line end: an error, and the connection ends.
  raw.send(std::string(CONTROL_REQUEST_LIMIT + 10, ' '));
  EXPECT_EQ(json::parse(raw.line()).value("error", ""), "the request is too long");
  // An empty line here stands for the end of the stream: writeReply was told that this reply is
  // the last.
  EXPECT_EQ(raw.line(), "");
  // The server goes on serving, and its socket answers the next one.
  ProgramRun who = control({"who"});
  EXPECT_EQ(who.exitStatus, 0) << who.err;
  EXPECT_EQ(who.out, "No callers.\n");
  TelnetTestClient caller(server->port());
  caller.expect("Your name: ");
}

// The file's mode keeps other users out; should it not (a sysop's chmod),
// the peer check still does.
TEST_F(ControlTest, AnotherUserIsRefusedAndLogged) {
  // Only root may take on another user's id, which the child below has to do.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another user";
  // Opens the file and the directories above it to all, so that the other user gets as far as
  // connecting and the peer check alone is left to refuse.
  ASSERT_EQ(::chmod((dir() / CONTROL_SOCKET_NAME).c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir().parent_path().c_str(), 0755), 0);
  // Made before the fork: the child of a process with threads makes only
  // plain system calls.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (dir() / CONTROL_SOCKET_NAME).string();
  // The path must leave room for its closing zero byte, which the copy below includes.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user id is changed, the process may no longer change its
    // group. The exit codes 3, 4 and 5 tell the parent which step went wrong.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
    const char request[] = "{\"command\":\"who\"}\n";
    // A failed send is a pass too, as the server may have closed the connection already. sizeof
    // minus 1 leaves out the string's closing zero.
    if (::send(socket, request, sizeof request - 1, MSG_NOSIGNAL) < 0) ::_exit(0);
    char reply[256];
    // Refused: the socket ends with no reply.
    ::_exit(::recv(socket, reply, sizeof reply, 0) <= 0 ? 0 : 5);
  }
  // fork returns -1 on failure, and waitpid must not be given that: it would wait for any child.
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The text stops before the pid, which differs from run to run.
  EXPECT_TRUE(server->logShows("control: refused a connection from uid 65534 (pid "));
}

}  // namespace
