/*
 * Moves bytes between a libssh channel and the connection's one read and one write. pull()
 * collects the caller's bytes in incoming_, deliverRead() answers a waiting read from them, and
 * writeChannel() passes outgoing_ on as far as the window allows. What cannot finish at once stays
 * in the members, and serve() tries it again on a later turn.
 */
#include "bbs/ssh/ssh_channel_stream.h"

#include <algorithm>
#include <cstdint>

#include "common/wipe_text.h"

namespace {

// Held from the caller until the game reads them: the channel's window
// holds the rest back.
constexpr size_t INCOMING_LIMIT = 16 * 1024;
constexpr size_t WRITE_PIECE = 32 * 1024;

}  // namespace

void SshChannelStream::read(asio::mutable_buffer buffer, ByteStream::Handler handler) {
  readBuffer_ = buffer;
  readHandler_ = std::move(handler);
  deliverRead();
}

void SshChannelStream::write(asio::const_buffer buffer, ByteStream::Handler handler,
                             ssh_session session, ssh_channel channel) {
  if (closed_) {
    asio::post(io_, [handler = std::move(handler)] { handler(asio::error::operation_aborted, 0); });
    return;
  }
  // Copied, because the write may take several turns to reach libssh.
  outgoing_.assign(static_cast<const char*>(buffer.data()), buffer.size());
  outgoingDone_ = 0;
  writeHandler_ = std::move(handler);
  writeChannel(session, channel);
}

bool sshOutputWaiting(ssh_session session) {
  return session != nullptr && ssh_blocking_flush(session, 0) == SSH_AGAIN;
}

bool SshChannelStream::full() const { return incoming_.size() >= INCOMING_LIMIT; }

bool SshChannelStream::pull(ssh_channel channel) {
  bool came = false;
  // The limit is tested before each piece, so it can be passed by less than one piece: at 16383
  // bytes another 4096 may still come, making 20479.
  while (channel != nullptr && !full()) {
    char piece[4096];
    int got = ssh_channel_read_nonblocking(channel, piece, sizeof piece, 0);
    if (got == SSH_ERROR) {
      eof_ = true;
      break;
    }
    // Nothing more for now. This does not set eof_; serve() learns of the end from the channel
    // itself.
    if (got <= 0) break;
    incoming_.append(piece, static_cast<size_t>(got));
    came = true;
    if (static_cast<size_t>(got) < sizeof piece) break;  // all the channel held
  }
  return came;
}

void SshChannelStream::serve(ssh_session session, ssh_channel channel) {
  if (channel != nullptr && (ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel))) {
    eof_ = true;
  }
  deliverRead();
  writeChannel(session, channel);
}

void SshChannelStream::endInput() {
  eof_ = true;
  deliverRead();
}

void SshChannelStream::close() {
  // Both flags come before deliverRead(), so a waiting read is answered even when no bytes are
  // left, and writeChannel() does nothing from here on.
  closed_ = true;
  eof_ = true;
  wipeText(outgoing_);
  deliverRead();
  if (writeHandler_) {
    asio::post(io_, [handler = std::move(writeHandler_)] {
      handler(asio::error::operation_aborted, 0);
    });
  }
  readHandler_ = nullptr;
  writeHandler_ = nullptr;
}

void SshChannelStream::deliverRead() {
  if (!readHandler_ || (incoming_.empty() && !eof_)) return;
  size_t count = 0;
  error_code error;
  if (!incoming_.empty()) {
    // Bytes go out before the end does: with eof_ set, 5000 bytes held and a 4096-byte buffer, the
    // reads get 4096, then 904, then eof.
    count = asio::buffer_copy(readBuffer_, asio::buffer(incoming_));
    incoming_.erase(0, count);
  } else {
    error = asio::error::eof;
  }
  asio::post(io_, [handler = std::move(readHandler_), error, count] { handler(error, count); });
  // Cleared explicitly, since a set handler means that an answer is still owed.
  readHandler_ = nullptr;
}

void SshChannelStream::writeChannel(ssh_session session, ssh_channel channel) {
  if (!writeHandler_ || closed_ || channel == nullptr) return;
  while (outgoingDone_ < outgoing_.size()) {
    uint32_t window = ssh_channel_window_size(channel);
    if (window == 0) break;
    // With 40000 bytes to send and a window of 100000, the pieces are 32768 and then 7232 if
    // libssh takes each whole.
    size_t piece = std::min({outgoing_.size() - outgoingDone_, static_cast<size_t>(window), WRITE_PIECE});
    int written =
        ssh_channel_write(channel, outgoing_.data() + outgoingDone_, static_cast<uint32_t>(piece));
    if (written == SSH_ERROR) {
      // Reports 0 bytes even if earlier pieces were handed to libssh.
      asio::post(io_, [handler = std::move(writeHandler_)] { handler(asio::error::broken_pipe, 0); });
      writeHandler_ = nullptr;
      return;
    }
    if (written == 0) break;
    outgoingDone_ += static_cast<size_t>(written);
  }
  // outgoingDone_ keeps the place for the next turn. Once all is handed over, later turns skip the
  // loop and only test whether the socket has taken it.
  if (outgoingDone_ < outgoing_.size()) return;
  // Done once the socket has it all: a caller who does not read fills the
  // connection's capped queue, not libssh's.
  if (sshOutputWaiting(session)) return;
  size_t count = outgoing_.size();
  outgoing_.clear();
  asio::post(io_, [handler = std::move(writeHandler_), count] { handler(error_code(), count); });
  writeHandler_ = nullptr;
}
