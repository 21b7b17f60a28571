// The login's password steps: a password checked against its hash, a new
// one chosen twice, hashed and stored; both off the loop, through the
// authenticator, while the channel's input waits.
#include "bbs/login/login.h"

#include <filesystem>
#include <memory>

#include "bbs/login/login_texts.h"
#include "common/log_text.h"

namespace {

constexpr std::string_view kBanned = "\nThis BBS takes no more calls from your address.\n";
constexpr std::string_view kAgainPrompt = "The same password again: ";
constexpr std::string_view kCannotSave =
    "\nYour password cannot be saved just now. Please call again later.\n";

}  // namespace

template <class Answer>
std::function<void(Answer)> Login::onAnswer(int channel, void (Login::*then)(int, const Answer&)) {
  // Each request its own number: an answer that comes late (the caller
  // hung up, another came on the channel) finds none.
  uint64_t request = ++requests_;
  callers_.at(static_cast<size_t>(channel)).request = request;
  return [this, channel, request, then](Answer answer) {
    Caller& caller = callers_.at(static_cast<size_t>(channel));
    if (caller.request != request || caller.ticket == 0) return;
    caller.ticket = 0;
    (this->*then)(channel, answer);
    if (!waiting(channel)) link_.inputWanted(channel);
  };
}

// The password as the UTF-8 text the caller typed: from the line as typed,
// where a UTF-8 caller's characters that code page 437 lacks are still
// themselves (the host's line has "?" for each), else the host's code page
// 437 line converted; nullopt when it cannot be converted.
std::optional<std::string> Login::typedPassword(int channel, std::string_view line) {
  if (const TypedLine::Line* typed = asTyped(channel, line)) return typed->utf8;
  return cp437PasswordAsUtf8(line);
}

void Login::askPassword(int channel, std::string_view prompt) {
  host_->setEcho(channel, false);
  say(channel, prompt);
}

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

void Login::passwordAnswered(int channel, const PasswordAnswer& answer) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  if (answer.verdict == PasswordVerdict::Banned) {
    logChannel(channel, "password for " + caller.name + " not checked: the address is banned");
    goodbye(channel, kBanned);
    return;
  }
  if (answer.verdict == PasswordVerdict::Matched) {
    if (answer.newHash) {
      storeNewForm(caller.name, *answer.newHash, [this, channel, name = caller.name] {
        logChannel(channel, "password of " + name + " stored anew as UTF-8");
      });
    }
    enterGame(channel);
    return;
  }
  ++caller.wrongPasswords;
  link_.loginOutcome(LoginOutcome::WrongPassword);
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

// An old hash that matched, made through a conversion that could lose
// characters: from now on the one of the UTF-8 text stands. One try, off the
// loop, which never waits for the users file's lock or its sync; when the
// lock is held, the next login stores it. Nobody waits for it: the caller
// goes on with the old form.
void Login::storeNewForm(const std::string& name, std::string newHash,
                         std::function<void()> stored) {
  auto write = std::make_shared<UsersWrite>();
  std::filesystem::path path = settings_.directory / USERS_FILE_NAME;
  auth_.writeOffLoop(
      [write, path, name, newHash = std::move(newHash)]() mutable {
        auto replace = [&](UsersFile& users) {
          users.set(name, newHash);
          return true;
        };
        write->result = changeUsers(path, replace, LockWait::TryOnce, write->error);
        wipeText(newHash);
      },
      [this, write, stored = std::move(stored)] {
        if (write->result == UsersChange::Done) {
          stored();
        } else {
          link_.log("login: " + write->error + "; the password stays in its old form for now");
        }
      });
}

void Login::checkPasswordAtDoor(const std::string& name, std::string password,
                                const CallerAddress& from,
                                std::function<void(bool matched)> answer) {
  std::string error;
  const UsersFile* users = this->users(error);
  if (!users) link_.log("login: " + error);
  std::optional<std::string> hash = users ? users->hashOf(name) : std::nullopt;
  // A name without a password here is still a try, paused and counted:
  // checked against no hash, it matches nothing.
  auth_.checkPassword(name, hash.value_or(std::string()), std::move(password), from,
                      [this, name, answer = std::move(answer)](PasswordAnswer result) {
                        bool matched = result.verdict == PasswordVerdict::Matched;
                        if (matched && result.newHash) {
                          storeNewForm(name, *result.newHash, [this, name] {
                            link_.log("password of " + cp437LogText(name) +
                                      " stored anew as UTF-8");
                          });
                        }
                        answer(matched);
                      });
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
  caller.firstPassword = std::move(*typed);
  caller.stage = Stage::NewPasswordAgain;
  askPassword(channel, kAgainPrompt);
}

void Login::takeNewPasswordAgain(int channel, std::string_view text) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  host_->setEcho(channel, true);
  say(channel, "\n");
  std::optional<std::string> typed = typedPassword(channel, text);
  bool same = typed && *typed == caller.firstPassword;
  wipeText(caller.firstPassword);
  if (!same) {
    if (typed) wipeText(*typed);
    say(channel, "The two passwords differ.\n");
    caller.stage = Stage::NewPassword;
    askPassword(channel, kNewPasswordPrompt);
    return;
  }
  if (caller.recordNo < 0 && !caller.newPlayer.held() &&
      !auth_.defence().mayMakeNewPlayer(link_.addressOf(channel).address)) {
    // A new name that holds no claim of the hour (it counts nothing with
    // no limit) is checked again here.
    wipeText(*typed);
    refuseName(channel, noMoreNewPlayersText(
                            auth_.defence().newPlayerWait(link_.addressOf(channel).address)));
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
  caller.savingUntil = std::chrono::steady_clock::now() + settings_.usersLockPatience;
  saveNewPassword(channel);
}

void Login::changeUsersOffLoop(int channel, std::function<bool(UsersFile&)> change,
                               void (Login::*then)(int, const UsersWrite&)) {
  auto write = std::make_shared<UsersWrite>();
  std::function<void(UsersWrite)> answer = onAnswer<UsersWrite>(channel, then);
  std::filesystem::path path = settings_.directory / USERS_FILE_NAME;
  callers_.at(static_cast<size_t>(channel)).ticket = auth_.writeOffLoop(
      [write, path, change = std::move(change)] {
        auto taken = [&](UsersFile& users) {
          if (change(users)) return true;
          write->refused = true;
          return false;
        };
        write->result = changeUsers(path, taken, LockWait::TryOnce, write->error);
      },
      [write, answer = std::move(answer)] { answer(*write); });
}

// The password line first, the record after it (in enterGame): a record
// without a password would be the next caller's who types its name, and a
// line without a record is a name whose record the next login makes.
void Login::saveNewPassword(int channel) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  // Another channel may have chosen a password for the name meanwhile: the
  // first one stands, or the second caller would take the player over.
  // Checked under the lock, with the write.
  auto claim = [name = caller.name, hash = caller.newHash](UsersFile& users) {
    if (users.hashOf(name) || users.locked(name) || users.awaitingPassword(name)) return false;
    users.set(name, hash);
    return true;
  };
  changeUsersOffLoop(channel, std::move(claim), &Login::newPasswordSaved);
}

void Login::newPasswordSaved(int channel, const UsersWrite& write) {
  Caller& caller = callers_[static_cast<size_t>(channel)];
  const UsersChange result = write.result;
  const std::string& error = write.error;
  const bool setMeanwhile = write.refused;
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
      if (now.call == call && now.stage == Stage::Saving) saveNewPassword(channel);
    });
    return;
  }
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
