/*
 * Plays a caller's side of a session and holds the BBS's answers against the shop model. Each
 * purchase or sale is put to the model first, which says whether a question comes; its verdict on
 * the answer picks the text to wait for and changes the expected record in the same call. Since
 * expect() discards the text up to its match, the waits must stand in the order in which the BBS
 * prints. The first one that fails ends the conversation with false.
 */
#include "reliability/loopback_visit.h"

#include <cstdio>

#include "reliability/shop_model.h"
#include "text/amount.h"

namespace loopback {

namespace {

// One purchase, as the model decides what the shop asks.
bool buyOnce(Caller& caller, std::string& record, Dice& dice, VisitCount& count) {
  // Mostly what the player can pay for, sometimes not.
  std::vector<int> rows;
  // Entry 0 only fills the place, so that the index is the shop's row number. The table steers the
  // choice of a row; the outcome is the model's to decide. With 3200 gold, rows 1 to 3 can be
  // paid.
  static const int32_t prices[] = {0, 250, 1100, 3200, 10500, 31000, 101000, 160000, 210000,
                                   420000, 1200000, 4200000, 14000000, 44000000, 140000000,
                                   440000000};
  for (int row = 1; row <= 15; ++row) {
    if (prices[row] <= shopmodel::goldOf(record)) rows.push_back(row);
  }
  // With nothing affordable, or in 15 of 100 cases, any row from 1 to 15 is taken, so refusals are
  // played too. The empty list is tested first because below(0) would divide by zero.
  int row = rows.empty() || dice.chance(15) ? 1 + dice.below(15)
                                            : rows[static_cast<size_t>(dice.below(static_cast<int>(rows.size())))];
  const std::string line = std::to_string(row);
  if (!caller.send("b") || !caller.expect("Which number, amigo? ") || !caller.send(line + "\r\n")) {
    return false;
  }
  // Filled by the model and then dropped: the load compares records, not sums of gold.
  shopmodel::Ledger ledger;
  if (!shopmodel::buyAsks(record, line)) {
    shopmodel::buy(record, line, true, ledger);
    return caller.expect("You carry a weapon already") && expectMenu(caller);
  }
  const bool yes = dice.chance(80);
  if (!caller.expect("(y/N) ") || !caller.send(yes ? "y" : "n")) return false;
  // This call both gives the verdict and updates `record`, so it must be made exactly once for
  // each answer sent.
  switch (shopmodel::buy(record, line, yes, ledger)) {
    case shopmodel::Outcome::Bought:
      ++count.purchases;
      return caller.expect("Excelente!") && expectMenu(caller);
    case shopmodel::Outcome::NoGold: return caller.expect("Ramon is no charity!");
    case shopmodel::Outcome::TooStrong: return caller.expect("too strong already") && expectMenu(caller);
    default: return caller.expect("Ramon keeps it") && expectMenu(caller);
  }
}

bool sellOnce(Caller& caller, std::string& record, Dice& dice, VisitCount& count) {
  if (!caller.send("s")) return false;
  shopmodel::Ledger ledger;
  if (!shopmodel::sellAsks(record)) {
    // No question was asked, so the `yes` handed over stands for no key sent; only the reason for
    // the refusal matters.
    shopmodel::Outcome refusal = shopmodel::sell(record, true, ledger);
    const char* told = refusal == shopmodel::Outcome::NothingToSell ? "Those are your fists"
                                                                     : shopmodel::markerOf(refusal);
    return caller.expect(told) && expectMenu(caller);
  }
  const bool yes = dice.chance(80);
  if (!caller.expect("(y/N) ") || !caller.send(yes ? "y" : "n")) return false;
  if (shopmodel::sell(record, yes, ledger) == shopmodel::Outcome::Sold) {
    ++count.sales;
    return caller.expect("The gold is yours") && expectMenu(caller);
  }
  return caller.expect("Keep it then") && expectMenu(caller);
}

}  // namespace

std::string grouped(int32_t value) {
  char text[AMOUNT_TEXT_SIZE];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return groupThousands(text);
}

bool answerLogin(Caller& caller, const Player& player) {
  return caller.send(player.name + "\r\n") && caller.expect("Password: ") &&
         caller.send(player.password + "\r\n") && caller.expect("Hello, " + player.name + "!") &&
         caller.expect("Your choice: ");
}

bool logIn(Caller& caller, const Player& player) {
  return caller.expect("Your name: ") && answerLogin(caller, player);
}

// MENU_END is just a question mark, a blank and a colour code, which other text might hold as
// well. Waiting for the menu's own words first ties it to the right place.
bool expectMenu(Caller& caller) {
  return caller.expect("What will it be, ") && caller.expect(MENU_END);
}


bool visitShop(Caller& caller, std::string& record, Dice& dice, VisitCount& count,
               std::vector<double>* keystrokeMs) {
  // Measures from before the key is sent until the shop's first words are found: one figure for
  // each visit, and none when the answer fails to come.
  Clock::time_point typed = Clock::now();
  if (!caller.send("v") || !caller.expect("You walk over")) return false;
  if (keystrokeMs != nullptr) {
    keystrokeMs->push_back(std::chrono::duration<double, std::milli>(Clock::now() - typed).count());
  }
  if (!expectMenu(caller)) return false;
  for (int action = 1 + dice.below(3); action > 0; --action) {
    // Empty hands mostly buy and a carried weapon is mostly sold, yet each side sometimes tries
    // what the shop has to refuse.
    bool buying = shopmodel::weaponOf(record) == 0 ? dice.chance(85) : dice.chance(25);
    if (!(buying ? buyOnce(caller, record, dice, count) : sellOnce(caller, record, dice, count))) {
      return false;
    }
  }
  // The line ends are part of what is awaited, so a longer number cannot pass for a shorter one:
  // 250 gold does not match a line showing 2500.
  return caller.send("q") && caller.expect("Back from the Cuban Gunmonger.") &&
         caller.expect("Gold:     " + grouped(shopmodel::goldOf(record)) + "\r\n") &&
         caller.expect("Weapon:   " + shopmodel::weaponNameOf(record) + "\r\n") &&
         caller.expect("Strength: " + std::to_string(shopmodel::strengthOf(record)) + "\r\n") &&
         caller.expect("Your choice: ");
}

bool sayGoodbye(Caller& caller) {
  return caller.send("q") && caller.expect("Goodbye!") && caller.closedByServer();
}

}  // namespace loopback
