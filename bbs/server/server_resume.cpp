// Calls held after a dropped connection (ByteStream::held), taken up again
// by a caller who came back: by the call's resume code, or by logging in
// again as its player.
#include "bbs/net/listen.h"
#include "bbs/server/server_impl.h"

bool Server::Impl::resumeCall(const ConnectionPtr& call, const asio::ip::tcp::endpoint& from,
                              std::string& refusal) {
  if (!call->open() || call->channel < 0) {
    counters.refuse(*call->kind, RefusedFor::ResumeCode);
    return false;
  }
  std::string address = addressText(from.address());
  const bool counted = call->count == AddressCount::Counted;
  // The call's place moves to the address it comes from now. It is given
  // up first, since the caller may come back from the same address with
  // the call the one more its limit allows.
  const std::string previous = callerAddress(*call);
  call->place.release();
  Screening screening = defence.screen(address, counted);
  if (screening.refusal != Refusal::None) {
    counters.refuse(*call->kind,
                    screening.refusal == Refusal::Banned ? RefusedFor::Banned : RefusedFor::PerAddress);
    refusal = screening.why;
    // Refused there, the held call still counts where it was: nothing ran
    // between, so its own address has room for it again.
    call->place = defence.screen(previous, counted).place;
    return false;
  }
  call->place = std::move(screening.place);
  call->address = address;
  call->port = from.port();
  call->peer = endpointText(from);
  if (!call->limitAs.empty()) call->limitAs = address;
  // What waited for the caller is in the screen the page is sent again.
  call->discardQueued();
  keyTyped(call->idle, std::chrono::steady_clock::now());
  log(channelText(call->channel) + ": resumed (" + std::string(call->kind->name) +
      ") from " + address + " port " + std::to_string(from.port()));
  return true;
}

bool Server::Impl::callHeld(int channel) {
  ConnectionPtr call = onChannel(channel);
  return call && call->stream && call->stream->held();
}

bool Server::Impl::goOnWithHeldCall(int channel, int heldChannel) {
  ConnectionPtr caller = onChannel(channel);
  ConnectionPtr held = onChannel(heldChannel);
  return caller && held && caller->goOnWith && callHeld(heldChannel) && caller->goOnWith(*held);
}
