// The caller's input on its way to the host: the character set found
// first, then each character on its own, held while the login waits.
#include <string>

#include "bbs/terminal/idle.h"
#include "bbs/server/server_impl.h"

// The login begins once the set is found: its greeting says which.
void Server::Impl::findCharset(const ConnectionPtr& connection) {
  connection->negotiationEnds = std::chrono::steady_clock::now() + CHARSET_PROBE_TIME;
  CharsetPolicy policy{config.charset, config.charsetFallback, config.charsetProbeTime};
  std::string_view question = connection->charset.begin(policy, connection->forcedCharset,
                                                        std::chrono::steady_clock::now());
  if (connection->charset.decided()) {
    charsetFound(connection);
    return;
  }
  connection->send(question);
  connection->probeTimer.expires_at(connection->charset.deadline());
  connection->probeTimer.async_wait([this, connection](const error_code& error) {
    if (error || !connection->open()) return;
    if (!connection->charset.decided()) charsetFound(connection);
  });
}

void Server::Impl::charsetFound(const ConnectionPtr& connection) {
  connection->probeTimer.cancel();
  if (connection->terminalType.empty()) connection->terminalType = connection->link->terminalType();
  std::string typedMeanwhile = connection->charset.decide(connection->terminalType);
  watchSending(connection);
  std::string sending;
  if (connection->sending.lines()) {
    sending = ", a line at a time (" + connection->sending.reason() + ")";
    connection->linesTold = true;
    host->setLineAtATime(connection->channel, true);
  }
  log(channelText(connection->channel) + ": charset " +
      std::string(charsetName(connection->charset.charset())) + " (" +
      std::string(charsetReasonName(connection->charset.reason())) + ")" + sending);
  if (std::chrono::steady_clock::now() < connection->negotiationEnds &&
      connection->link->negotiatedSending() == NegotiatedSending::Unanswered) {
    // The probe was answered first: the client's second is not over.
    connection->probeTimer.expires_at(connection->negotiationEnds);
    connection->probeTimer.async_wait([this, connection](const error_code& error) {
      if (error || !connection->open() || connection->channel < 0) return;
      watchSending(connection);
      tellSending(connection);
    });
  }
  if (connection->known) {
    login.beginKnown(connection->channel, *connection->known);
  } else {
    login.begin(connection->channel);
  }
  if (feed(connection, typedMeanwhile)) {
    keyTyped(connection->idle, std::chrono::steady_clock::now());
  }
}

// One character to the host, or held while the login waits for a
// password's answer (and after it, until the held ones have gone); whether
// it was a key.
bool Server::Impl::give(const ConnectionPtr& connection, const TypedCharacter& typed,
                        bool held) {
  // The caller may have been sent away by the key before.
  if (!connection->open() || connection->channel < 0 || connection->discardTypedAhead) {
    return false;
  }
  // Behind the ones held before, in the order typed.
  if ((!held && !connection->heldInput.empty()) || login.waiting(connection->channel) ||
      connection->syncHeld()) {
    if (held) {
      connection->heldInput.push_front(typed);
    } else {
      connection->heldInput.push_back(typed);
    }
    return false;
  }
  connection->typedLine.take(typed);
  connection->preLogin.progressed();
  // Everything the key causes (its echo, the call, every event the call
  // injects) goes out in one write: a send costs a caller more than
  // anything the call does.
  connection->holdOutput();
  host->receive(connection->channel, static_cast<uint8_t>(typed.cp437));
  connection->writeHeld();
  if (typed.cp437 == '\r') connection->typedLine.forgetLast();  // the login has taken it
  return countsAsKey(typed.cp437);
}

// The caller's characters, one at a time, as the host takes them; whether
// a key was among them.
bool Server::Impl::feed(const ConnectionPtr& connection, std::string_view characters) {
  bool deciding = !connection->charset.decided();
  bool keys = false;
  connection->charset.take(characters, [this, &connection, &keys](const TypedCharacter& typed) {
    keys = give(connection, typed, false) || keys;
  });
  connection->discardTypedAhead = false;
  if (deciding && connection->charset.answered()) charsetFound(connection);
  return keys;
}

void Server::Impl::startRead(const ConnectionPtr& connection) {
  connection->stream->readSome(
      asio::buffer(connection->input),
      [this, connection](const error_code& error, size_t count) {
        takeInput(connection, error, count);
      });
}

void Server::Impl::takeInput(const ConnectionPtr& connection, const error_code& error,
                             size_t count) {
  if (!connection->open()) return;
  if (error) {
    if (error == asio::error::eof || error == asio::error::connection_reset ||
        error == asio::error::connection_aborted) {
      log(who(*connection) + ": " + connection->peer + " hung up");
    } else {
      log(who(*connection) + ": read failed: " + error.message());
    }
    endCall(connection, Ending::Close);
    return;
  }
  const auto arrived = std::chrono::steady_clock::now();
  std::string characters = connection->link->received(connection->input.data(), count);
  if (connection->link->failed()) {
    endCall(connection, Ending::Drop, std::string(connection->link->failure()));
    return;
  }
  connection->sending.read(characters);
  watchSending(connection);
  if (connection->charset.decided()) tellSending(connection);
  // Only keys keep a caller: the timer reads this when it fires.
  if (feed(connection, characters)) {
    // The host has answered the keys by now, and the answer is on its way.
    const auto answered = std::chrono::steady_clock::now();
    counters.keyAnswer.observe(std::chrono::duration<double>(answered - arrived).count());
    keyTyped(connection->idle, answered);
  }
  if (!connection->open()) return;
  // While the login waits for a password's answer, what was typed since is
  // held, and no more is read until it asks again.
  if (connection->heldInput.empty()) {
    startRead(connection);
  } else {
    connection->readPaused = true;
  }
}

void Server::Impl::watchSending(const ConnectionPtr& connection) {
  std::string type = connection->terminalType.empty() ? connection->link->terminalType()
                                                      : connection->terminalType;
  connection->sending.terminalTypeIs(type);
  connection->sending.negotiated(connection->link->negotiatedSending(),
                                 connection->link->negotiation(),
                                 std::chrono::steady_clock::now() >= connection->negotiationEnds);
}

void Server::Impl::tellSending(const ConnectionPtr& connection) {
  bool lines = connection->sending.lines();
  if (lines == connection->linesTold || connection->channel < 0) return;
  connection->linesTold = lines;
  host->setLineAtATime(connection->channel, lines);
  log(channelText(connection->channel) + ": " +
      (lines ? "a line at a time (" + connection->sending.reason() + ")"
             : std::string("a character at a time")));
}

void Server::Impl::inputWanted(int channel) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection || connection->heldInput.empty()) return;
  // Outside the call that answered: the host takes one call at a time.
  asio::post(ioContext, [this, connection] {
    bool keys = false;
    while (!connection->heldInput.empty() && connection->open() && connection->channel >= 0 &&
           !login.waiting(connection->channel) && !connection->syncHeld()) {
      TypedCharacter typed = std::move(connection->heldInput.front());
      connection->heldInput.pop_front();
      if (connection->discardTypedAhead) continue;
      keys = give(connection, typed, true) || keys;
    }
    connection->discardTypedAhead = false;
    if (keys) keyTyped(connection->idle, std::chrono::steady_clock::now());
    if (!connection->open() || !connection->heldInput.empty() || !connection->readPaused) {
      return;
    }
    connection->readPaused = false;
    startRead(connection);
  });
}

// A client that shows what is typed itself gets no second copy.
void Server::Impl::echoed(int channel, std::string_view bytes) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection || connection->closed()) return;
  if (connection->link->callerEchoes()) {
    connection->screenLine.add(bytes);  // on the caller's screen all the same
    return;
  }
  say(connection, bytes);
}

// The echo comes back between two passwords too: taken back only once the
// call is over and it is still on, so that a client never shows a password
// typed while it switches its own echo off and on again.
void Server::Impl::echoTurned(int channel, bool on) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection || connection->closed()) return;
  connection->secretTyping = !on;
  if (!on) {
    connection->link->secretTyping(true);
    return;
  }
  asio::post(ioContext, [connection] {
    if (!connection->closed() && !connection->secretTyping) connection->link->secretTyping(false);
  });
}

Charset Server::Impl::charsetOf(int channel) {
  ConnectionPtr connection = onChannel(channel);
  return connection ? connection->charset.charset() : Charset::Cp437;
}

bool Server::Impl::charsetSwitchable(int channel) {
  ConnectionPtr connection = onChannel(channel);
  return connection && connection->charset.switchable();
}

void Server::Impl::switchCharset(int channel) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection || !connection->charset.switchable()) return;
  connection->charset.switchOver();
  log(channelText(channel) + ": charset " +
      std::string(charsetName(connection->charset.charset())) + " (switched)");
}

void Server::Impl::discardTypeAhead(int channel) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection) return;
  connection->discardTypedAhead = true;
  connection->typedLine.clear();
  connection->heldInput.clear();
}

const TypedLine::Line* Server::Impl::typedLine(int channel) {
  ConnectionPtr connection = onChannel(channel);
  return connection ? &connection->typedLine.last() : nullptr;
}
