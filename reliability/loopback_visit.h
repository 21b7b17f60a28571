// A caller's conversation with the BBS in a load or abuse run: the login,
// a visit of the shop steered by the shop model (reliability/shop_model.h),
// the goodbye; each step false, with the caller's lastError(), when the BBS
// did not answer as the model says it must.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "reliability/loopback_bbs.h"
#include "reliability/loopback_caller.h"

namespace loopback {

const std::string MENU_END = "? \x1b[1;37m";  // the end of the shop's main menu

// An amount as the BBS shows it, with thousands separators.
std::string grouped(int32_t value);

// From the name prompt, already seen, to the game's menu.
bool answerLogin(Caller& caller, const Player& player);
bool logIn(Caller& caller, const Player& player);
bool expectMenu(Caller& caller);

struct VisitCount {
  long purchases = 0;
  long sales = 0;
};

// From the game's menu into the shop, a few purchases and sales, and back;
// the game's menu then shows the record as the model has it.
bool visitShop(Caller& caller, std::string& record, Dice& dice, VisitCount& count,
               std::vector<double>* keystrokeMs = nullptr);
bool sayGoodbye(Caller& caller);

// What went wrong, from every caller's thread; the first 20 lines.
class Errors {
 public:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (lines_.size() < 20) lines_.push_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace loopback
