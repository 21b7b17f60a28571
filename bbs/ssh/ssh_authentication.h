// An SSH caller's authentication, one libssh message at a time: a public
// key of KEYS.TXT (offered first; no hash, no pause), a password, or
// keyboard-interactive with one "Password: " prompt, the passwords checked
// against the users file off the loop (CallerHub::checkPassword) while
// their message is held for the answer. A caller named "new" (any case) is
// let in without a password, to the ordinary name prompt; the instruction
// of keyboard-interactive and the banner say so. The user name comes in UTF-8 and
// is a player's only in its exact code page 437 form.
//
// Ownership: the SSH session (bbs/ssh/ssh_session.cpp) owns it and hands it
// each authentication request. A message answered at once stays the
// session's to free; a held one is this object's until its verdict, and is
// freed unanswered by forget() or the destructor when the session ends
// first. The verdict callback is run once per held message, later on the
// loop; it must do nothing once the session is gone.
#pragma once

#include <libssh/libssh.h>

#include <functional>
#include <string>

#include "bbs/server/caller_hub.h"

constexpr int SSH_AUTH_METHODS =
    SSH_AUTH_METHOD_PUBLICKEY | SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE;
// What the banner and the keyboard-interactive instruction tell a caller.
constexpr const char* SSH_NEW_CALLER_WORD = "New here? Log in as new.";

// What the session does next.
enum class SshAuthStep {
  Answered,   // replied; the caller may try again
  Accepted,   // replied with success: the caller may open its channel
  Held,       // a password is being checked; the message waits for its verdict
  Exhausted,  // the last wrong password: the caller is to be dropped
};

// The request for the authentication service, which comes first; the
// banner follows its acceptance.
void answerSshServiceRequest(ssh_session session, ssh_message message);

class SshAuthentication {
 public:
  // `peer` names the caller in the log; `from` goes with each password
  // to check, for the pause after wrong ones and the failed-password line.
  SshAuthentication(CallerHub& hub, std::string peer, CallerAddress from, int passwordTries);
  ~SshAuthentication() { forget(); }
  SshAuthentication(const SshAuthentication&) = delete;
  SshAuthentication& operator=(const SshAuthentication&) = delete;

  // A request while the caller may authenticate; never Exhausted.
  SshAuthStep request(ssh_session session, ssh_message message,
                      std::function<void(bool matched)> verdict);
  // A request out of turn, or of a method not offered: refused, with the
  // methods that are.
  static void refuse(ssh_message message);
  bool holding() const { return held_ != nullptr; }
  // The held request's verdict, while holding(): replies to it and frees it.
  SshAuthStep answer(bool matched);
  // Frees the held request, if any, unanswered.
  void forget();

  const std::string& name() const { return name_; }  // in the host's characters
  bool newCaller() const { return newCaller_; }
  bool byKey() const { return byKey_; }  // let in by a key of KEYS.TXT

 private:
  void accept(ssh_message message);
  SshAuthStep takeKey(ssh_message message);
  void checkPassword(ssh_message message, std::string password,
                     std::function<void(bool matched)> verdict);

  CallerHub& hub_;
  const std::string peer_;
  const CallerAddress from_;
  const int passwordTries_;
  ssh_message held_ = nullptr;  // waiting for the password's verdict
  std::string name_;
  bool newCaller_ = false;      // "new": the ordinary login makes a player
  bool byKey_ = false;
  int wrongPasswords_ = 0;
};
