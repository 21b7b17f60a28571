// The passwords that SSH callers give at the door, before any login.
#include <string>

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
                       // One try: the loop never waits for the users file's lock;
                       // the next login stores the new form when this one cannot.
                       std::string error;
                       auto replace = [&](UsersFile& users) {
                         users.set(name, *result.newHash);
                         return true;
                       };
                       if (result.newHash &&
                           changeUsers(config.directory / USERS_FILE_NAME, replace,
                                       LockWait::TryOnce, error) != UsersChange::Done) {
                         log("login: " + error + "; the password stays in its old form for now");
                       }
                       answer(result.verdict == PasswordVerdict::Matched);
                     });
}
