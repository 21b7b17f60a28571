/*
 * Finds one caller's character set and converts what is typed once it is known. begin() either
 * settles a forced set or starts a probe; until decide() runs, take() stores the typing. decide()
 * picks the set and returns that typing, which the owner must pass to take() again to have it
 * converted. The probe may outlive the decision, to filter late answers.
 */
#include "bbs/terminal/caller_charset.h"

#include <optional>

#include "bbs/terminal/terminal_types.h"

std::string_view charsetReasonName(CharsetReason reason) {
  switch (reason) {
    case CharsetReason::Probe: return "probe";
    case CharsetReason::TerminalType: return "terminal type";
    case CharsetReason::Fallback: return "fallback";
    case CharsetReason::Forced: return "forced";
    case CharsetReason::Switched: return "switched";
  }
  return "forced";
}

std::string charsetGreetingLine(Charset charset, bool switchable) {
  std::string line = charset == Charset::Utf8 ? "Characters: UTF-8" : "Characters: code page 437";
  if (!switchable) return line + "\n";
  return line + " \xB0\xB1\xB2\xDB\nIf those are not four blocks, type * as your name for " +
         (charset == Charset::Utf8 ? "code page 437" : "UTF-8") + ".\n";
}

std::string_view CallerCharset::begin(const CharsetPolicy& policy,
                                      std::optional<Charset> forcedByListener,
                                      Clock::time_point now) {
  probe_.reset();
  typedMeanwhile_.clear();
  fallback_ = policy.fallback;
  switchable_ = !forcedByListener;
  // The listener's choice goes before the sysop's. Only the listener's takes away switching; a set
  // forced by the sysop can still be changed by the caller.
  std::optional<Charset> forced = forcedByListener ? forcedByListener : policy.forAll;
  if (forced) {
    converter_.setCharset(*forced);
    reason_ = CharsetReason::Forced;
    decided_ = true;
    return "";
  }
  probe_ = std::make_unique<CharsetProbe>(now, policy.probeTime);
  decided_ = false;
  return CharsetProbe::question();
}

CallerCharset::Clock::time_point CallerCharset::deadline() const {
  return probe_ ? probe_->deadline() : Clock::time_point{};
}

void CallerCharset::take(std::string_view characters, const Each& each) {
  std::string typed;
  if (probe_) {
    typed = probe_->take(characters);
    // After the decision an answer is only waited for within one packet:
    // an Escape key typed alone must not wait for the next one.
    if (decided_) typed += probe_->release();
    // Dropped only after release(), so that nothing the probe still holds is lost.
    if (decided_ && probe_->answered()) probe_.reset();
    // The view now points into typed, which lives until this call returns.
    characters = typed;
  }
  if (!decided_) {
    typedMeanwhile_ += characters;
    return;
  }
  converter_.fromCaller(characters, each);
}

std::string CallerCharset::decide(std::string_view terminalType) {
  if (decided_) return "";
  decided_ = true;
  std::optional<Charset> found = probe_ ? probe_->finding() : std::nullopt;
  std::optional<Charset> byType = charsetOfTerminalType(terminalType);
  if (found) {
    reason_ = CharsetReason::Probe;
  } else if (byType) {
    found = byType;
    reason_ = CharsetReason::TerminalType;
  } else {
    found = fallback_;
    reason_ = CharsetReason::Fallback;
  }
  converter_.setCharset(*found);
  std::string typed = std::move(typedMeanwhile_);
  typedMeanwhile_.clear();
  if (probe_) {
    // What the probe held back as a possible answer came after the stored typing, so it is
    // appended last. A probe still short of answers is kept for take().
    typed += probe_->release();
    if (probe_->answered()) probe_.reset();
  }
  return typed;
}

void CallerCharset::switchOver() {
  // Before the decision a switch would be overwritten by decide().
  if (!switchable_ || !decided_) return;
  converter_.setCharset(otherCharset(converter_.charset()));
  reason_ = CharsetReason::Switched;
}
