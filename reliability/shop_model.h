// A small model of what a visit does to a player record: gold, strength
// and weapon, with the shop's rules for buying and selling. The model
// works on the record's 236 bytes, writing only the fields the shop
// writes, so that a whole record (or a whole file) can be predicted byte
// for byte and compared.
//
// The model test, the fault test and the load test all steer callers by
// it: what it predicts decides which question the shop is asking, and so
// what the caller types next.
#pragma once

#include <cstdint>
#include <string>

namespace shopmodel {

constexpr int RECORD_SIZE = 236;

enum class Outcome {
  Bought,           // message 18: gold paid, weapon and strength taken
  NoGold,           // message 20
  TooStrong,        // the shop's refusal: the strength would pass 32,767
  CarryingAlready,  // message 19: a valid number while carrying a weapon
  NotAChoice,       // the line names no shop row: back at the menu
  BuyDeclined,      // message 17
  Sold,             // message 12: gold received, weapon and strength given
  NothingToSell,    // message 8: fists
  UnknownWeapon,    // the shop's refusal: a weapon number past 15
  TooMuchGold,      // the shop's refusal: the payment would pass 2^31 - 1
  TooWeak,          // the shop's refusal: the strength cannot spare it
  SellDeclined,     // message 11
};

// What the caller sees for an outcome: a marker of the test message file,
// or a piece of the shop's own text.
const char* markerOf(Outcome outcome);

struct Ledger {
  int64_t paid = 0;      // gold paid to the shop
  int64_t received = 0;  // gold paid by the shop
};

// Whether `line`, typed after "b", names a shop row: exactly "1" to "15",
// blanks around it allowed.
int rowOfLine(const std::string& line);

// The purchase of what `line` names, answered with `yes`; changes the
// record as the shop does and books the gold.
Outcome buy(std::string& record, const std::string& line, bool yes, Ledger& ledger);
// Whether "b" and the line lead to the purchase question.
bool buyAsks(const std::string& record, const std::string& line);

// The sale of the weapon carried, answered with `yes`.
Outcome sell(std::string& record, bool yes, Ledger& ledger);
// Whether "s" leads to the sale question.
bool sellAsks(const std::string& record);

int32_t goldOf(const std::string& record);
uint16_t strengthOf(const std::string& record);
uint16_t weaponOf(const std::string& record);
std::string weaponNameOf(const std::string& record);  // as many characters as its length byte, at most 26
std::string nameOf(const std::string& record);        // at most 20 characters

// A record with these fields over `noise` (236 bytes): the name as
// counted text, the weapon name with a zero byte after it.
std::string makeRecord(std::string noise, const std::string& name, uint16_t weapon,
                       const std::string& weaponName, int32_t gold, uint16_t strength);

}  // namespace shopmodel
