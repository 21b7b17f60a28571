/*
 * Leads each caller from the first prompt into the game: a name, a password checked or chosen, a
 * player record found or made, then gameEnter. Every channel has one Caller, and its stage decides
 * what line() does with the next line typed. Nothing here waits: password work is answered later
 * through onAnswer, and a users file whose lock is held is tried again by a timer, so both must
 * first make sure that the same request or call is still on. beginKnown takes a caller whose name
 * is already given past the prompts. Both ways in meet in enterGame, and a refusal leads either
 * back to askName or to goodbye. attach() has to come first, as it sets the host and makes the
 * Callers.
 */
#include "bbs/login.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "bbs/caller_charset.h"
#include "bbs/game.h"
#include "bbs/log/log_text.h"
#include "bbs/names.h"
#include "bbs/turnaway.h"
#include "host/dosname.h"

namespace {

constexpr std::string_view kNotInCodePage =
    "\nYour name has a character that the game cannot store (it keeps names in code page\n"
    "437). Please type it without that character.\n";
constexpr std::string_view kNamePrompt = "\nYour name: ";
constexpr std::string_view kNoMoreNewPlayers =
    "\nNo more new players can be made from your address just now. Please call again later.\n";
constexpr std::string_view kBanned = "\nThis BBS takes no more calls from your address.\n";
constexpr std::string_view kPasswordPrompt = "Password: ";
constexpr std::string_view kNewPasswordPrompt = "Choose a password: ";
constexpr std::string_view kAgainPrompt = "The same password again: ";
constexpr std::string_view kCannotRead =
    "\nThe game's player file cannot be read just now. Please call again later.\n";
constexpr std::string_view kCannotSave =
    "\nYour password cannot be saved just now. Please call again later.\n";

// Used where the name was given and not typed at the prompt: it says goodbye because the call
// ends, while takeName has its own text and asks again.
constexpr std::string_view kKnownNameInvalid =
    "\nA name is 1 to 20 letters, digits, blanks or signs. Goodbye.\n";

constexpr const char kFistsName[] = "Fists!";

std::optional<std::string> playerFilePath(DiskInterface& disk, bool forCreate) {
  return resolveDosName(disk, GAME_PLAYER_FILE, forCreate);
}

// Wipes a password from memory before the string lets it go.
void wipeText(std::string& text) {
  // sodium_memzero and not memset: a compiler may leave out a memset of memory that is not read
  // again afterwards.
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

}  // namespace

// ---- The game's player file ---------------------------------------------------

PlayerRecord newPlayerRecord(std::string_view name) {
  // The name is kept as a length byte with the characters right after it: "Ann" becomes 3, 'A',
  // 'n', 'n'. A name longer than NEW_NAME_LIMIT is cut there, and the length byte counts what was
  // kept.
  PlayerRecord record{};
  size_t length = std::min(name.size(), NEW_NAME_LIMIT);
  record.bytes[PLAYER_NAME] = static_cast<uint8_t>(length);
  std::memcpy(&record.bytes[PLAYER_NAME + 1], name.data(), length);
  setPlayerGold(record, NEW_PLAYER_GOLD);
  setPlayerStrength(record, NEW_PLAYER_STRENGTH);
  setPlayerWeaponNumber(record, 0);
  // sizeof counts the closing zero of the array as well, 7 for "Fists!", so one is taken off to
  // give the 6 characters of the name.
  setPlayerWeaponName(record, kFistsName, static_cast<uint8_t>(sizeof kFistsName - 1));
  return record;
}

// Only looks: Appended means here that a record would fit, not that one was written. Nothing is
// reserved either, so appendPlayer asks again just before it writes.
AppendResult roomForPlayer(DiskInterface& disk) {
  std::optional<std::string> path = playerFilePath(disk, false);
  if (!path) return AppendResult::Failed;
  std::optional<int64_t> size = disk.size(*path);
  if (!size) return AppendResult::Failed;
  // Record numbers come from dividing the size by the record size. After a part record at the end,
  // an appended one would start off the grid and could not be found by its number.
  if (*size % PLAYER_RECORD_SIZE != 0) return AppendResult::Damaged;
  if (*size / PLAYER_RECORD_SIZE >= PLAYER_FILE_RECORD_LIMIT) return AppendResult::Full;
  return AppendResult::Appended;
}

// recordNo is set only when the result is Appended; on any other result the caller's variable
// keeps what it had.
AppendResult appendPlayer(DiskInterface& disk, const PlayerRecord& record, int16_t& recordNo) {
  AppendResult room = roomForPlayer(disk);
  if (room != AppendResult::Appended) return room;
  std::string path = *playerFilePath(disk, false);
  int64_t size = *disk.size(path);
  std::unique_ptr<DiskFile> file = disk.open(path, DiskOpenMode::Append);
  if (!file) return AppendResult::Failed;
  int64_t moved = file->write(record.bytes, PLAYER_RECORD_SIZE);
  // close() stands first so that the file is closed after a short write too, and before its size
  // is looked at below. A failed close counts as a failed write even when every byte was taken. A
  // negative count from write() is treated below as no bytes moved.
  bool written = file->close() && moved == PLAYER_RECORD_SIZE;
  if (!written) {
    // No part record of ours left behind, but only while the file ends
    // with our bytes: whatever another program appended after them stays.
    if (disk.size(path) == size + std::max<int64_t>(moved, 0)) disk.truncate(path, size);
    return AppendResult::Failed;
  }
  // The size from before the write, divided by the record size, is the number of the new record,
  // counted from 0: an empty file gives 0, and a file of three records gives 3.
  recordNo = static_cast<int16_t>(size / PLAYER_RECORD_SIZE);
  return AppendResult::Appended;
}

// ---- Login --------------------------------------------------------------------

Login::Login(DiskInterface& disk, LoginSettings settings, LoginLink& link, PasswordChecks& auth)
    : disk_(disk),
      settings_(std::move(settings)),
      users_(settings_.directory / USERS_FILE_NAME),
      link_(link),
      auth_(auth) {}

// Must run before any call begins: until then callers_ has no entries and at() throws for every
// channel. The host is kept by pointer, so it has to outlive its use here.
void Login::attach(Host& host) {
  host_ = &host;
  callers_.assign(static_cast<size_t>(host.channels()), Caller{});
}

// wipe() comes before the fresh Caller, since plain assignment would drop a pending ticket without
// cancelling it and let go of password text without clearing it. The new call number lets a timer
// left by the last call see that it is not meant for this one.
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

// Also shown again after takeName has switched the character set, so that the greeting line names
// the one now in use.
void Login::greet(int channel) {
  say(channel, "\nWelcome to the " + settings_.bbsName + ", home of the Cuban Gunmonger.\n" +
                   charsetGreetingLine(link_.charsetOf(channel), link_.charsetSwitchable(channel)));
}

// For a caller whose name is handed over with the call, so no password is asked for: the fields of
// known decide what the name may do. There is no prompt to go back to, so each refusal ends the
// call.
void Login::beginKnown(int channel, const KnownCaller& known) {
  Caller& caller = callers_.at(static_cast<size_t>(channel));
  wipe(caller);
  caller = Caller{};
  caller.call = ++calls_;
  host_->setEcho(channel, true);
  host_->setOption(channel, 1, std::nullopt);
  std::string typed = tidyBlanks(known.name);
  std::string plain = plainName(typed);
  if (!isPrintableName(plain) || typed.size() > static_cast<size_t>(PLAYER_NAME_ROOM)) {
    logChannel(channel, "refused: no valid name given");
    goodbye(channel, kKnownNameInvalid);
    return;
  }
  // findPlayer and not the index that takeName asks: a miss here can lead straight to a new
  // record, and a miss in the index is only a hint.
  PlayerLookup lookup = findPlayer(disk_, typed);
  std::string error;
  // users is null for two reasons: the player file could not be read, and then the users file is
  // not even asked, or the users file itself failed. Only the second fills error, so
  // lookup.readable picks the text for the log.
  const UsersFile* users = lookup.readable ? users_.current(error) : nullptr;
  if (!lookup.readable || !users) {
    link_.log(lookup.readable ? "login: " + error
                              : std::string("login: cannot read ") + GAME_PLAYER_FILE);
    goodbye(channel, kCannotRead);
    return;
  }
  caller.typedName = typed;
  caller.recordNo = lookup.recordNo;
  // A player who has a record goes by the name stored there, whatever spelling was given.
  // typedName keeps the given spelling, which enterGame looks up again.
  caller.name = lookup.recordNo >= 0 ? plainName(lookup.storedName) : plain;
  auto refuse = [&](const std::string& why, const std::string& told) {
    logChannel(channel, caller.name + " refused: " + why);
    goodbye(channel, "\n" + told + " Goodbye.\n");
  };
  if (std::optional<int> other = channelPlaying(caller.name, channel)) {
    refuse("on channel " + std::to_string(*other),
           caller.name + " is on another channel already.");
    return;
  }
  if (users->locked(caller.name)) {
    refuse("locked by the sysop", caller.name + " is locked by the sysop.");
    return;
  }
  if (users->awaitingPassword(caller.name)) {
    refuse("awaiting a password from the sysop",
           "The sysop must set a password for " + caller.name + " first.");
    return;
  }
  std::optional<std::string> front = users->frontOf(caller.name);
  bool hasPassword = users->hashOf(caller.name).has_value();
  // An empty known.front is no front at all, so it can never count as the one the player was made
  // through.
  bool ownFront = front && !known.front.empty() && *front == known.front;
  // For a name marked with front A: a caller from A goes on, one from B is refused, and one
  // without a front goes on only when the name also has a password here.
  if (front && !ownFront && !(known.front.empty() && hasPassword)) {
    // Only its front vouches for a player made there, until the sysop gives
    // it a password here.
    refuse("made through the front BBS " + *front,
           caller.name + " plays through another BBS.");
    return;
  }
  // No password is typed on this way in, so a name that has one is let through only for its own
  // front or with mayUseLocalPassword.
  if (hasPassword && !ownFront && !known.mayUseLocalPassword) {
    refuse("has a password here, which " + known.front + " may not use",
           caller.name + " cannot come in this way.");
    return;
  }
  if (lookup.recordNo < 0 && !hasPassword) {
    // A password without a record is a name the sysop made; enterGame makes its record.
    if (!known.mayMakePlayer) {
      refuse("no such player", "No player is called " + caller.name + " here.");
      return;
    }
    if (newNameRefusal(typed)) {
      logChannel(channel, "refused: " + caller.name + " cannot be a new player's name");
      goodbye(channel, kKnownNameInvalid);
      return;
    }
    // The mark first: a record without it would be any telnet caller's to claim.
    // One try: the event loop never waits for the lock.
    bool marked = false;
    // marked keeps setFront's own answer, so that a mark it did not set also stops the record from
    // being made, whatever changeUsers returns. A caller without a front needs no mark and skips
    // the whole step.
    auto mark = [&](UsersFile& file) { return marked = file.setFront(caller.name, known.front); };
    if (!known.front.empty() &&
        (changeUsers(settings_.directory / USERS_FILE_NAME, mark, LockWait::TryOnce, error) !=
             UsersChange::Done ||
         !marked)) {
      link_.log("login: " + error);
      goodbye(channel, "\nNew players cannot be made just now.\n");
      return;
    }
    int16_t recordNo = -1;
    // The record gets the name as typed, with its blanks tidied, not the plain form that the
    // checks and the log use.
    AppendResult result = appendPlayer(disk_, newPlayerRecord(typed), recordNo);
    if (result != AppendResult::Appended) {
      logChannel(channel, "new player " + caller.name + " cannot be made");
      goodbye(channel, result == AppendResult::Full
                           ? "\nThe game is full: it takes no new players.\n"
                           : "\nNew players cannot be made just now.\n");
      return;
    }
    // enterGame looks the name up once more and should now find this record. Its own branch for
    // new players is then not taken, so a player made here is not counted against the address.
    caller.recordNo = recordNo;
    logChannel(channel, "new player " + caller.name + " (record " + std::to_string(recordNo) +
                            (known.front.empty() ? ")" : ", front " + known.front + ")"));
  }
  enterGame(channel);
}

// True while an answer from auth_ is due. Saving is left out: that stage waits for the lock of the
// users file, on a timer, and not for an answer.
bool Login::waiting(int channel) const {
  Stage stage = callers_.at(static_cast<size_t>(channel)).stage;
  return stage == Stage::Checking || stage == Stage::Hashing;
}

bool Login::givingName(int channel) const {
  return callers_.at(static_cast<size_t>(channel)).stage == Stage::Name;
}

bool Login::loggedIn(int channel) const {
  return callers_.at(static_cast<size_t>(channel)).stage == Stage::Playing;
}

// Wraps a member function as the callback for auth_. The caller stores the ticket only after the
// request has returned, so an answer given inside the request call itself would find ticket 0 and
// be dropped: answers must come later.
template <class Answer>
std::function<void(Answer)> Login::onAnswer(int channel, void (Login::*then)(int, const Answer&)) {
  // Each request its own number: an answer that comes late (the caller
  // hung up, another came on the channel) finds none.
  uint64_t request = ++requests_;
  callers_.at(static_cast<size_t>(channel)).request = request;
  return [this, channel, request, then](Answer answer) {
    Caller& caller = callers_.at(static_cast<size_t>(channel));
    // Say request 7 is out when the caller hangs up and the next one on the channel makes request
    // 8: answer 7 no longer matches. After a hang-up with nobody new, the wiped ticket of 0 stops
    // it.
    if (caller.request != request || caller.ticket == 0) return;
    // Cleared before the handler runs, because the handler may reach wipe() through askName or
    // goodbye, and that would cancel a request already answered.
    caller.ticket = 0;
    (this->*then)(channel, answer);
    // The handler has normally moved the stage on by now. If it started another request, input
    // stays unasked until that one is answered.
    if (!waiting(channel)) link_.inputWanted(channel);
  };
}

// The log line needs the name, so it is written before the Caller is reset. Calls that end before
// the login is done leave no line here.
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
  // Does nothing before the login is complete, and nothing the second time, since goodbye() has
  // set the stage to Ending by then.
  if (caller.stage != Stage::Playing) return;
  logChannel(channel, caller.name + " logged off");
  goodbye(channel, "\nThank you for calling. Goodbye!\n");
}

void Login::entered(int channel) { leftModules(channel); }

void Login::line(int channel, std::string_view text) {
  Caller& caller = callers_.at(static_cast<size_t>(channel));
  // Every stage is named and there is no default, so a compiler that warns about switches can
  // point here when a new stage is added.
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

// Starts the same call over: everything about the name tried so far is forgotten, and only the
// call number is kept. Whatever a message needs from the Caller, such as its name, has to be used
// before this runs.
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

// The password as the UTF-8 text the caller typed: from the line as typed,
// where a UTF-8 caller's characters that code page 437 lacks are still
// themselves (the host's line has "?" for each), else the host's code page
// 437 line converted; nullopt when it cannot be converted.
std::optional<std::string> Login::typedPassword(int channel, std::string_view line) {
  if (const TypedLine::Line* typed = asTyped(channel, line)) return typed->utf8;
  return cp437PasswordAsUtf8(line);
}

// A refused caller may have typed their password ahead: it must not be
// echoed as the next name.
void Login::refuseName(int channel, std::string_view text) {
  say(channel, text);
  link_.discardTypeAhead(channel);
  askName(channel);
}

// Turns the echo off before the prompt goes out, so that nothing typed in reply is shown. It does
// not touch the stage, which the caller of this method sets; each method that takes the reply
// turns the echo on again first.
void Login::askPassword(int channel, std::string_view prompt) {
  host_->setEcho(channel, false);
  say(channel, prompt);
}

// Goes from the cheap checks of the text to the files, then sorts the name into one of three: it
// has a password, it has a record but no password, or it is new. Only a new name has to pass the
// checks on room and address.
void Login::takeName(int channel, std::string_view text) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  std::string typed = tidyBlanks(text);
  if (typed.empty()) {
    say(channel, kNamePrompt);
    return;
  }
  // Where the character set cannot be switched, "*" has no special meaning and is checked like any
  // other name.
  if (typed == "*" && link_.charsetSwitchable(channel)) {
    link_.switchCharset(channel);
    greet(channel);
    askName(channel);
    return;
  }
  const TypedLine::Line* typedLine = asTyped(channel, text);
  // A line that is not exact has lost characters on its way into the host's code page, and would
  // look up some other name. Without a typed line there is nothing to compare, and the host's line
  // is taken as it is.
  if (typedLine != nullptr && !typedLine->exact) {
    refuseName(channel, kNotInCodePage);
    return;
  }
  std::string plain = plainName(typed);
  if (!isPrintableName(plain) || typed.size() > static_cast<size_t>(PLAYER_NAME_ROOM)) {
    refuseName(channel, "\nA name is 1 to 20 letters, digits, blanks or signs.\n");
    return;
  }
  PlayerLookup lookup = players_.find(disk_, typed);
  std::string error;
  const UsersFile* users = lookup.readable ? users_.current(error) : nullptr;
  if (!lookup.readable || !users) {
    link_.log(lookup.readable ? "login: " + error
                              : std::string("login: cannot read ") + GAME_PLAYER_FILE);
    goodbye(channel, kCannotRead);
    return;
  }

  caller.typedName = typed;
  caller.recordNo = lookup.recordNo;
  caller.name = lookup.recordNo >= 0 ? plainName(lookup.storedName) : plain;
  // Asked again in enterGame: the password still has to be typed and checked, and the same player
  // may come in on another channel meanwhile.
  if (std::optional<int> other = channelPlaying(caller.name, channel)) {
    logChannel(channel, caller.name + " refused: on channel " + std::to_string(*other));
    refuseName(channel, "\n" + caller.name + " is on another channel already.\n");
    return;
  }

  if (users->locked(caller.name)) {
    logChannel(channel, caller.name + " refused: locked by the sysop");
    say(channel, "\n" + caller.name + " is locked by the sysop.\n");
    askName(channel);
    return;
  }
  if (users->awaitingPassword(caller.name)) {
    logChannel(channel, caller.name + " refused: awaiting a password from the sysop");
    say(channel, "\nThe sysop must set a password for " + caller.name + " first.\n");
    askName(channel);
    return;
  }
  // The front's mark alone keeps the name out here. Once the name has a password in the users
  // file, its owner goes on to the ordinary password prompt.
  if (std::optional<std::string> front = users->frontOf(caller.name);
      front && !users->hashOf(caller.name)) {
    logChannel(channel, caller.name + " refused: made through the front BBS " + *front +
                            ", with no password here");
    say(channel, "\n" + caller.name + " plays through another BBS. The sysop must set a "
                 "password here first.\n");
    askName(channel);
    return;
  }

  std::optional<std::string> hash = users->hashOf(caller.name);
  if (hash) {
    // A name the sysop gave a password before its first call: its record
    // takes the sysop's spelling.
    if (lookup.recordNo < 0) caller.typedName = users->spellingOf(caller.name).value_or(typed);
    // The hash is copied for the rest of the login: further tries in this call are checked against
    // this copy, even if the users file changes in between.
    caller.hash = *hash;
    caller.stage = Stage::Password;
    askPassword(channel, kPasswordPrompt);
    return;
  }
  // Whoever gives this name first chooses its password, and two channels can be doing so at once;
  // saveNewPassword settles which of them stands.
  if (lookup.recordNo >= 0) {
    say(channel, "\nWelcome back, " + caller.name + ". You have no password yet.\n");
    caller.stage = Stage::NewPassword;
    askPassword(channel, kNewPasswordPrompt);
    return;
  }

  if (std::optional<std::string> refusal = newNameRefusal(typed)) {
    refuseName(channel, "\nNo player is called that. " + *refusal + "\n");
    return;
  }
  // Asked before the password, so that nobody chooses one for a player who cannot be made. The
  // room may still be gone by the time enterGame appends the record.
  AppendResult room = roomForPlayer(disk_);
  if (room != AppendResult::Appended) {
    if (room == AppendResult::Full) {
      logChannel(channel, "new player refused: the game's player file is full");
      say(channel, "\nThe game is full: it takes no new players.\n");
    } else {
      link_.log(std::string("login: ") + GAME_PLAYER_FILE +
                (room == AppendResult::Damaged ? " is not a whole number of records"
                                               : " is missing or cannot be written") +
                "; no new players");
      say(channel, "\nNew players cannot be made just now.\n");
    }
    link_.discardTypeAhead(channel);
    askName(channel);
    return;
  }
  if (!auth_.defence().mayMakeNewPlayer(link_.addressOf(channel).address)) {
    logChannel(channel, "new player refused: enough new players from " +
                            link_.addressOf(channel).address + " this hour");
    refuseName(channel, kNoMoreNewPlayers);
    return;
  }
  say(channel, "\n" + caller.name +
                   " is a new name here. Choose a password to make a new player,\n"
                   "or press Enter alone to type another name.\n");
  // recordNo is still negative here, and by that takeNewPasswordAgain knows a new player from one
  // who only lacks a password.
  caller.stage = Stage::NewPassword;
  askPassword(channel, kNewPasswordPrompt);
}

// An empty line is no way back to the name here, as it is when choosing a password: it is sent to
// be checked like any other. Checking is set before the request, so that lines typed until the
// answer are ignored.
void Login::takePassword(int channel, std::string_view text) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  host_->setEcho(channel, true);
  say(channel, "\n");
  std::optional<std::string> typed = typedPassword(channel, text);
  caller.stage = Stage::Checking;
  // A text without a UTF-8 form matches nothing, and is still a try.
  caller.ticket = auth_.checkPassword(caller.name, caller.hash, typed.value_or(std::string()),
                                      link_.addressOf(channel),
                                      onAnswer<PasswordAnswer>(channel, &Login::passwordAnswered));
  if (typed) wipeText(*typed);
}

// Banned means the password was not looked at, so it does not count as a wrong one. A match goes
// on to enterGame even when the renewed hash cannot be stored.
void Login::passwordAnswered(int channel, const PasswordAnswer& answer) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  if (answer.verdict == PasswordVerdict::Banned) {
    logChannel(channel, "password for " + caller.name + " not checked: the address is banned");
    goodbye(channel, kBanned);
    return;
  }
  if (answer.verdict == PasswordVerdict::Matched) {
    if (answer.newHash) {
      // An old hash, made through a conversion that could lose characters:
      // from now on the one of the UTF-8 text stands.
      // One try: when the lock is held, the next login stores it.
      std::string error;
      // A copy of its own, because the answer is const and could not be wiped once the hash is
      // stored.
      std::string newHash = *answer.newHash;
      auto replace = [&](UsersFile& users) {
        users.set(caller.name, newHash);
        return true;
      };
      if (changeUsers(settings_.directory / USERS_FILE_NAME, replace, LockWait::TryOnce,
                      error) == UsersChange::Done) {
        logChannel(channel, "password of " + caller.name + " stored anew as UTF-8");
      } else {
        link_.log("login: " + error + "; the password stays in its old form for now");
      }
      wipeText(newHash);
    }
    enterGame(channel);
    return;
  }
  // Counts within one call only, as begin() starts with a fresh Caller. The texts below say
  // "three" and "third" in words, so they have to change together with WRONG_PASSWORD_LIMIT.
  ++caller.wrongPasswords;
  logChannel(channel, "wrong password for " + caller.name + " (" +
                          std::to_string(caller.wrongPasswords) + " of " +
                          std::to_string(WRONG_PASSWORD_LIMIT) + ")");
  if (caller.wrongPasswords >= WRONG_PASSWORD_LIMIT) {
    logChannel(channel, "three wrong passwords for " + caller.name + "; call ended");
    goodbye(channel, "Wrong password. That was the third: goodbye.\n");
    return;
  }
  caller.stage = Stage::Password;
  say(channel, "Wrong password.\n");
  askPassword(channel, kPasswordPrompt);
}

void Login::takeNewPassword(int channel, std::string_view text) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  host_->setEcho(channel, true);
  say(channel, "\n");
  if (text.empty()) {
    askName(channel);
    return;
  }
  std::optional<std::string> typed = typedPassword(channel, text);
  if (!typed || !isPasswordText(*typed)) {
    if (typed) wipeText(*typed);
    say(channel, "A password is letters, digits, blanks or signs.\n");
    askPassword(channel, kNewPasswordPrompt);
    return;
  }
  // Kept in the Caller until the next line comes. If the caller hangs up instead, hungUp() clears
  // it through wipe().
  caller.firstPassword = std::move(*typed);
  caller.stage = Stage::NewPasswordAgain;
  askPassword(channel, kAgainPrompt);
}

void Login::takeNewPasswordAgain(int channel, std::string_view text) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  host_->setEcho(channel, true);
  say(channel, "\n");
  std::optional<std::string> typed = typedPassword(channel, text);
  // Compared first and wiped right after, so that the first password is gone on every way out of
  // here. When the two differ, the caller starts again from the first prompt.
  bool same = typed && *typed == caller.firstPassword;
  wipeText(caller.firstPassword);
  if (!same) {
    if (typed) wipeText(*typed);
    say(channel, "The two passwords differ.\n");
    caller.stage = Stage::NewPassword;
    askPassword(channel, kNewPasswordPrompt);
    return;
  }
  // Only a caller without a record is held to the limit on new players; one who already has a
  // player may set a password in any case.
  if (caller.recordNo < 0 && !auth_.defence().mayMakeNewPlayer(link_.addressOf(channel).address)) {
    // Other channels of the address made players while this one chose.
    wipeText(*typed);
    refuseName(channel, kNoMoreNewPlayers);
    return;
  }
  caller.stage = Stage::Hashing;
  caller.ticket = auth_.hashNewPassword(
      std::move(*typed), onAnswer<std::optional<std::string>>(channel, &Login::newPasswordHashed));
}

void Login::newPasswordHashed(int channel, const std::optional<std::string>& hash) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  if (!hash) {
    link_.log("login: a password cannot be hashed (out of memory)");
    goodbye(channel, kCannotSave);
    return;
  }

  caller.newHash = *hash;
  caller.stage = Stage::Saving;
  // Set once here and not in saveNewPassword, which runs again for each retry and would otherwise
  // keep pushing its own deadline back.
  caller.savingUntil = std::chrono::steady_clock::now() + settings_.usersLockPatience;
  saveNewPassword(channel);
}

// The password line first, the record after it (in enterGame): a record
// without a password would be the next caller's who types its name, and a
// line without a record is a name whose record the next login makes.
void Login::saveNewPassword(int channel) {
  // One try for each run. Busy leaves the stage at Saving and the hash in place, and a timer calls
  // this again until the lock is free or savingUntil has passed.
  Caller& caller = callers_[static_cast<size_t>(channel)];
  bool setMeanwhile = false;
  auto claim = [&](UsersFile& users) {
    // Another channel may have chosen a password for the name meanwhile:
    // the first one stands, or the second caller would take the player
    // over. Checked under the lock, with the write.
    if (users.hashOf(caller.name) || users.locked(caller.name) ||
        users.awaitingPassword(caller.name)) {
      setMeanwhile = true;
      return false;
    }
    users.set(caller.name, caller.newHash);
    return true;
  };
  std::string error;
  UsersChange result = changeUsers(settings_.directory / USERS_FILE_NAME, claim,
                                   LockWait::TryOnce, error);
  if (result == UsersChange::Busy) {
    if (std::chrono::steady_clock::now() >= caller.savingUntil) {
      link_.log("login: " + error + "; a password not saved");
      goodbye(channel, kCannotSave);
      return;
    }
    if (!caller.toldToWait) say(channel, "One moment, please...\n");
    caller.toldToWait = true;
    link_.after(USERS_LOCK_RETRY, [this, channel, call = caller.call] {
      Caller& now = callers_.at(static_cast<size_t>(channel));
      // The call number rules out a new caller on the channel, and the stage rules out the same
      // call having moved on or ended.
      if (now.call == call && now.stage == Stage::Saving) saveNewPassword(channel);
    });
    return;
  }
  // Not wiped before this point, because a retry still needs the hash. When the wait runs out
  // above, goodbye() wipes it.
  wipeText(caller.newHash);
  if (result == UsersChange::Failed) {
    link_.log("login: " + error);
    goodbye(channel, kCannotSave);
    return;
  }
  if (setMeanwhile) {
    logChannel(channel, "password for " + caller.name + " refused: one was set meanwhile");
    say(channel, "Someone chose a password for " + caller.name + " a moment ago.\n");
    askName(channel);
    return;
  }
  logChannel(channel, "password set for " + caller.name);
  enterGame(channel);
}

// Every login ends here, with name and typedName already set. Two channels may have given the same
// name and both passed the password, since only Playing counts as taken: the first to get here has
// the player, and the other goes back to the name prompt.
void Login::enterGame(int channel) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  if (std::optional<int> other = channelPlaying(caller.name, channel)) {
    logChannel(channel, caller.name + " refused: on channel " + std::to_string(*other));
    refuseName(channel, caller.name + " is on another channel already.\n");
    return;
  }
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
    // Three outcomes: the record is there; or none can be made, because the file cannot be read,
    // the name is refused or the append fails; or the append inside the condition worked, and the
    // last branch counts a new player. The order matters: appendPlayer runs only after the other
    // two tests have passed.
    if (lookup.readable && lookup.recordNo >= 0) {
      caller.recordNo = lookup.recordNo;
    } else if (!lookup.readable || newNameRefusal(tidyBlanks(caller.typedName)) ||
               appendPlayer(disk_, newPlayerRecord(caller.typedName), caller.recordNo) !=
                   AppendResult::Appended) {
      link_.log("login: no record can be made for " + cp437LogText(caller.name) + " in " + GAME_PLAYER_FILE);
      goodbye(channel, "\nYour player cannot be made just now. Please call again later.\n");
      return;
    } else {
      auth_.defence().newPlayerMade(link_.addressOf(channel).address);
      logChannel(channel, "new player " + caller.name + " (record " +
                              std::to_string(caller.recordNo) + ")");
    }
  }

  // No value means the file could not be read: that is logged, and the player comes in as one who
  // is not turned away.
  std::optional<bool> turnedAway = isTurnedAway(disk_, caller.name);
  if (!turnedAway) link_.log(std::string("login: cannot read ") + TURNAWAY_FILE_NAME);
  // The option is false for a player turned away and unset for everyone else; it is never set to
  // true here.
  host_->setOption(channel, 1, turnedAway.value_or(false) ? std::optional<bool>(false)
                                                           : std::nullopt);
  wipeText(caller.hash);
  // Set before gameEnter, because channelPlaying, playerOn and leftModules all go by this stage.
  // The hand-over itself comes last, and nothing of the Caller is used after it.
  caller.stage = Stage::Playing;
  logChannel(channel, caller.name + " logged in (record " + std::to_string(caller.recordNo) +
                          (turnedAway.value_or(false) ? ", turned away from the shop)" : ")"));
  say(channel, "\nHello, " + caller.name + "!\n");
  link_.loggedIn(channel, caller.name);
  gameEnter(*host_, channel, caller.recordNo);
}

// Clears the secrets and any pending request but leaves the name. With the stage at Ending,
// further lines are ignored, a retry still on its timer does nothing, and hungUp() logs no second
// end for a player who logged off.
void Login::goodbye(int channel, std::string_view text) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  wipe(caller);
  caller.stage = Stage::Ending;
  host_->setEcho(channel, true);
  say(channel, text);
  link_.endCall(channel);
}

// Looks only at channels already in the game, so callers still at a password prompt do not block
// each other. except is the asking channel, which must not find itself.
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

// A channel number out of range gives no player, where loggedIn() would throw from at().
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

// Cancels what is pending and clears the three secrets, but leaves stage, names and call number
// alone: whoever calls this sets the stage or a fresh Caller next. The ticket of 0 also makes
// onAnswer drop an answer that still arrives.
void Login::wipe(Caller& caller) {
  if (caller.ticket != 0) auth_.cancel(caller.ticket);
  caller.ticket = 0;
  wipeText(caller.firstPassword);
  wipeText(caller.newHash);
  wipeText(caller.hash);
}
