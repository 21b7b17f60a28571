// The login's state machine: the greeting, the name and what it leads to,
// the way into the game and the end of a call. The password steps are
// login_password.cpp's, the callers their connection names
// login_known.cpp's.
#include "bbs/login/login.h"

#include "bbs/terminal/caller_charset.h"
#include "bbs/game/game.h"
#include "common/log_text.h"
#include "bbs/login/login_texts.h"
#include "bbs/auth/names.h"
#include "bbs/login/turnaway.h"

namespace {

constexpr std::string_view kNotInCodePage =
    "\nYour name has a character that the game cannot store in a name.\n"
    "Please type it without that character.\n";
// Past this the greeting's first line would wrap on an 80-column terminal.
constexpr size_t GREETING_COLUMNS = 79;
constexpr std::string_view kNamePrompt = "\nYour name: ";

}  // namespace

Login::Login(DiskInterface& disk, LoginSettings settings, LoginLink& link, PasswordChecks& auth)
    : disk_(disk),
      settings_(std::move(settings)),
      users_(settings_.directory / USERS_FILE_NAME),
      link_(link),
      auth_(auth) {}

void Login::attach(Host& host) {
  host_ = &host;
  callers_.clear();
  callers_.resize(static_cast<size_t>(host.channels()));
}

void Login::begin(int channel) {
  Caller& caller = callers_.at(static_cast<size_t>(channel));
  wipe(caller);
  caller = Caller{};
  caller.call = ++calls_;
  host_->setEcho(channel, true);
  host_->setOption(channel, 1, std::nullopt);  // the last caller's answer is not this one's
  greet(channel);
  askName(channel);
}

void Login::greet(int channel) {
  std::string welcome = "Welcome to the " + settings_.bbsName + ", home of the Cuban Gunmonger.";
  if (welcome.size() > GREETING_COLUMNS) {
    welcome = "Welcome to the " + settings_.bbsName + ",\nhome of the Cuban Gunmonger.";
  }
  say(channel, '\n' + welcome + '\n' +
                   charsetGreetingLine(link_.charsetOf(channel), link_.charsetSwitchable(channel)) +
                   (settings_.recorded ? "Calls to this BBS are recorded.\n" : ""));
}

bool Login::waiting(int channel) const {
  const Caller& caller = callers_.at(static_cast<size_t>(channel));
  // Saving waits while its write is under way, not while it waits to try
  // again for the users file's lock.
  return caller.stage == Stage::Checking || caller.stage == Stage::Hashing ||
         (caller.stage == Stage::Saving && caller.ticket != 0);
}

bool Login::givingName(int channel) const {
  return callers_.at(static_cast<size_t>(channel)).stage == Stage::Name;
}

bool Login::loggedIn(int channel) const {
  return callers_.at(static_cast<size_t>(channel)).stage == Stage::Playing;
}

void Login::hungUp(int channel, CallEnd how) {
  Caller& caller = callers_.at(static_cast<size_t>(channel));
  if (caller.stage == Stage::Playing) {
    logChannel(channel, how == CallEnd::HungUp ? caller.name + " hung up"
                                               : "the BBS ended " + caller.name + "'s call");
  }
  wipe(caller);
  caller = Caller{};
}

// The top level has no menu of its own to go back to: the call ends.
void Login::leftModules(int channel) {
  Caller& caller = callers_.at(static_cast<size_t>(channel));
  if (caller.stage != Stage::Playing) return;
  logChannel(channel, caller.name + " logged off");
  goodbye(channel, "\nThank you for calling. Goodbye!\n");
}

void Login::entered(int channel) { leftModules(channel); }

void Login::line(int channel, std::string_view text) {
  Caller& caller = callers_.at(static_cast<size_t>(channel));
  switch (caller.stage) {
    case Stage::Name:
      takeName(channel, text);
      break;
    case Stage::Password:
      takePassword(channel, text);
      break;
    case Stage::NewPassword:
      takeNewPassword(channel, text);
      break;
    case Stage::NewPasswordAgain:
      takeNewPasswordAgain(channel, text);
      break;
    case Stage::Idle:
    case Stage::Checking:
    case Stage::Hashing:
    case Stage::Saving:
    case Stage::Playing:
    case Stage::Ending:
      break;  // nothing is asked: the line means nothing
  }
}

void Login::askName(int channel) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  wipe(caller);
  const uint64_t call = caller.call;  // the same call goes on
  caller = Caller{};
  caller.call = call;
  caller.stage = Stage::Name;
  host_->setEcho(channel, true);
  say(channel, kNamePrompt);
}

// The line as the caller typed it, when the program kept it and it is the
// host's line.
const TypedLine::Line* Login::asTyped(int channel, std::string_view line) {
  const TypedLine::Line* typed = link_.typedLine(channel);
  return typed != nullptr && typed->cp437 == line ? typed : nullptr;
}

// A refused caller may have typed their password ahead: it must not be
// echoed as the next name.
void Login::refuseName(int channel, std::string_view text) {
  say(channel, text);
  link_.discardTypeAhead(channel);
  askName(channel);
}

void Login::takeName(int channel, std::string_view text) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  std::string typed = tidyBlanks(text);
  if (typed.empty()) {
    say(channel, kNamePrompt);
    return;
  }
  if (typed == "*" && link_.charsetSwitchable(channel)) {
    link_.switchCharset(channel);
    greet(channel);
    askName(channel);
    return;
  }
  const TypedLine::Line* typedLine = asTyped(channel, text);
  if (typedLine != nullptr && !typedLine->exact) {
    refuseName(channel, kNotInCodePage);
    return;
  }
  std::string plain = plainName(typed);
  if (!isPrintableName(plain) || typed.size() > static_cast<size_t>(PLAYER_NAME_ROOM)) {
    refuseName(channel, '\n' + std::string(kNameRule) + '\n');
    return;
  }
  const UsersFile* users = nameFound(channel, players_.find(disk_, typed), typed, plain);
  if (users == nullptr) return;

  // A held call's player may log in again to take it up (enterGame).
  std::optional<int> other = channelPlaying(caller.name, channel);
  if (other && !link_.callHeld(*other)) {
    logChannel(channel, caller.name + " refused: on channel " + std::to_string(*other));
    refuseName(channel, '\n' + onAnotherChannelText(caller.name) + '\n');
    return;
  }

  if (users->locked(caller.name)) {
    logChannel(channel, caller.name + " refused: locked by the sysop");
    say(channel, '\n' + lockedText(caller.name) + '\n');
    askName(channel);
    return;
  }
  if (users->awaitingPassword(caller.name)) {
    logChannel(channel, caller.name + " refused: awaiting a password from the sysop");
    say(channel, '\n' + awaitingPasswordText(caller.name) + '\n');
    askName(channel);
    return;
  }
  if (std::optional<std::string> front = users->frontOf(caller.name);
      front && !users->hashOf(caller.name)) {
    logChannel(channel, caller.name + " refused: made through the front BBS " + *front +
                            ", with no password here");
    say(channel, '\n' + playsThroughFrontText(caller.name) +
                     "\nThe sysop must set a password here first.\n");
    askName(channel);
    return;
  }

  std::optional<std::string> hash = users->hashOf(caller.name);
  if (!hash && logsInByKey(caller.name)) {
    logChannel(channel, caller.name + " refused: logs in with an SSH key");
    refuseName(channel, '\n' + std::string(kLogsInByKey) + '\n');
    return;
  }
  if (!hash && refusedForDamage(channel, *users)) return;
  if (hash) {
    // A name the sysop gave a password before its first call: its record
    // takes the sysop's spelling.
    if (caller.recordNo < 0) caller.typedName = users->spellingOf(caller.name).value_or(typed);
    caller.hash = *hash;
    caller.stage = Stage::Password;
    askPassword(channel, kPasswordPrompt);
    return;
  }
  if (caller.recordNo >= 0) {
    say(channel, "\nWelcome back, " + caller.name + ". You have no password yet.\n");
    caller.stage = Stage::NewPassword;
    askPassword(channel, kNewPasswordPrompt);
    return;
  }

  if (std::optional<std::string> refusal = newNameRefusal(typed)) {
    refuseName(channel, "\nNo player is called that. " + *refusal + "\n");
    return;
  }
  AppendResult room = roomForPlayer(disk_);
  if (room != AppendResult::Appended) {
    if (room == AppendResult::Full) {
      logChannel(channel, "new player refused: the game's player file is full");
      say(channel, '\n' + std::string(kGameFull) + '\n');
    } else {
      link_.log(std::string("login: ") + GAME_PLAYER_FILE +
                (room == AppendResult::Damaged ? " is not a whole number of records"
                                               : " is missing or cannot be written") +
                "; no new players");
      say(channel, '\n' + std::string(kNoNewPlayersNow) + '\n');
    }
    link_.discardTypeAhead(channel);
    askName(channel);
    return;
  }
  // Counted now, not when the record is made: callers of one address who
  // choose their passwords at once must not all pass the limit. Given back
  // when no record is made (the Caller's reset).
  std::optional<NewPlayerClaim> claim =
      auth_.defence().claimNewPlayer(link_.addressOf(channel).address);
  if (!claim) {
    logChannel(channel, "new player refused: enough new players from " +
                            link_.addressOf(channel).address + " this hour");
    refuseName(channel, noMoreNewPlayersText(
                            auth_.defence().newPlayerWait(link_.addressOf(channel).address)));
    return;
  }
  caller.newPlayer = std::move(*claim);
  say(channel, "\n" + caller.name +
                   " is a new name here. Choose a password to make a new\n"
                   "player, or press Enter alone to type another name.\n");
  caller.stage = Stage::NewPassword;
  askPassword(channel, kNewPasswordPrompt);
}

void Login::enterGame(int channel) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  if (std::optional<int> other = channelPlaying(caller.name, channel)) {
    if (link_.callHeld(*other) && link_.goOnWithHeldCall(channel, *other)) {
      logChannel(channel, caller.name + " goes on with the held call on channel " +
                              std::to_string(*other));
      wipeText(caller.hash);
      link_.endCall(channel);
      return;
    }
    logChannel(channel, caller.name + " refused: on channel " + std::to_string(*other));
    refuseName(channel, onAnotherChannelText(caller.name) + '\n');
    return;
  }
  bool newPlayer = false;
  {
    // Found again now, in the turn that hands it to the game: the number
    // seen when the name was typed may be another player's by then (the
    // game's file started anew, or its records moved). No record: a
    // password without one (set by the sysop for a name to come, or stored
    // just now for a new player) makes it here.
    PlayerLookup lookup = players_.find(disk_, caller.typedName);
    // The index's miss is a hint: the whole file is looked at before a
    // new record is made for the name.
    if (lookup.readable && lookup.recordNo < 0) lookup = findPlayer(disk_, caller.typedName);
    if (lookup.readable && lookup.recordNo >= 0) {
      caller.recordNo = lookup.recordNo;
    } else if (!lookup.readable || newNameRefusal(tidyBlanks(caller.typedName)) ||
               appendPlayer(disk_, newPlayerRecord(caller.typedName), caller.recordNo) !=
                   AppendResult::Appended) {
      link_.log("login: no record can be made for " + cp437LogText(caller.name) + " in " + GAME_PLAYER_FILE);
      goodbye(channel, "\nYour player cannot be made just now. Please call again later.\n");
      return;
    } else {
      // A name taken at this login was counted then; one the sysop gave a
      // password, or a front's or a key's caller, is counted now.
      if (caller.newPlayer.held()) {
        caller.newPlayer.keep();
      } else {
        auth_.defence().newPlayerMade(link_.addressOf(channel).address);
      }
      newPlayer = true;
      logChannel(channel, "new player " + caller.name + " (record " +
                              std::to_string(caller.recordNo) + ")");
    }
  }

  std::optional<bool> turnedAway = isTurnedAway(disk_, caller.name);
  if (!turnedAway) link_.log(std::string("login: cannot read ") + TURNAWAY_FILE_NAME);
  host_->setOption(channel, 1, turnedAway.value_or(false) ? std::optional<bool>(false)
                                                           : std::nullopt);
  wipeText(caller.hash);
  caller.stage = Stage::Playing;
  logChannel(channel, caller.name + " logged in (record " + std::to_string(caller.recordNo) +
                          (turnedAway.value_or(false) ? ", turned away from the shop)" : ")"));
  // Before the greeting: a recording of the call begins with it.
  link_.loggedIn(channel, caller.name);
  link_.loginOutcome(newPlayer ? LoginOutcome::NewPlayer : LoginOutcome::Known);
  say(channel, "\nHello, " + caller.name + "!\n");
  gameEnter(*host_, channel, caller.recordNo);
}

const UsersFile* Login::nameFound(int channel, const PlayerLookup& lookup,
                                  const std::string& typed, const std::string& plain) {
  std::string error;
  const UsersFile* users = lookup.readable ? this->users(error) : nullptr;
  if (!lookup.readable || !users) {
    link_.log(lookup.readable ? "login: " + error
                              : std::string("login: cannot read ") + GAME_PLAYER_FILE);
    goodbye(channel, kCannotRead);
    return nullptr;
  }
  Caller& caller = callers_[static_cast<size_t>(channel)];
  caller.typedName = typed;
  caller.recordNo = lookup.recordNo;
  caller.name = lookup.recordNo >= 0 ? plainName(lookup.storedName) : plain;
  return users;
}

void Login::goodbye(int channel, std::string_view text) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  wipe(caller);
  caller.stage = Stage::Ending;
  host_->setEcho(channel, true);
  say(channel, text);
  link_.endCall(channel);
}

std::optional<int> Login::channelPlaying(std::string_view name, int except) const {
  for (size_t other = 0; other < callers_.size(); ++other) {
    if (static_cast<int>(other) == except) continue;
    const Caller& caller = callers_[other];
    if (caller.stage == Stage::Playing && namesMatch(caller.name, name)) {
      return static_cast<int>(other);
    }
  }
  return std::nullopt;
}

void Login::say(int channel, std::string_view text) { host_->sendLine(channel, text); }

std::optional<std::string> Login::playerOn(int channel) const {
  if (channel < 0 || static_cast<size_t>(channel) >= callers_.size()) return std::nullopt;
  const Caller& caller = callers_[static_cast<size_t>(channel)];
  if (caller.stage != Stage::Playing) return std::nullopt;
  return caller.name;
}

// The login's texts are code page 437, names and all: the log's rule turns
// them into UTF-8 that cannot split a line.
void Login::logChannel(int channel, std::string_view text) {
  link_.log("channel " + std::to_string(channel) + ": " + cp437LogText(text));
}

void Login::wipe(Caller& caller) {
  if (caller.ticket != 0) auth_.cancel(caller.ticket);
  caller.ticket = 0;
  wipeText(caller.firstPassword);
  wipeText(caller.newHash);
  wipeText(caller.hash);
}
