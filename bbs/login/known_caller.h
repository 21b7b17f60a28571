// What a listener tells the login of a caller it has named itself; free
// of Asio, so that the login's header stays so.
#pragma once

#include <string>

// A caller whose name the connection's own protocol gave and vouched for
// (SSH after its password, rlogin from a listed front BBS): the login asks
// no name and no password.
struct KnownCaller {
  std::string name;              // in the host's characters, as the protocol gave it
  std::string front;             // the front BBS's address; "" when none
  bool mayMakePlayer = false;    // a name new here becomes a player
  bool mayUseLocalPassword = true;  // a player with a password here may come in
  // SSH let it in by a key of KEYS.TXT, which the sysop added: it stands
  // for a password here, and "awaiting-password" does not hold it back.
  bool byKey = false;
};
