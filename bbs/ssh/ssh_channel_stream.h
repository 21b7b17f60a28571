// The shell channel's bytes as the connection's ByteStream sees them: what
// the caller sent, held until the server reads it, and the server's one
// write under way, handed to libssh as the caller's window lets it. A write
// is done once libssh has written it all to the socket, so a caller who
// does not read fills the connection's own capped queue, not libssh's.
// Handlers are answered through the loop (posted), never from inside the
// call that gave them.
//
// Ownership: the SSH session (bbs/ssh/ssh_session.cpp) owns it and drives it
// on each of its turns, lending it libssh's session and channel, which stay
// libssh's. At the session's end close() zeroes the write's bytes and
// answers both handlers: the read with what came before or the end of the
// stream, the write as aborted; later reads see the end and later writes
// are aborted.
#pragma once

#include <libssh/libssh.h>

#include <cstddef>
#include <string>

#include "bbs/server/connection.h"
#include "bbs/net/asio.h"

// Whether libssh holds output that the socket has not taken yet. libssh
// 0.10 tells it only through a flush: one with no time to wait, which makes
// no system call when nothing waits, and otherwise writes what the socket
// takes now.
bool sshOutputWaiting(ssh_session session);

class SshChannelStream {
 public:
  explicit SshChannelStream(asio::io_context& io) : io_(io) {}

  // The connection's side.
  void read(asio::mutable_buffer buffer, ByteStream::Handler handler);
  void write(asio::const_buffer buffer, ByteStream::Handler handler, ssh_session session,
             ssh_channel channel);

  // libssh's side, from the session's turns. true when bytes came. Once
  // the channel gives less than asked it is not asked again in this call:
  // that would make libssh poll the socket, which the turn does anyway.
  bool pull(ssh_channel channel);
  // The caller's bytes fill what the server has not read yet: libssh is
  // not asked for more until the server reads.
  bool full() const;
  // After a turn: the read gets what came (or the end, once the caller has
  // closed the channel), and libssh more of the write.
  void serve(ssh_session session, ssh_channel channel);
  // The caller sends no more, or the server reads no more: a read in wait
  // is answered with what is left, then the end.
  void endInput();
  void close();

 private:
  void deliverRead();
  void writeChannel(ssh_session session, ssh_channel channel);

  asio::io_context& io_;
  bool closed_ = false;
  std::string incoming_;     // from the caller, not yet read by the server
  bool eof_ = false;         // nothing more comes from the caller
  asio::mutable_buffer readBuffer_;
  ByteStream::Handler readHandler_;
  std::string outgoing_;     // the write under way
  size_t outgoingDone_ = 0;  // of it, handed to libssh
  ByteStream::Handler writeHandler_;
};
