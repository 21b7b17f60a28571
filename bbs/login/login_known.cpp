// A caller whose connection named and vouched for them (SSH, a front BBS
// over rlogin): no name prompt and no password, under the same rules of
// names, records and channels as the rest of the login.
#include "bbs/login/login.h"

#include "bbs/game/game.h"
#include "bbs/login/keys_file.h"
#include "bbs/login/login_texts.h"
#include "bbs/auth/names.h"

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
    goodbye(channel, knownGoodbyeText(kNameRule));
    return;
  }
  // Through the index; its miss is a hint, and a new player is made below,
  // so the whole file decides it.
  PlayerLookup lookup = players_.find(disk_, typed);
  if (lookup.readable && lookup.recordNo < 0) lookup = findPlayer(disk_, typed);
  const UsersFile* users = nameFound(channel, lookup, typed, plain);
  if (users == nullptr) return;
  auto refuse = [&](const std::string& why, const std::string& told) {
    logChannel(channel, caller.name + " refused: " + why);
    goodbye(channel, knownGoodbyeText(told));
  };
  if (std::optional<int> other = channelPlaying(caller.name, channel)) {
    refuse("on channel " + std::to_string(*other), onAnotherChannelText(caller.name));
    return;
  }
  if (users->locked(caller.name)) {
    refuse("locked by the sysop", lockedText(caller.name));
    return;
  }
  if (users->awaitingPassword(caller.name) && !known.byKey) {
    refuse("awaiting a password from the sysop", awaitingPasswordText(caller.name));
    return;
  }
  std::optional<std::string> front = users->frontOf(caller.name);
  bool hasPassword = users->hashOf(caller.name).has_value();
  bool ownFront = front && !known.front.empty() && *front == known.front;
  bool credentialHere = hasPassword || known.byKey;
  if (front && !ownFront && !(known.front.empty() && credentialHere)) {
    // Only its front vouches for a player made there, until the sysop gives
    // it a password here.
    refuse("made through the front BBS " + *front, playsThroughFrontText(caller.name));
    return;
  }
  if (hasPassword && !ownFront && !known.mayUseLocalPassword) {
    refuse("has a password here, which " + known.front + " may not use",
           notThisWayText(caller.name));
    return;
  }
  if (!hasPassword && !known.byKey && logsInByKey(caller.name)) {
    refuse("logs in with an SSH key", std::string(kLogsInByKey));
    return;
  }
  if (caller.recordNo < 0 && !hasPassword) {
    // A password without a record is a name the sysop made; enterGame makes its record.
    if (!known.mayMakePlayer) {
      refuse("no such player", noSuchPlayerText(caller.name));
      return;
    }
    if (newNameRefusal(typed)) {
      logChannel(channel, "refused: " + caller.name + " cannot be a new player's name");
      goodbye(channel, knownGoodbyeText(kNameRule));
      return;
    }
    caller.typedName = typed;
    caller.front = known.front;
    if (known.front.empty()) return makeKnownPlayer(channel);
    // The mark first: a record without it would be any telnet caller's to
    // claim. One try, off the loop: the event loop never waits for the
    // lock, nor for the disk.
    caller.stage = Stage::Saving;
    changeUsersOffLoop(
        channel,
        [name = caller.name, front = known.front](UsersFile& file) { return file.setFront(name, front); },
        &Login::knownFrontMarked);
    return;
  }
  enterGame(channel);
}

void Login::knownFrontMarked(int channel, const UsersWrite& write) {
  if (write.result != UsersChange::Done || write.refused) {
    link_.log("login: " + write.error);
    goodbye(channel, '\n' + std::string(kNoNewPlayersNow) + '\n');
    return;
  }
  makeKnownPlayer(channel);
}

void Login::makeKnownPlayer(int channel) {
  Caller& caller = callers_.at(static_cast<size_t>(channel));
  int16_t recordNo = -1;
  AppendResult result = appendPlayer(disk_, newPlayerRecord(caller.typedName), recordNo);
  if (result != AppendResult::Appended) {
    logChannel(channel, "new player " + caller.name + " cannot be made");
    goodbye(channel, '\n' + std::string(result == AppendResult::Full ? kGameFull : kNoNewPlayersNow) +
                         '\n');
    return;
  }
  caller.recordNo = recordNo;
  logChannel(channel, "new player " + caller.name + " (record " + std::to_string(recordNo) +
                          (caller.front.empty() ? ")" : ", front " + caller.front + ")"));
  enterGame(channel);
}

bool Login::logsInByKey(const std::string& name) {
  std::string problem;
  KeyStanding standing = keyStandingOf(settings_.directory, name, problem);
  if (standing == KeyStanding::Unknown) {
    link_.log("login: " + problem + "; players without a password are refused");
  }
  return standing != KeyStanding::None;
}

bool Login::keyLetsInAtDoor(const std::string& name, std::string_view blob) {
  std::string error;
  std::optional<KeysFile> keys = readKeysFile(settings_.directory, error);
  if (!keys) {
    link_.log("login: " + error + "; no key lets anyone in");
    return false;
  }
  for (const KeyDamage& damage : keys->damaged) {
    link_.log(std::string("login: ") + KEYS_FILE_NAME + " line " + std::to_string(damage.line) +
              " is damaged (" + damage.why + "); it lets no one in");
  }
  return keyLetsIn(*keys, name, blob);
}
