#include "bbs/telnet/telnet_link.h"

#include <libtelnet.h>

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char NUL = '\0';

// What the server agrees to when the client asks.
const telnet_telopt_t serverOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetLink::TelnetLink(WireSink wire) : wire_(std::move(wire)) {
  telnet_ = telnet_init(serverOptions, &TelnetLink::onEvent, 0, this);
  if (telnet_ == nullptr) failed_ = true;
}

TelnetLink::~TelnetLink() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetLink::start() {
  if (telnet_ == nullptr) return;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
}

std::string TelnetLink::received(const char* bytes, size_t count) {
  characters_.clear();
  if (telnet_ == nullptr || failed_) return {};
  size_t plain = scanCommands(bytes, count);
  if (plain > 0) telnet_recv(telnet_, bytes, plain);
  if (plain < count) {
    failed_ = true;
    failure_ = "compression (COMPRESS2) begun without being agreed; refused";
  }
  if (failed_) characters_.clear();
  return std::move(characters_);
}

size_t TelnetLink::scanCommands(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    switch (scan_) {
      case Scan::Data:
        if (byte == TELNET_IAC) scan_ = Scan::Command;
        break;
      case Scan::Command:
        if (byte == TELNET_SB) {
          scan_ = Scan::SubOption;
        } else if (byte >= TELNET_WILL && byte <= TELNET_DONT) {
          verb_ = byte;
          scan_ = Scan::Option;
        } else {
          scan_ = Scan::Data;  // IAC IAC (a data byte) or a command of one byte
        }
        break;
      case Scan::Option:
        answered(verb_, byte);
        scan_ = Scan::Data;
        break;
      case Scan::SubOption:
        if (byte == TELNET_TELOPT_COMPRESS2) {
          // The marker began at the IAC two bytes back, maybe in an earlier
          // read: libtelnet holds that IAC SB, and never sees the option.
          return i >= 2 ? i - 2 : 0;
        }
        scan_ = byte == TELNET_IAC ? Scan::SubCommand : Scan::Sub;
        break;
      case Scan::Sub:
        if (byte == TELNET_IAC) scan_ = Scan::SubCommand;
        break;
      case Scan::SubCommand:
        scan_ = byte == TELNET_SE ? Scan::Data : Scan::Sub;
        break;
    }
  }
  return count;
}

NegotiatedSending TelnetLink::negotiatedSending() const {
  if (lineMode_ || echo_ == Answer::Refused || goAhead_ == Answer::Refused) {
    return NegotiatedSending::Lines;
  }
  if (echo_ == Answer::Agreed && goAhead_ == Answer::Agreed) return NegotiatedSending::Characters;
  return NegotiatedSending::Unanswered;
}

std::string TelnetLink::negotiation() const {
  auto answer = [](Answer given, const char* option) {
    if (given == Answer::None) return std::string("no answer to ") + option;
    return std::string(given == Answer::Agreed ? "DO " : "DONT ") + option;
  };
  std::string words = answer(echo_, "ECHO") + ", " + answer(goAhead_, "SGA");
  if (lineMode_) words += ", WILL LINEMODE";
  return words;
}

void TelnetLink::secretTyping(bool secret) {
  if (telnet_ == nullptr || failed_) return;
  if (secret && echo_ == Answer::Refused && !echoOfferedForSecret_) {
    echoOfferedForSecret_ = true;
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  } else if (!secret && echoOfferedForSecret_) {
    echoOfferedForSecret_ = false;
    telnet_negotiate(telnet_, TELNET_WONT, TELNET_TELOPT_ECHO);
    echo_ = Answer::Refused;  // whatever it answers: the server echoes no more
  }
}

// libtelnet tells of no refusal of an offer it made, nor of an offer it
// refuses itself: the answers are read here, in the order they came.
void TelnetLink::answered(unsigned char verb, unsigned char option) {
  if (verb == TELNET_WILL && option == TELNET_TELOPT_LINEMODE) {
    lineMode_ = true;
    return;
  }
  if (verb != TELNET_DO && verb != TELNET_DONT) return;
  Answer answer = verb == TELNET_DO ? Answer::Agreed : Answer::Refused;
  if (option == TELNET_TELOPT_ECHO) {
    echo_ = answer;
  } else if (option == TELNET_TELOPT_SGA) {
    goAhead_ = answer;
  } else {
    return;
  }
  // Back to a character at a time (telnet's "mode character").
  if (echo_ == Answer::Agreed && goAhead_ == Answer::Agreed) lineMode_ = false;
}

// The text in runs between the bytes whose line ends telnet changes (LF,
// CR), each run appended at once.
void TelnetLink::terminalBytes(std::string_view text, std::string& out) {
  if (telnet_ == nullptr || failed_) return;  // nothing more goes out
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end) {
    const char* run = at;
    while (run < end && *run != LF && *run != CR) ++run;
    if (run > at) {
      // Outside binary mode a carriage return on its own is CR NUL.
      if (sentCarriageReturn_ && !binaryToCaller_) out += NUL;
      out.append(at, static_cast<size_t>(run - at));
      sentCarriageReturn_ = false;
      at = run;
      continue;
    }
    const char c = *at++;
    if (c == LF) {
      if (!sentCarriageReturn_) out += CR;
    } else if (sentCarriageReturn_ && !binaryToCaller_) {
      out += NUL;  // a CR after a lone CR
    }
    out += c;
    sentCarriageReturn_ = c == CR;
  }
}

// IAC doubled on runs, and one write for the whole text: uncopied when it
// holds no IAC. The link doubles IAC itself, as libtelnet's telnet_send
// would: the server never starts compression, the one thing telnet_send
// does beyond that.
void TelnetLink::transmit(std::string_view terminal) {
  if (telnet_ == nullptr || failed_ || terminal.empty()) return;
  const char iac = static_cast<char>(TELNET_IAC);
  size_t found = terminal.find(iac);
  if (found == std::string_view::npos) {
    wire_(terminal);
    return;
  }
  out_.clear();
  while (found != std::string_view::npos) {
    out_.append(terminal.data(), found + 1);
    out_ += iac;  // a data byte 255
    terminal.remove_prefix(found + 1);
    found = terminal.find(iac);
  }
  out_.append(terminal);
  wire_(out_);
}

void TelnetLink::takeData(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char c = bytes[i];
    bool folded = afterCarriageReturn_ && (c == LF || c == NUL);
    afterCarriageReturn_ = false;
    if (folded) continue;
    if (c == LF) c = CR;  // a raw client's line end
    else if (c == CR) afterCarriageReturn_ = true;
    characters_ += c;
  }
}

void TelnetLink::onEvent(telnet_t* telnet, telnet_event_t* event, void* self) {
  auto* link = static_cast<TelnetLink*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      link->takeData(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      link->wire_(std::string_view(event->data.buffer, event->data.size));
      break;
    case TELNET_EV_DO:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) link->binaryToCaller_ = true;
      break;
    case TELNET_EV_DONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) link->binaryToCaller_ = false;
      break;
    case TELNET_EV_WILL:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) link->binaryFromCaller_ = true;
      // Asked once: a client that says WILL again and again gets no more
      // questions to answer.
      if (event->neg.telopt == TELNET_TELOPT_TTYPE && !link->terminalTypeAsked_) {
        link->terminalTypeAsked_ = true;
        telnet_ttype_send(telnet);
      }
      break;
    case TELNET_EV_TTYPE:
      if (event->ttype.cmd == TELNET_TTYPE_IS && link->terminalType_.empty() &&
          event->ttype.name != nullptr) {
        std::string_view name(event->ttype.name);
        link->terminalType_ = std::string(name.substr(0, TERMINAL_TYPE_LIMIT));
      }
      break;
    case TELNET_EV_WONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) link->binaryFromCaller_ = false;
      break;
    case TELNET_EV_ERROR:
      link->failed_ = true;
      break;
    default:
      break;
  }
}
