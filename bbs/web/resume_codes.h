// The codes with which a browser takes up its call again after its
// connection dropped. Each call has at most one code at a time; a code is
// spent by the first attempt that names it, whether that finds the call
// or not, so a code works once and for its own call only.
//
// Codes are 128 random bits as 32 hexadecimal digits. They are kept by a
// hash of the code, never the code itself, so neither a lookup's timing
// nor the server's memory tells a stored code.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>

using ResumeKey = std::array<unsigned char, 32>;

// 32 hexadecimal digits of fresh random bits.
std::string newResumeCode();
// The code's key in the table; codes not of the issued form have none.
bool resumeKeyOf(std::string_view code, ResumeKey& key);

template <class Call>
class ResumeCodes {
 public:
  // A new code for the call, replacing the one it had.
  std::string issue(const std::shared_ptr<Call>& call) {
    revoke(call.get());
    std::string code = newResumeCode();
    ResumeKey key{};
    resumeKeyOf(code, key);
    calls_[key] = Issued{call, call.get()};
    keys_[call.get()] = key;
    return code;
  }

  // The call of a code issued and not yet spent, or null. Spends the code.
  std::shared_ptr<Call> redeem(std::string_view code) {
    ResumeKey key{};
    if (!resumeKeyOf(code, key)) return nullptr;
    auto found = calls_.find(key);
    if (found == calls_.end()) return nullptr;
    std::shared_ptr<Call> call = found->second.call.lock();
    keys_.erase(found->second.raw);
    calls_.erase(found);
    return call;
  }

  // The call's code, if it has one, no longer works (the call ended).
  void revoke(const Call* call) {
    auto found = keys_.find(call);
    if (found == keys_.end()) return;
    calls_.erase(found->second);
    keys_.erase(found);
  }

  size_t size() const { return calls_.size(); }

 private:
  struct Issued {
    std::weak_ptr<Call> call;
    const Call* raw;  // its key in keys_, valid after the call is gone
  };
  std::map<ResumeKey, Issued> calls_;
  std::map<const Call*, ResumeKey> keys_;
};
