// The output to a caller, through its link to the connection's queue and
// the stream, with its cap; and the ends of a call.
#include <string>

#include "bbs/game/game.h"
#include "bbs/server/server_impl.h"

namespace {

// How long a closing connection may take to write its last words.
constexpr std::chrono::milliseconds FINAL_WRITE_TIME{2000};

}  // namespace

void Server::Impl::say(const ConnectionPtr& connection, std::string_view text) {
  connection->screenLine.add(text);
  connection->link->send(connection->charset.toCaller(text));
}

void Server::Impl::toCaller(int channel, std::string_view text) {
  ConnectionPtr connection = onChannel(channel);
  if (connection && !connection->closed) say(connection, text);
}

void Server::Impl::toWire(const ConnectionPtr& connection, std::string_view bytes) {
  if (connection->closed) return;
  if (connection->waiting.size() + connection->writing.size() + bytes.size() >
      config.outputLimit) {
    // A caller who never reads cannot grow the server's memory.
    connection->waiting.clear();
    drop(connection, "more than " + std::to_string(config.outputLimit) +
                         " bytes of output waiting");
    return;
  }
  connection->waiting.append(bytes);
  if (connection->writing.empty() && !connection->holdingOutput) startWrite(connection);
}

void Server::Impl::startWrite(const ConnectionPtr& connection) {
  connection->writing.swap(connection->waiting);
  // Most answers fit the socket at once: written now, they need no
  // completion to come back through the loop (which costs a call).
  size_t done = connection->stream->writeNow(asio::buffer(connection->writing));
  if (done == connection->writing.size()) {
    connection->writing.clear();
    // Its end, if it is closing, never inside a call into the host.
    if (connection->closing) {
      asio::post(ioContext, [this, connection] {
        if (!connection->closed && connection->writing.empty() && connection->waiting.empty()) {
          finish(connection);
        }
      });
    }
    return;
  }
  connection->writing.erase(0, done);
  connection->stream->writeAll(asio::buffer(connection->writing),
                    [this, connection](const error_code& error, size_t) {
                      connection->writing.clear();
                      if (connection->closed) return;
                      if (error) {
                        if (!connection->closing) {
                          log(who(*connection) + ": write failed: " + error.message());
                        }
                        finish(connection);
                        return;
                      }
                      if (!connection->waiting.empty()) {
                        startWrite(connection);
                      } else if (connection->closing) {
                        finish(connection);
                      }
                    });
}

// Frees the channel at once. Never during a call into the host.
void Server::Impl::release(const ConnectionPtr& connection) {
  int channel = connection->channel;
  if (channel < 0) return;
  connection->channel = -1;
  connection->probeTimer.cancel();
  if (channels[static_cast<size_t>(channel)] != connection) return;
  const CallEnd how = connection->endedByBbs ? CallEnd::EndedByBbs : CallEnd::HungUp;
  gameCallEnded(channel, how);
  host->hangup(channel);
  login.hungUp(channel, how);
  channels[static_cast<size_t>(channel)].reset();
  lastState[static_cast<size_t>(channel)] = 0;
  log(channelText(channel) + ": free");
  noticeCallers();
}

void Server::Impl::closeAfterWriting(const ConnectionPtr& connection) {
  if (connection->closed) return;
  // Every way the BBS ends a call comes here or to drop(): going down, the
  // idle time, a sysop's kick, the end of a call the caller chose. A caller
  // who hangs up is seen in takeInput and never passes here.
  connection->endedByBbs = true;
  connection->closing = true;
  connection->loginTimer.cancel();
  release(connection);
  if (connection->waiting.empty() && connection->writing.empty()) {
    finish(connection);
    return;
  }
  connection->timer.expires_after(FINAL_WRITE_TIME);
  connection->timer.async_wait([this, connection](const error_code& error) {
    if (!error) finish(connection);  // the caller does not read its last words
  });
}

// Called during the host's calls: the channel is freed right after them.
void Server::Impl::endCall(int channel) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection || connection->closing) return;
  connection->closing = true;  // no more of its input reaches the host
  asio::post(ioContext, [this, connection] { closeAfterWriting(connection); });
}

// May be called during the host's calls: closes the socket now and frees
// the channel right after them.
void Server::Impl::drop(const ConnectionPtr& connection, const std::string& why) {
  if (connection->closed) return;
  log(who(*connection) + ": " + connection->peer + " dropped: " + why);
  connection->endedByBbs = true;
  connection->closing = true;
  connection->closed = true;
  connection->stream->close(false);
  connection->timer.cancel();
  connection->loginTimer.cancel();
  asio::post(ioContext, [this, connection] {
    release(connection);
    forget(connection);
  });
}

void Server::Impl::finish(const ConnectionPtr& connection) {
  release(connection);
  if (!connection->closed) {
    connection->closed = true;
    connection->stream->close(true);
    connection->timer.cancel();
    connection->loginTimer.cancel();
  }
  forget(connection);
}

void Server::Impl::forget(const ConnectionPtr& connection) {
  connection->place.release();  // the address may call again
  connections.erase(connection);
  if (connection->local) goDown("the local caller has left");
}
