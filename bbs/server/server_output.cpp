// The output to a caller, through its link to the connection's own queue;
// and the one way a call ends.
#include <chrono>
#include <string>

#include "bbs/game/game.h"
#include "bbs/server/server_impl.h"

namespace {

// How long an ending call may take to write its last words.
constexpr std::chrono::milliseconds FINAL_WRITE_TIME{2000};

}  // namespace

void Server::Impl::say(const ConnectionPtr& connection, std::string_view text) {
  connection->screenLine.add(text);
  if (!connection->charset.convertsOutput()) {
    connection->send(text);  // code page 437 goes as it is, uncopied
    return;
  }
  // Converted in one pass into a buffer that keeps its room from call to
  // call (moved out meanwhile: an observer of this send may say to another).
  std::string converted = std::move(convertedOutput);
  converted.clear();
  connection->charset.appendToCaller(text, converted);
  connection->send(converted);
  convertedOutput = std::move(converted);
}

void Server::Impl::toCaller(int channel, std::string_view text) {
  ConnectionPtr connection = onChannel(channel);
  if (connection && !connection->closed()) say(connection, text);
}

// What the connection's own writing tells: the end of the call, each way.
void Server::Impl::outputEvent(const ConnectionPtr& connection, Connection::OutputEvent event,
                               const error_code& error) {
  switch (event) {
    case Connection::OutputEvent::Flushed:
      endCall(connection, Ending::Close);
      break;
    case Connection::OutputEvent::WriteFailed:
      if (connection->open()) log(who(*connection) + ": write failed: " + error.message());
      endCall(connection, Ending::Close);
      break;
    case Connection::OutputEvent::Overflow:
      endCall(connection, Ending::Drop,
              "more than " + std::to_string(config.outputLimit) + " bytes of output waiting");
      break;
  }
}

// Every end of a call comes here: the caller's (a hang-up, a failed read
// or write) and the BBS's (going down, the idle time, the login's bounds, a
// sysop's kick or ban, the end the caller chose, a busy line, a refusal, a
// connection dropped).
void Server::Impl::endCall(const ConnectionPtr& connection, Ending how, const std::string& why) {
  switch (how) {
    case Ending::Close:
      freeChannel(connection);
      connection->close(true);
      forget(connection);
      return;
    case Ending::AfterLastWords:
      if (connection->closed()) return;
      connection->beginEnding();
      connection->loginTimer.cancel();
      freeChannel(connection);
      if (!connection->outputWaiting()) {
        endCall(connection, Ending::Close);
        return;
      }
      connection->timer.expires_after(FINAL_WRITE_TIME);
      connection->timer.async_wait([this, connection](const error_code& error) {
        if (!error) endCall(connection, Ending::Close);  // the caller does not read its last words
      });
      return;
    case Ending::Drop:
      if (connection->closed()) return;
      log(who(*connection) + ": " + connection->peer + " dropped: " + why);
      connection->beginEnding();
      connection->close(false);
      // The channel outside the call into the host that may be under way.
      asio::post(ioContext, [this, connection] {
        freeChannel(connection);
        forget(connection);
      });
      return;
  }
}

// The login's end of a call, during the host's calls: the connection takes
// no more input at once, and the rest follows right after them.
void Server::Impl::endCall(int channel) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection || !connection->open()) return;
  connection->beginEnding();
  asio::post(ioContext, [this, connection] { endCall(connection, Ending::AfterLastWords); });
}

// The output the key caused so far, and all it causes until the sync is
// done, waits (the host holds what comes after).
void Server::Impl::holdBegan(int channel) {
  ConnectionPtr connection = onChannel(channel);
  if (connection) connection->beginSyncHold();
}

void Server::Impl::holdEnding(int channel) {
  ConnectionPtr connection = onChannel(channel);
  if (connection) connection->endSyncHold();
}

void Server::Impl::holdEnded(int channel) {
  ConnectionPtr connection = onChannel(channel);
  if (!connection) return;
  connection->writeHeld();
  if (connection->syncHeld()) return;  // what ran after it waits for a sync of its own
  // The idle clock stood still while the caller waited for the disk.
  connection->idle.lastKey += std::chrono::steady_clock::now() - connection->syncHeldSince();
  inputWanted(channel);
}

// Frees the channel at once. Never during a call into the host.
void Server::Impl::freeChannel(const ConnectionPtr& connection) {
  int channel = connection->channel;
  if (channel < 0) return;
  connection->channel = -1;
  connection->dropSyncHold();  // the held call's output is never shown
  connection->probeTimer.cancel();
  const CallEnd how = connection->endedBy();
  connection->tellCallEnded(how);
  if (channels[static_cast<size_t>(channel)] != connection) return;
  gameCallEnded(channel, how);
  host->hangup(channel);
  login.hungUp(channel, how);
  channels[static_cast<size_t>(channel)].reset();
  lastState[static_cast<size_t>(channel)] = 0;
  log(channelText(channel) + ": free");
  noticeCallers();
}

void Server::Impl::forget(const ConnectionPtr& connection) {
  connection->place.release();  // the address may call again
  connection->preLogin.release();
  connections.erase(connection);
  if (connection->local()) goDown("the local caller has left");
}
