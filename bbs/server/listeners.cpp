// The table of the ways in (Redis's connection types are the model): each
// row names a kind of connection and opens its listener when the
// settings ask for it. The Server's port accessors are here too, so that
// the rest of the server names no kind.
#include "bbs/server/listeners.h"

#include <algorithm>
#include <stdexcept>

#include "bbs/control/control_socket.h"
#include "common/log_text.h"

#include "bbs/login/login.h"
#include "bbs/rlogin/rlogin_listener.h"
#include "bbs/server/server.h"
#include "bbs/server/server_impl.h"
#include "bbs/ssh/ssh_listener.h"
#include "bbs/telnet/telnet_listener.h"
#include "bbs/web/web_listener.h"

namespace {

// A way in: its kind, and how it opens; nullptr from `open` when the
// settings leave it off. `opened` holds the rows above it, already open.
struct WayIn {
  const CallerKind* kind;
  std::unique_ptr<Listener> (*open)(CallerHub& hub, const ServerConfig& config,
                                    const Listeners& opened);
};

// Tests no setting, unlike the other three, so a telnet listener is opened on every start.
std::unique_ptr<Listener> openTelnet(CallerHub& hub, const ServerConfig& config,
                                     const Listeners&) {
  return std::make_unique<TelnetListener>(hub, config.listenHost, config.port);
}

// The port comes from the listeners opened so far, so this row has to follow telnet's in kWaysIn;
// placed before it, portOf() would find no telnet listener and the page would be given port 0.
std::unique_ptr<Listener> openWeb(CallerHub& hub, const ServerConfig& config,
                                  const Listeners& opened) {
  if (!config.web) return nullptr;
  // The page names the telnet port to call in on too.
  return std::make_unique<WebListener>(hub, *config.web, config.bbsName,
                                       portOf(opened, TELNET_CALLER));
}

std::unique_ptr<Listener> openRlogin(CallerHub& hub, const ServerConfig& config,
                                     const Listeners&) {
  if (!config.rloginListen) return nullptr;
  return std::make_unique<RloginListener>(hub, config.directory, config.rloginListen->first,
                                          config.rloginListen->second);
}

std::unique_ptr<Listener> openSsh(CallerHub& hub, const ServerConfig& config, const Listeners&) {
  if (!config.sshListen) return nullptr;
  std::string error;
  std::optional<HostKey> key = loadOrMakeHostKey(config.directory, error);
  // A missing key is an error, not a way in left off: nullptr would make openListeners() skip SSH
  // silently although the settings ask for it.
  if (!key) throw std::runtime_error("SSH host key: " + error);
  // Logged before the key is moved into the listener below, since the fingerprint is read from it
  // here.
  hub.log(std::string(key->made ? "made the SSH host key " : "SSH host key ") + key->fingerprint +
          " (" + SSH_HOST_KEY_FILE_NAME + ")");
  SshLimits limits;
  limits.keyExchangeTime = config.sshKeyExchangeTime;
  limits.authTime = config.sshAuthTime;
  // The same limit constant as the login's, so the two change together.
  limits.passwordTries = WRONG_PASSWORD_LIMIT;
  return std::make_unique<SshListener>(hub, std::move(*key), config.sshListen->first,
                                       config.sshListen->second, limits);
}

// The order counts: each row sees only the listeners of the rows above it, and listening() reports
// them in this order.
const WayIn kWaysIn[] = {
    {&TELNET_CALLER, openTelnet},
    {&WEB_CALLER, openWeb},
    {&RLOGIN_CALLER, openRlogin},
    {&SSH_CALLER, openSsh},
};

}  // namespace

// Each listener is added before the next row opens. If a row throws, the exception passes to the
// caller and the listeners already opened are destroyed with the local list.
Listeners openListeners(CallerHub& hub, const ServerConfig& config) {
  Listeners listeners;
  for (const WayIn& way : kWaysIn) {
    std::unique_ptr<Listener> listener = way.open(hub, config, listeners);
    // Null never enters the list, so portOf() and listening() use the entries unchecked.
    if (listener) listeners.push_back(std::move(listener));
  }
  return listeners;
}

// Kinds are matched by address, not by name: a copy of a CallerKind would match nothing. A kind
// that is not open gives 0, which is what the port accessors below return for it.
uint16_t portOf(const Listeners& listeners, const CallerKind& kind) {
  for (const std::unique_ptr<Listener>& listener : listeners) {
    if (&listener->kind() == &kind) return listener->port();
  }
  return 0;
}

uint16_t Server::port() const { return portOf(impl_->listeners, TELNET_CALLER); }

uint16_t Server::webPort() const { return portOf(impl_->listeners, WEB_CALLER); }

uint16_t Server::rloginPort() const { return portOf(impl_->listeners, RLOGIN_CALLER); }

uint16_t Server::sshPort() const { return portOf(impl_->listeners, SSH_CALLER); }

// The listeners come first, then the console, metrics and control socket, which are no CallerKind
// and appear only when they exist.
std::vector<ListeningAddress> Server::listening() const {
  std::vector<ListeningAddress> addresses;
  for (const std::unique_ptr<Listener>& listener : impl_->listeners) {
    const CallerKind& kind = listener->kind();
    addresses.push_back({std::string(kind.name), listener->address(),
                         &kind == &RLOGIN_CALLER ? "for the front BBSes of RLOGIN.TXT" : ""});
  }
  if (impl_->console) {
    addresses.push_back({"console", impl_->console->url(), "sign in: gunmo-bbs console-link"});
  }
  if (impl_->metricsOnly) addresses.push_back({"metrics", impl_->metricsOnly->url() + "metrics", ""});
  if (impl_->control) {
    addresses.push_back({"control socket",
                         outsideLogText((impl_->config.directory / CONTROL_SOCKET_NAME).string()),
                         "gunmo-bbs who, say, kick, watch, stop, ban"});
  }
  return addresses;
}

std::string callInText(const std::string& host, const Server& server) {
  std::vector<ListeningAddress> addresses = server.listening();
  size_t width = 0;
  // The widest kind is found first, so the unsigned subtraction below cannot wrap. With "control
  // socket" (14) the widest, "telnet" (6) is followed by 14 - 6 + 2 = 10 spaces, and the addresses
  // line up.
  for (const ListeningAddress& address : addresses) width = std::max(width, address.kind.size());
  std::string text = "Listening on:\n";
  for (const ListeningAddress& address : addresses) {
    text += "  " + address.kind + std::string(width - address.kind.size() + 2, ' ') + address.address +
            (address.note.empty() ? "" : "  (" + address.note + ')') + '\n';
  }
  return text + "Call in with: telnet " + host + ' ' + std::to_string(server.port());
}
