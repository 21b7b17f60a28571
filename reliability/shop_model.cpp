/*
 * Predicts what buying and selling do to a player record held as raw bytes. The read and write
 * helpers at the top turn fixed offsets into numbers and counted text, and the rules above them
 * use nothing else to touch the record. A purchase is priced from shopCatalogue and a sale from
 * baseCatalogue, both shared with the shop. Callers ask buyAsks or sellAsks first, while the
 * record is still unchanged, then buy or sell, which either changes the record and books the gold
 * or returns a refusal with both untouched.
 */
#include "reliability/shop_model.h"

#include <cstring>

#include "shop/catalogue.h"

namespace shopmodel {

namespace {

constexpr int NAME = 0;
constexpr int WEAPON_NUMBER = 80;
constexpr int WEAPON_NAME = 82;
// 82 + 1 + 26 = 109, so a full name ends right before the gold.
constexpr int WEAPON_NAME_ROOM = 26;  // characters between the length byte and gold
constexpr int GOLD = 109;
constexpr int STRENGTH = 119;
constexpr int32_t STRENGTH_LIMIT = 32767;

// Low byte first: FF 7F reads as 32,767. The casts to uint8_t keep a byte of 0x80 or more from
// being sign-extended.
uint16_t get16(const std::string& record, int offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(record[offset]) |
                               static_cast<uint8_t>(record[offset + 1]) << 8);
}

void put16(std::string& record, int offset, uint16_t value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& record, int offset, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// Bytes after the zero keep their old content, as the comparison is byte for byte: "Cigar" writes
// 82 to 88 and leaves 89 to 108. At 26 characters there is no zero, since it would fall on the
// first gold byte.
void putWeaponName(std::string& record, const char* name, int length) {
  if (length > WEAPON_NAME_ROOM) length = WEAPON_NAME_ROOM;
  record[WEAPON_NAME] = static_cast<char>(length);
  std::memcpy(&record[WEAPON_NAME + 1], name, static_cast<size_t>(length));
  if (length < WEAPON_NAME_ROOM) record[WEAPON_NAME + 1 + length] = '\0';
}

std::string trimmed(const std::string& line) {
  size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = line.find_last_not_of(" \t");
  return line.substr(first, last - first + 1);
}

}  // namespace

const char* markerOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Bought: return "<18>";
    case Outcome::NoGold: return "<20>";
    case Outcome::TooStrong: return "too strong already";
    case Outcome::CarryingAlready: return "<19>";
    // Only the start of the marker, because the player's name follows it.
    case Outcome::NotAChoice: return "<5:";
    case Outcome::BuyDeclined: return "<17>";
    case Outcome::Sold: return "<12>";
    case Outcome::NothingToSell: return "<8>";
    case Outcome::UnknownWeapon: return "I do not know the weapon";
    case Outcome::TooMuchGold: return "more gold than I can add";
    case Outcome::TooWeak: return "your strength cannot spare";
    case Outcome::SellDeclined: return "<11>";
  }
  return "";
}

// Signed, so a record can hold a debt, which is below every price.
int32_t goldOf(const std::string& record) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(record[GOLD + i]);
  return static_cast<int32_t>(value);
}

uint16_t strengthOf(const std::string& record) { return get16(record, STRENGTH); }
uint16_t weaponOf(const std::string& record) { return get16(record, WEAPON_NUMBER); }

std::string weaponNameOf(const std::string& record) {
  int length = static_cast<uint8_t>(record[WEAPON_NAME]);
  // The length byte may hold up to 255; unclamped, the name would run on into the gold.
  if (length > WEAPON_NAME_ROOM) length = WEAPON_NAME_ROOM;
  return record.substr(WEAPON_NAME + 1, static_cast<size_t>(length));
}

std::string nameOf(const std::string& record) {
  int length = static_cast<uint8_t>(record[NAME]);
  if (length > 20) length = 20;
  return record.substr(NAME + 1, static_cast<size_t>(length));
}

int rowOfLine(const std::string& line) {
  std::string word = trimmed(line);
  if (word.find_first_of(" \t") != std::string::npos) return 0;  // two words
  // Comparing with the written number refuses "01" and "+1", which a numeric parse would take as
  // 1.
  for (int row = 1; row < WEAPON_ROWS; ++row) {
    if (word == std::to_string(row)) return row;
  }
  return 0;
}

// Gold and strength play no part: the shop asks first and checks them after a yes.
bool buyAsks(const std::string& record, const std::string& line) {
  return rowOfLine(line) != 0 && weaponOf(record) == 0;
}

// The order of the checks decides which refusal is told: a player short of gold and too strong
// gets NoGold. Row 6 with 101,000 gold and strength 100 leaves 0 gold, strength 165 and weapon
// number 6.
Outcome buy(std::string& record, const std::string& line, bool yes, Ledger& ledger) {
  const int row = rowOfLine(line);
  if (row == 0) return Outcome::NotAChoice;
  if (weaponOf(record) != 0) return Outcome::CarryingAlready;
  if (!yes) return Outcome::BuyDeclined;
  const WeaponEntry& entry = shopCatalogue[row];
  const int32_t gold = goldOf(record);
  if (gold < entry.price) return Outcome::NoGold;
  // Added in 32 bits, as 65,535 plus 1,850 would wrap round in 16 and look small.
  const int32_t strength = static_cast<int32_t>(strengthOf(record)) + entry.strength;
  if (strength > STRENGTH_LIMIT) return Outcome::TooStrong;
  put32(record, GOLD, gold - entry.price);
  put16(record, STRENGTH, static_cast<uint16_t>(strength));
  putWeaponName(record, entry.name, entry.nameLength & 0xFF);
  put16(record, WEAPON_NUMBER, static_cast<uint16_t>(row));
  ledger.paid += entry.price;
  return Outcome::Bought;
}

// Sold here means that nothing stands against the sale. The row number must be checked before it
// indexes the catalogue.
static Outcome sellRefusal(const std::string& record) {
  const uint16_t weapon = weaponOf(record);
  if (weapon == 0) return Outcome::NothingToSell;
  if (weapon >= WEAPON_ROWS) return Outcome::UnknownWeapon;
  const int32_t half = baseCatalogue[weapon].price / 2;
  // Written as a subtraction because the sum itself could overflow. Row 15 pays 200,000,000, so
  // 1,947,483,647 gold is the most that can still sell it.
  if (goldOf(record) > INT32_MAX - half) return Outcome::TooMuchGold;
  const int32_t strength = strengthOf(record);
  if (strength > STRENGTH_LIMIT || strength - baseCatalogue[weapon].strength < 0) {
    return Outcome::TooWeak;
  }
  return Outcome::Sold;
}

bool sellAsks(const std::string& record) { return sellRefusal(record) == Outcome::Sold; }

// Refusals come before the answer, unlike in buy(). Selling weapon 6 pays 50,000 and takes 60
// strength, against the 101,000 and 65 of its purchase.
Outcome sell(std::string& record, bool yes, Ledger& ledger) {
  Outcome refusal = sellRefusal(record);
  if (refusal != Outcome::Sold) return refusal;
  if (!yes) return Outcome::SellDeclined;
  const uint16_t weapon = weaponOf(record);
  const WeaponEntry& sold = baseCatalogue[weapon];
  const int32_t half = sold.price / 2;
  put32(record, GOLD, goldOf(record) + half);
  put16(record, STRENGTH, static_cast<uint16_t>(strengthOf(record) - sold.strength));
  putWeaponName(record, baseCatalogue[0].name, baseCatalogue[0].nameLength & 0xFF);
  put16(record, WEAPON_NUMBER, 0);
  ledger.received += half;
  return Outcome::Sold;
}

// The name is not cut here, so it should have at most 20 characters for nameOf to give it back
// whole.
std::string makeRecord(std::string noise, const std::string& name, uint16_t weapon,
                       const std::string& weaponName, int32_t gold, uint16_t strength) {
  noise.resize(RECORD_SIZE, '\0');
  noise[NAME] = static_cast<char>(name.size());
  std::memcpy(&noise[NAME + 1], name.data(), name.size());
  put16(noise, WEAPON_NUMBER, weapon);
  putWeaponName(noise, weaponName.data(), static_cast<int>(weaponName.size()));
  put32(noise, GOLD, gold);
  put16(noise, STRENGTH, strength);
  return noise;
}

}  // namespace shopmodel
