// The host's top level: a caller logs in with a name and a password, and
// then enters the game's menu.
//
// Names: a caller is known by the name of the game's record, compared in
// the one form of bbs/auth/names.h (so "luz  dorada" is the player stored as
// "`@Luz `$Dorada"). The users file (bbs/login/users.h) holds the password hashes
// under the plain name.
//  - A name with a password: the password is asked, three tries.
//  - A player of the game's file without a password sets one now (twice).
//  - A name new to both files makes a new player: the password is asked
//    twice, and a new record is appended to QVURN\PLAYER.DAT.
//  - A player who is on another channel is refused.
//  - While USERS.TXT holds a damaged line (bbs/login/users.h), a name with
//    no readable line that the damage may have taken (any player of the
//    game's file, or a damaged line's name without its bad bytes) is
//    refused until the sysop sets its password.
//  - A caller whose connection named and vouched for them (KnownCaller)
//    skips the name and the password and lands in the game's menu, under
//    the same rules of names, records and channels.
// Passwords are not echoed and never logged. Checking and hashing them is
// the authenticator's (bbs/auth/password_checks.h), off the event loop:
// while a channel waits for its answer the Login takes none of its input
// (waiting()), and asks for it again through LoginLink::inputWanted.
//
// Ownership: the program that carries the calls owns the Login and the Host;
// the Login must outlive the Host that holds it as its top level, and the
// disk and the link must outlive the Login.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/login/login_outcome.h"
#include "bbs/terminal/charset.h"
#include "bbs/auth/password_checks.h"
#include "bbs/game/game.h"
#include "bbs/login/known_caller.h"
#include "bbs/players/player_file.h"
#include "bbs/players/player_index.h"
#include "bbs/terminal/typed_line.h"
#include "bbs/login/users.h"
#include "bbs/login/users_cache.h"
#include "gamelink/player.h"
#include "host/disk.h"
#include "host/standin.h"

constexpr int WRONG_PASSWORD_LIMIT = 3;         // wrong passwords that end the call

// What the Login needs of the program that carries the calls.
class LoginLink {
 public:
  virtual ~LoginLink() = default;
  // End the channel's call once the text sent so far has gone out. Called
  // during the Host's calls: the program must not call the Host from it.
  virtual void endCall(int channel) = 0;
  // A line for the log.
  virtual void log(std::string_view line) = 0;
  // Calls `then` once, from the event loop, after `delay`; never during
  // this call. The Login checks that the caller is still the one it was.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> then) = 0;
  // Where the channel's caller calls from, for the defence.
  virtual CallerAddress addressOf(int channel) = 0;
  // The channel waits no more (waiting() is false again): its input held
  // meanwhile may come. Called outside the Host's calls.
  virtual void inputWanted(int channel) = 0;

  // The caller's character set, for the greeting.
  virtual Charset charsetOf(int) { return Charset::Cp437; }
  // Whether `*` alone at the name prompt may switch it.
  virtual bool charsetSwitchable(int) { return false; }
  // The other set from now on; the program logs it.
  virtual void switchCharset(int) {}
  // The caller on the channel is in, as the name (code page 437): the time
  // of its last call.
  virtual void loggedIn(int, const std::string&) {}
  // How a login attempt went (for the metrics).
  virtual void loginOutcome(LoginOutcome) {}
  // Whether the channel's call is held after its connection dropped, for
  // its caller to take up again.
  virtual bool callHeld(int) { return false; }
  // The caller on `channel`, who logged in as the player of the held call
  // on `heldChannel`, is told how to go on with that call; false when its
  // kind of connection cannot. The login ends the caller's own call then.
  virtual bool goOnWithHeldCall(int, int) { return false; }
  // Throws away what the caller typed that the host has not taken yet.
  // Called during the Host's calls, like endCall.
  virtual void discardTypeAhead(int) {}
  // The line that just ended, as the caller typed it, while the login
  // takes it; nullptr when the program cannot tell. The login uses it only
  // when its cp437 is the host's line.
  virtual const TypedLine::Line* typedLine(int) { return nullptr; }
};

// While another program holds the users file's lock, the Login tries again
// this often (for at most LoginSettings::usersLockPatience), and then gives
// up: it never waits.
constexpr std::chrono::milliseconds USERS_LOCK_RETRY{200};

struct LoginSettings {
  std::filesystem::path directory;  // the BBS directory, where the users file lies
  std::string bbsName = "GUNMO BBS";  // what the greeting calls the BBS
  bool recorded = false;               // the greeting says calls are recorded
  // How long a new password waits for a users file's lock held by another
  // program before the caller is told it cannot be saved now.
  std::chrono::milliseconds usersLockPatience = std::chrono::seconds(5);
};

class Login : public HostTopLevel {
 public:
  Login(DiskInterface& disk, LoginSettings settings, LoginLink& link, PasswordChecks& auth);
  // The host whose top level this is; before the first caller.
  void attach(Host& host);

  // A caller came on the channel: greeting and the name prompt.
  void begin(int channel);
  // A caller came on the channel already named: the game's menu, or a
  // goodbye that says why not (the name is invalid, on another channel, no
  // player here, or not for this way in).
  void beginKnown(int channel, const KnownCaller& known);
  // The channel's caller is gone (the program has called Host::hangup);
  // `how` says who ended the call, for the log.
  void hungUp(int channel, CallEnd how = CallEnd::HungUp);
  // A module call left the channel at the top level (the game's quit, or a
  // module that failed): a logged-in caller says goodbye. The host's
  // entered() brings every such way back here.
  void leftModules(int channel);

  // The channel waits for a password's check or hash: its input must
  // wait too, or keys typed ahead would reach a prompt not yet shown.
  bool waiting(int channel) const;
  // The channel is still asking for a name, or has finished its login.
  bool givingName(int channel) const;
  bool loggedIn(int channel) const;
  // The name of the player logged in on the channel (code page 437), or
  // nullopt while the caller is still logging in.
  std::optional<std::string> playerOn(int channel) const;
  // A password given at the door, before any login (SSH's), for the name
  // (the host's characters): checked as the login checks one, with its
  // pause, bans and pool, and stored anew in its UTF-8 form when it matched
  // an old hash. `answer` runs on the loop later with whether it matched; a
  // name without a password matches nothing.
  void checkPasswordAtDoor(const std::string& name, std::string password,
                           const CallerAddress& from, std::function<void(bool matched)> answer);
  // Whether KEYS.TXT gives the player this key (SSH's wire form), read
  // anew each time: a key costs no hash and no pause. Damage is logged.
  bool keyLetsInAtDoor(const std::string& name, std::string_view blob);
  // USERS.TXT as the login last read it, read again only when it changed
  // (bbs/login/users_cache.h); nullptr, with the reason in error, when it cannot
  // be read. Valid until the next call.
  // A read that finds the file damaged logs each damaged line (once for
  // each state of the damage).
  const UsersFile* users(std::string& error);

  void entered(int channel) override;
  void line(int channel, std::string_view text) override;

 private:
  enum class Stage {
    Idle, Name, Password, Checking, NewPassword, NewPasswordAgain, Hashing, Saving, Playing,
    Ending
  };
  struct Caller {
    Stage stage = Stage::Idle;
    std::string name;         // the plain name, the key of the users file
    std::string typedName;    // the name as typed: a new player's record takes it
    std::string front;        // the front BBS that vouched for a known caller, "" for none
    int16_t recordNo = -1;    // the game's record, -1 for a new player
    std::string hash;         // the stored hash, while asking for the password
    std::string firstPassword;  // the first of the two, wiped after the second
    std::string newHash;        // the chosen password's hash, while it is being stored
    std::chrono::steady_clock::time_point savingUntil;  // when storing it gives up
    bool toldToWait = false;    // "One moment" said while the lock is held
    uint64_t call = 0;          // which call this is, for the timer's callbacks
    int wrongPasswords = 0;
    uint64_t request = 0;     // the check or hash awaited, so that a late answer finds none
    PasswordChecks::Ticket ticket = 0;  // its ticket, 0 when none
  };

  void greet(int channel);
  void askName(int channel);
  void refuseName(int channel, std::string_view text);
  const TypedLine::Line* asTyped(int channel, std::string_view line);
  std::optional<std::string> typedPassword(int channel, std::string_view line);
  void takeName(int channel, std::string_view text);
  void takePassword(int channel, std::string_view text);
  void takeNewPassword(int channel, std::string_view text);
  void takeNewPasswordAgain(int channel, std::string_view text);
  void passwordAnswered(int channel, const PasswordAnswer& answer);
  void newPasswordHashed(int channel, const std::optional<std::string>& hash);
  // A change of the users file, made off the event loop (its sync waits for
  // the disk); `then` runs on the loop with the outcome, if the channel
  // still awaits it. The caller's keys wait meanwhile (waiting()).
  struct UsersWrite {
    UsersChange result = UsersChange::Failed;
    bool refused = false;  // the change itself declined (its rule held)
    std::string error;
  };
  void changeUsersOffLoop(int channel, std::function<bool(UsersFile&)> change,
                          void (Login::*then)(int, const UsersWrite&));
  void newPasswordSaved(int channel, const UsersWrite& write);
  void knownFrontMarked(int channel, const UsersWrite& write);
  void makeKnownPlayer(int channel);
  // Stores the hash of a password's new form for the name, off the loop;
  // `stored` runs on the loop if it was.
  void storeNewForm(const std::string& name, std::string newHash, std::function<void()> stored);
  // Runs `then` when the answer comes, if the channel still awaits it.
  template <class Answer>
  std::function<void(Answer)> onAnswer(int channel, void (Login::*then)(int, const Answer&));
  void askPassword(int channel, std::string_view prompt);
  void saveNewPassword(int channel);
  void enterGame(int channel);
  // Gives the caller the name as the game's player file has it, and
  // USERS.TXT; nullptr, with the caller let go, when either file cannot
  // be read.
  const UsersFile* nameFound(int channel, const PlayerLookup& lookup, const std::string& typed,
                             const std::string& plain);
  void goodbye(int channel, std::string_view text);
  std::optional<int> channelPlaying(std::string_view name, int except) const;
  // Whether a name with no password here must log in by SSH with a key:
  // it has one in KEYS.TXT, or the file cannot be read or is damaged (the
  // log says so), when any such name may.
  bool logsInByKey(const std::string& name);
  // login_damage.cpp: a name with no readable password line that a damaged
  // line of USERS.TXT may hold (a player of the game's file, or a name a
  // damaged line's is once its bad bytes are out) is refused until the
  // sysop sets its password; whether this caller was.
  bool refusedForDamage(int channel, const UsersFile& users);
  void tellDamage(const UsersFile& users);
  void say(int channel, std::string_view text);
  void logChannel(int channel, std::string_view text);
  void wipe(Caller& caller);

  DiskInterface& disk_;
  LoginSettings settings_;
  PlayerIndex players_;  // the names of the game's file
  UsersCache users_;     // the users file, read again when it changes
  LoginLink& link_;
  PasswordChecks& auth_;
  Host* host_ = nullptr;
  std::vector<Caller> callers_;
  uint64_t calls_ = 0;  // calls begun so far
  uint64_t requests_ = 0;  // checks and hashes asked for so far
  uint64_t usersReadTold_ = 0;   // the users cache's read whose damage was looked at
  std::string damageTold_;       // the damage last logged, to log a change only
};
