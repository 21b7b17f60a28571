// The passwords that SSH callers give at the door, before any login.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "bbs/server/server_impl.h"
#include "bbs/login/users.h"

// SSH's passwords: the same checks, pause, bans and pool as the login's.
void Server::Impl::checkPassword(const std::string& name, std::string password,
                                 const std::string& address,
                                 std::function<void(bool matched)> answer) {
  std::string error;
  const UsersFile* users = login.users(error);
  if (!users) log("login: " + error);
  std::optional<std::string> hash = users ? users->hashOf(name) : std::nullopt;
  // A name without a password here is still a try, paused and counted:
  // checked against no hash, it matches nothing.
  auth.checkPassword(name, hash.value_or(std::string()), std::move(password),
                     CallerAddress{address, 0},
                     [this, name, answer = std::move(answer)](PasswordAnswer result) {
                       if (result.newHash) storeNewForm(name, *result.newHash);
                       answer(result.verdict == PasswordVerdict::Matched);
                     });
}

// One try, off the loop, which never waits for the users file's lock or
// its sync; the next login stores the new form when this one cannot.
void Server::Impl::storeNewForm(const std::string& name, std::string newHash) {
  auto outcome = std::make_shared<std::pair<UsersChange, std::string>>(UsersChange::Failed, "");
  std::filesystem::path path = config.directory / USERS_FILE_NAME;
  auth.writeOffLoop(
      [outcome, path, name, newHash = std::move(newHash)] {
        auto replace = [&](UsersFile& users) {
          users.set(name, newHash);
          return true;
        };
        outcome->first = changeUsers(path, replace, LockWait::TryOnce, outcome->second);
      },
      [this, outcome] {
        if (outcome->first != UsersChange::Done) {
          log("login: " + outcome->second + "; the password stays in its old form for now");
        }
      });
}
