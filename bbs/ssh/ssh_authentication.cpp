/*
 * Answers SSH authentication requests one at a time and keeps what must last between them: the
 * name, whether the caller is new, and the count of wrong passwords. request() settles a key or a
 * new caller at once, but parks a password's message in held_ while the password is checked. The
 * verdict then comes back through answer(), which replies and frees the message. Further requests
 * are refused while one is held, so a session has one check under way at most.
 */
#include "bbs/ssh/ssh_authentication.h"

#include <libssh/server.h>

#include <algorithm>
#include <string_view>

#include "bbs/terminal/charset.h"
#include "common/log_text.h"
#include "bbs/auth/names.h"
#include "bbs/ssh/ssh_message_fields.h"
#include "common/wipe_text.h"
#include "gamelink/player.h"

void answerSshServiceRequest(ssh_session session, ssh_message message) {
  const char* service = ssh_message_service_service(message);
  if (service != nullptr && std::string_view(service) == "ssh-userauth") {
    ssh_message_service_reply_success(message);
    ssh_string banner = ssh_string_from_char((std::string(SSH_NEW_CALLER_WORD) + "\r\n").c_str());
    // A banner belongs to the authentication service, so it goes out only after that service has
    // been accepted.
    if (banner != nullptr) ssh_send_issue_banner(session, banner);
    ssh_string_free(banner);
  } else {
    ssh_message_reply_default(message);
  }
}

SshAuthentication::SshAuthentication(CallerHub& hub, std::string peer, CallerAddress from,
                                     int passwordTries)
    : hub_(hub), peer_(std::move(peer)), from_(std::move(from)), passwordTries_(passwordTries) {}

void SshAuthentication::refuse(ssh_message message) {
  ssh_message_auth_set_methods(message, SSH_AUTH_METHODS);
  ssh_message_reply_default(message);
}

SshAuthStep SshAuthentication::request(ssh_session session, ssh_message message,
                                       std::function<void(bool matched)> verdict) {
  // Refused before name_ is touched: answer() logs and accepts under name_, which must still be
  // the name whose password is being checked.
  if (held_ != nullptr) {
    refuse(message);
    return SshAuthStep::Answered;
  }
  int method = ssh_message_subtype(message);
  // A keyboard-interactive answer names no user: the request before it did.
  if (!(method == SSH_AUTH_METHOD_INTERACTIVE && ssh_message_auth_kbdint_is_response(message))) {
    std::string_view user = ssh_message_auth_user(message) != nullptr ? ssh_message_auth_user(message) : "";
    // The protocol's names are UTF-8; the host's are code page 437. A name
    // with no exact form there is no player's: it stays empty, and its
    // passwords are wrong without a hash. So is one holding a byte that no
    // caller can type at the name prompt: "Rico\tSuave" must not tidy into
    // Rico Suave's name.
    bool typable = std::none_of(user.begin(), user.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    name_ = typable ? tidyBlanks(utf8ToCp437Exactly(user).value_or("")) : std::string();
    newCaller_ = nameKey(name_) == "new";
  }
  // These methods let "new" in whatever was sent with them. A public key from "new" falls through
  // to takeKey(), which refuses it.
  if (newCaller_ && (method == SSH_AUTH_METHOD_NONE || method == SSH_AUTH_METHOD_PASSWORD ||
                     method == SSH_AUTH_METHOD_INTERACTIVE)) {
    accept(message);
    return SshAuthStep::Accepted;
  }
  if (method == SSH_AUTH_METHOD_PUBLICKEY) return takeKey(message);
  if (method == SSH_AUTH_METHOD_PASSWORD) {
    checkPassword(message, sshMessagePassword(message), std::move(verdict));
    return SshAuthStep::Held;
  }
  if (method == SSH_AUTH_METHOD_INTERACTIVE) {
    if (!ssh_message_auth_kbdint_is_response(message)) {
      // One prompt, with echo 0 so that the client hides what is typed. The typed answer arrives
      // as another request(), and takes the response branch below.
      const char* prompts[] = {"Password: "};
      char echo[] = {0};
      ssh_message_auth_interactive_request(message, "", SSH_NEW_CALLER_WORD, 1, prompts, echo);
      return SshAuthStep::Answered;
    }
    std::string answer;
    // Any number of answers but one leaves the answer empty; it still goes through checkPassword()
    // as a try.
    if (ssh_userauth_kbdint_getnanswers(session) == 1) {
      const char* given = ssh_userauth_kbdint_getanswer(session, 0);
      if (given != nullptr) answer = given;
    }
    checkPassword(message, std::move(answer), std::move(verdict));
    return SshAuthStep::Held;
  }
  // A player's "none" request ends here. Clients often send it first to learn the methods on
  // offer, which the refusal lists; it does not count as a wrong password.
  refuse(message);
  return SshAuthStep::Answered;
}

void SshAuthentication::accept(ssh_message message) {
  // The 0 means full success: no further method is asked for.
  ssh_message_auth_reply_success(message, 0);
  hub_.log("ssh: " + peer_ + ": " + (newCaller_ ? std::string("a new caller") : cp437LogText(name_)) +
           " authenticated" + (byKey_ ? " by key" : ""));
}

// A key is asked about first (would it do?), then offered signed; libssh
// has checked the signature by then. "new" needs none, and takes none.
SshAuthStep SshAuthentication::takeKey(ssh_message message) {
  std::string blob = sshMessageKeyBlob(message);
  // The tests run from left to right, so the hub is asked only about a printable name that fits a
  // player record and a key that is not empty.
  bool known = !newCaller_ && !blob.empty() && isPrintableName(plainName(name_)) &&
               name_.size() <= static_cast<size_t>(PLAYER_NAME_ROOM) &&
               hub_.keyLetsIn(plainName(name_), blob);
  if (!known) {
    refuse(message);
    return SshAuthStep::Answered;
  }
  // Unsigned, the request proves nothing yet: the caller hears that the key would do and must come
  // back with a signature.
  if (!sshMessageKeySigned(message)) {
    ssh_message_auth_reply_pk_ok_simple(message);
    return SshAuthStep::Answered;
  }
  // Set before accept(), whose log line reads it.
  byKey_ = true;
  accept(message);
  return SshAuthStep::Accepted;
}

void SshAuthentication::checkPassword(ssh_message message, std::string password,
                                      std::function<void(bool matched)> verdict) {
  held_ = message;
  std::string plain = plainName(name_);
  if (!isPrintableName(plain) || name_.size() > static_cast<size_t>(PLAYER_NAME_ROOM)) {
    // No player has such a name: wrong, and nothing to hash.
    wipeText(password);
    // Posted, not called: the verdict must not run before request() has returned Held to the
    // session.
    asio::post(hub_.io(), [verdict = std::move(verdict)] { verdict(false); });
    return;
  }
  hub_.checkPassword(plain, std::move(password), from_, std::move(verdict));
}

SshAuthStep SshAuthentication::answer(bool matched) {
  ssh_message message = held_;
  // Cleared before the reply, so holding() is false again and forget() cannot free the same
  // message a second time.
  held_ = nullptr;
  SshAuthStep step = SshAuthStep::Accepted;
  if (matched) {
    accept(message);
  } else {
    ++wrongPasswords_;
    hub_.log("ssh: " + peer_ + ": wrong password for " + cp437LogText(plainName(name_)) + " (" +
             std::to_string(wrongPasswords_) + " of " + std::to_string(passwordTries_) + ")");
    // With passwordTries_ at 3, wrong passwords 1 and 2 are refused and may be followed by another
    // try; the third gets no reply, only Exhausted. Passwords and keyboard-interactive answers
    // share the count.
    if (wrongPasswords_ >= passwordTries_) {
      step = SshAuthStep::Exhausted;
    } else {
      refuse(message);
      step = SshAuthStep::Answered;
    }
  }
  ssh_message_free(message);
  return step;
}

void SshAuthentication::forget() {
  if (held_ != nullptr) ssh_message_free(held_);
  held_ = nullptr;
}
