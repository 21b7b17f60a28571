// The character set of one caller: how it was found, and the conversion.
//
// The sysop sets one for every caller, or lets it be found per caller
// (auto): the probe asks the terminal (bbs/terminal/charset_probe.h); a terminal
// that does not answer in time is known by its type's name
// (bbs/terminal/terminal_types.h); else the fallback. A listener may force one for
// its callers (the browser's terminal is UTF-8): no probe then, and the
// caller cannot switch. Every other caller may switch to the other set.
//
// Ownership: one per connection, owned by it. It does no input or output
// of its own: the server sends the question, keeps the timer, feeds the
// caller's characters in and asks for the decision at the deadline.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bbs/terminal/charset.h"
#include "bbs/terminal/charset_probe.h"

// The sysop's setting.
struct CharsetPolicy {
  std::optional<Charset> forAll;         // nullopt: auto, found per caller
  Charset fallback = Charset::Cp437;     // what auto takes when it learns nothing
  std::chrono::milliseconds probeTime = CHARSET_PROBE_TIME;
};

// How the caller's set was found: the log says it.
enum class CharsetReason { Probe, TerminalType, Fallback, Forced, Switched };
std::string_view charsetReasonName(CharsetReason reason);

// The greeting's line on the set in use, in code page 437 like every text
// for the caller: it shows four blocks to judge by and, when the caller may
// switch, how.
std::string charsetGreetingLine(Charset charset, bool switchable);

class CallerCharset {
 public:
  using Clock = std::chrono::steady_clock;
  using Each = std::function<void(const TypedCharacter&)>;

  CallerCharset() = default;

  // At the call's start: the question to send as it is, or "" when the set
  // is known at once (decided() is true then).
  std::string_view begin(const CharsetPolicy& policy, std::optional<Charset> forcedByListener,
                         Clock::time_point now);
  bool decided() const { return decided_; }
  // While the probe waits: when it stops waiting.
  Clock::time_point deadline() const;
  // The probe has all its answers: decide() may be called now.
  bool answered() const { return probe_ && probe_->answered(); }

  // The caller's characters. Before the decision they are kept (answers
  // taken out); after it, each is converted and given to `each` in order.
  void take(std::string_view characters, const Each& each);
  // Decides: by the probe's answers, else the terminal type, else the
  // fallback. Returns the characters typed meanwhile, for take().
  std::string decide(std::string_view terminalType);

  Charset charset() const { return converter_.charset(); }
  CharsetReason reason() const { return reason_; }
  // Whether the caller may switch to the other set.
  bool switchable() const { return switchable_; }
  void switchOver();

  std::string toCaller(std::string_view cp437) const { return converter_.toCaller(cp437); }
  void appendToCaller(std::string_view cp437, std::string& out) const {
    converter_.appendToCaller(cp437, out);
  }
  bool convertsOutput() const { return converter_.converts(); }

 private:
  CharsetConverter converter_{Charset::Cp437};
  CharsetReason reason_ = CharsetReason::Forced;
  Charset fallback_ = Charset::Cp437;
  bool decided_ = true;
  bool switchable_ = true;
  // Kept after the decision while answers may still come: a late answer
  // never reaches the name prompt.
  std::unique_ptr<CharsetProbe> probe_;
  std::string typedMeanwhile_;
};
