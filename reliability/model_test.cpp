// Random visits, seeded and so reproducible, on four channels at once over
// a player file of many records, checked against the shop model: after
// every action the visitor's working copy is what the model says and the
// caller saw the outcome's text; after every visit the whole file is the
// model's file byte for byte (the visited record changed only in gold,
// strength and weapon, every other record as it was); at the end the gold
// in the file is what it was, less what was paid, plus what was received.
//
// GUNMO_MODEL_VISITS and GUNMO_MODEL_SEED set the run; scripts/reliability
// runs it long. The figures line is what the script reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame/channel_state.h"
#include "fuzz/fuzz_bench.h"
#include "reliability/shop_model.h"

using namespace fuzzbench;
using shopmodel::Outcome;

namespace {

// There must be more records than channels: each visit holds a record of its own, and startVisit()
// picks from those left over.
constexpr int RECORDS = 64;
constexpr int CHANNELS = 4;
constexpr int RECORD = shopmodel::RECORD_SIZE;

// Unset and empty both give the fallback. Text that does not begin with a number reads as 0.
long fromEnvironment(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtol(text, nullptr, 10);
}

// The engine's output is fixed by the C++ standard and the remainder is taken by hand, so a seed
// does not depend on how a library implements its distributions. below() needs n above zero.
class Dice {
 public:
  explicit Dice(uint32_t seed) : engine_(seed) {}
  int below(int n) { return static_cast<int>(engine_() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  // Both ends are included: for 1 to 15 the span is 15, and a draw of 29 leaves 14 and gives 15.
  // The 64-bit arithmetic lets the span from INT32_MIN to -1 be computed without overflow.
  int32_t between(int64_t low, int64_t high) {
    return static_cast<int32_t>(low + static_cast<int64_t>(engine_() % static_cast<uint64_t>(high - low + 1)));
  }
  // The list must not be empty. The result refers into the list, so when that is a temporary it
  // has to be used or copied within the same expression.
  template <typename T>
  const T& pick(const std::vector<T>& from) { return from[static_cast<size_t>(below(static_cast<int>(from.size())))]; }

 private:
  std::mt19937 engine_;
};

std::string randomRecord(Dice& dice, int number) {
  // Random bytes are the ground of the record, so a stray write to a byte outside the known fields
  // is unlikely to go unseen.
  std::string noise(RECORD, '\0');
  for (char& byte : noise) byte = static_cast<char>(dice.below(256));
  uint16_t weapon = 0;
  std::string weaponName = "Fists!";
  // 55 of 100 records have no weapon, 40 one of the rows 1 to 15, and 5 a number beyond the list.
  int kind = dice.below(100);
  if (kind >= 55 && kind < 95) weapon = static_cast<uint16_t>(dice.between(1, 15));
  if (kind >= 95) weapon = static_cast<uint16_t>(dice.between(16, 999));
  if (weapon != 0) {
    weaponName.clear();
    int length = dice.below(27);
    for (int i = 0; i < length; ++i) weaponName += static_cast<char>(dice.between(33, 126));
  }
  int32_t gold = 0;
  // Of ten records four are modest, three range up to 500 million, one lies near the 32-bit
  // maximum where a sale could overflow, one is in debt, and one holds exactly a price, the edge
  // between enough and too little.
  int goldKind = dice.below(10);
  if (goldKind < 4) gold = dice.between(0, 5000);
  else if (goldKind < 7) gold = dice.between(0, 500000000);
  else if (goldKind < 8) gold = INT32_MAX - dice.between(0, dice.chance(50) ? 2000 : 300000000);
  else if (goldKind < 9) gold = dice.between(INT32_MIN, -1);
  else gold = std::vector<int32_t>{250, 1100, 3200, 10500, 440000000}[static_cast<size_t>(dice.below(5))];
  uint16_t strength = 0;
  // Two in ten lie just below 32768 and one in ten at or above it, where the same 16 bits would be
  // negative if read as signed. The others are ordinary or nearly zero.
  int strengthKind = dice.below(10);
  if (strengthKind < 5) strength = static_cast<uint16_t>(dice.between(0, 3000));
  else if (strengthKind < 7) strength = static_cast<uint16_t>(dice.between(32700, 32767));
  else if (strengthKind < 8) strength = static_cast<uint16_t>(dice.between(32768, 65535));
  else strength = static_cast<uint16_t>(dice.between(0, 10));
  return shopmodel::makeRecord(noise, 'P' + std::to_string(number), weapon, weaponName, gold,
                               strength);
}

// One caller's stay in the shop. The record here runs ahead of the expected file until endVisit()
// puts it back or drops it.
struct Visit {
  int channel = -1;
  int recordNo = -1;
  std::string record;  // the model's copy
  int actionsLeft = 0;
  shopmodel::Ledger ledger;  // booked when the copy is written back
};

struct Figures {
  long visits = 0;
  long actions = 0;
  long recordsChecked = 0;
  long bytesChanged = 0;
  long cutShort = 0;  // visits whose line dropped: nothing written back
  std::map<Outcome, long> outcomes;
  shopmodel::Ledger ledger;
};

// Drives the bench and the model side by side with the same choices. `expectedFile_` changes only
// when a visit ends properly, and `active_` holds the visits under way, whose steps are
// interleaved at random.
class ModelRun {
 public:
  ModelRun(uint32_t seed) : dice_(seed) {}

  void run(long visitCount) {
    for (int i = 0; i < RECORDS; ++i) expectedFile_ += randomRecord(dice_, i);
    bench_.disk.put(PLAYER_FILE, expectedFile_);
    bench_.start();
    ASSERT_NE(bench_.gunmoState(), 0);
    const int64_t goldBefore = totalGold(expectedFile_);

    long started = 0;
    // Goes on after the last visit has started until all of them have ended, since the sum of gold
    // below needs every ledger booked.
    while (started < visitCount || !active_.empty()) {
      bool canStart = started < visitCount && static_cast<int>(active_.size()) < CHANNELS;
      // With nobody in the shop a visit has to start; otherwise only 30 times in 100, so that
      // steps of the running visits fall between the starts.
      if (canStart && (active_.empty() || dice_.chance(30))) {
        startVisit();
        ++started;
      } else {
        auto it = active_.begin();
        std::advance(it, dice_.below(static_cast<int>(active_.size())));
        step(it->second);
        // step() leaves -1 behind once it has ended the visit; only then may the entry go, as
        // step() works on a reference to it.
        if (it->second.actionsLeft < 0) active_.erase(it);
      }
      // A failed ASSERT returns only from the function it stands in, so the loop must look for it
      // here. Changed bytes stop the run as well, or each later visit would report the same damage
      // again.
      if (::testing::Test::HasFatalFailure() || figures_.bytesChanged > 0) return;
    }
    const std::string file = *bench_.disk.get(PLAYER_FILE);
    EXPECT_EQ(totalGold(file), goldBefore - figures_.ledger.paid + figures_.ledger.received);
  }

  Figures figures_;

 private:
  static int64_t totalGold(const std::string& file) {
    // The sum is 64 bits wide: 64 records near the 32-bit maximum would overflow an int32_t.
    int64_t total = 0;
    for (int i = 0; i < RECORDS; ++i) total += shopmodel::goldOf(file.substr(static_cast<size_t>(i) * RECORD, RECORD));
    return total;
  }

  std::string copyOf(int channel) const {
    return std::string(reinterpret_cast<const char*>(players[channel].bytes), RECORD);
  }

  void startVisit() {
    // Takes the lowest free channel. run() starts a visit only with fewer than CHANNELS active, so
    // there is one.
    int channel = 0;
    while (active_.count(channel)) ++channel;
    std::vector<int> free;
    for (int r = 0; r < RECORDS; ++r) {
      // A record held by another visit is left out: two working copies of it would overwrite each
      // other when written back, and the model follows only one at a time.
      bool held = false;
      for (const auto& [c, visit] : active_) held = held || visit.recordNo == r;
      if (!held) free.push_back(r);
    }
    Visit visit;
    visit.channel = channel;
    visit.recordNo = dice_.pick(free);
    // Copied from the expected file and not from the disk, so a wrong byte on the disk cannot slip
    // into the model.
    visit.record = expectedFile_.substr(static_cast<size_t>(visit.recordNo) * RECORD, RECORD);
    // 0 to 8 actions, with one more step to leave. From 2, two steps act and the third ends the
    // visit.
    visit.actionsLeft = dice_.below(9);
    bench_.take(channel);
    bench_.handOff(channel, "QVURN\n" + std::to_string(visit.recordNo) + "\n");
    ASSERT_TRUE(bench_.inShop(channel));
    std::string said = bench_.take(channel);
    EXPECT_NE(said.find("<4>"), std::string::npos);
    EXPECT_NE(said.find("<5:" + shopmodel::nameOf(visit.record) + ">"), std::string::npos) << said;
    ASSERT_EQ(copyOf(channel), visit.record);
    ++figures_.visits;
    active_[channel] = visit;
  }

  // A key of the questions' own tables that is no answer.
  std::string filler() {
    switch (dice_.below(4)) {
      case 0: return "?";
      case 1: return "x";
      case 2: return "\xDB";
      // The return closes the typed line, so that the key after it is taken as an answer again.
      default: return std::string(dice_.chance(50) ? "/" : "-") + "any line\r";
    }
  }

  // Return counts as a no, as the capital N in the shop's (y/N) suggests.
  std::string answer(bool yes) {
    if (yes) return dice_.chance(50) ? "y" : "Y";
    return dice_.pick(std::vector<std::string>{"n", "N", "\r"});
  }

  std::string buyLine() {
    // 70 lines in 100 name a real row, mostly from 1 to 6, and some have blanks around the number.
    // The rest try the edges: 0 and 16 just outside the list, a leading zero, an empty line, two
    // numbers.
    if (dice_.chance(70)) {
      std::string row = std::to_string(dice_.between(1, dice_.chance(70) ? 6 : 15));
      return dice_.chance(20) ? " " + row + " " : row;
    }
    return dice_.pick(std::vector<std::string>{"0", "16", "01", "x", "", "3 3", "/", "one", "-4"});
  }

  void expectSaid(const Visit& visit, const std::string& text) {
    std::string said = bench_.take(visit.channel);
    EXPECT_NE(said.find(text), std::string::npos) << "wanted " << text << " in " << said;
  }

  void step(Visit& visit) {
    const int channel = visit.channel;
    // Compared before it is counted down, so a visit with 0 actions left ends here and shows -1 to
    // run().
    if (visit.actionsLeft-- == 0) {
      endVisit(visit);
      return;
    }
    ++figures_.actions;
    int kind = dice_.below(10);
    if (kind < 4) {
      std::string line = buyLine();
      // Asked before buy() below changes the record. The answer keys are added only when a
      // question will come; without one they would land in the menu as commands.
      bool asks = shopmodel::buyAsks(visit.record, line);
      std::string keys = "b" + line + "\r";
      bool yes = dice_.chance(75);
      if (asks) {
        for (int i = dice_.below(3); i > 0; --i) keys += filler();
        keys += answer(yes);
      }
      // The model moves first and the keys follow, so by the check at the end of the step both
      // must have arrived at the same record.
      Outcome outcome = shopmodel::buy(visit.record, line, yes, visit.ledger);
      ++figures_.outcomes[outcome];
      bench_.type(channel, keys);
      expectSaid(visit, shopmodel::markerOf(outcome));
    } else if (kind < 7) {
      bool asks = shopmodel::sellAsks(visit.record);
      std::string keys = "s";
      bool yes = dice_.chance(75);
      if (asks) {
        for (int i = dice_.below(3); i > 0; --i) keys += filler();
        keys += answer(yes);
      }
      Outcome outcome = shopmodel::sell(visit.record, yes, visit.ledger);
      ++figures_.outcomes[outcome];
      bench_.type(channel, keys);
      expectSaid(visit, shopmodel::markerOf(outcome));
    } else if (kind < 8) {
      bench_.type(channel, "?");
      expectSaid(visit, "<4>");
    } else if (kind < 9) {
      bench_.type(channel, dice_.pick(std::vector<std::string>{"x", "Z", "1", "\xDB", "y", "n"}));
      expectSaid(visit, "<6>");
    } else {
      // filler() serves only as a die here, and its text is not typed: one time in four the line
      // begins with a slash, otherwise with a dash.
      bench_.type(channel, filler() == "?" ? "/\r" : "-typed at the menu\r");
      expectSaid(visit, "<7>");
    }
    // No action may throw the caller out, whatever its outcome, and the working copy is compared
    // in all its bytes, not just in the fields an action may change.
    ASSERT_TRUE(bench_.inShop(channel));
    ASSERT_EQ(copyOf(channel), visit.record) << "after action " << figures_.actions;
  }

  void endVisit(Visit& visit) {
    const size_t offset = static_cast<size_t>(visit.recordNo) * RECORD;
    // One visit in ten ends this way. Its record and ledger are dropped with it, so the file must
    // still match what was expected before the visit.
    if (dice_.chance(10)) {
      // The line drops: nothing is written back.
      bench_.host->hangup(visit.channel);
      ++figures_.cutShort;
    } else {
      bench_.type(visit.channel, dice_.pick(std::vector<std::string>{"q", "Q", "r", "R", "\r"}));
      EXPECT_TRUE(bench_.backInGame(visit.channel));
      // Record and ledger are booked together. Doing only one of them would break the comparison
      // of the file or the sum of gold at the end.
      expectedFile_.replace(offset, RECORD, visit.record);
      figures_.ledger.paid += visit.ledger.paid;
      figures_.ledger.received += visit.ledger.received;
    }
    const std::string file = *bench_.disk.get(PLAYER_FILE);
    // Must hold before the loop below, which uses one index for both strings.
    ASSERT_EQ(file.size(), expectedFile_.size());
    for (size_t i = 0; i < file.size(); ++i) figures_.bytesChanged += file[i] != expectedFile_[i];
    // The whole file is compared after each visit, not only the visited record, so 300 visits
    // count as 19200 records.
    figures_.recordsChecked += RECORDS;
    EXPECT_EQ(file, expectedFile_) << "after visit " << figures_.visits << " to record "
                                   << visit.recordNo;
  }

  Dice dice_;
  Bench bench_{CHANNELS};
  std::string expectedFile_;
  std::map<int, Visit> active_;  // by channel
};

TEST(ShopModel, RandomVisitsChangeOnlyWhatTheModelSays) {
  const long visits = fromEnvironment("GUNMO_MODEL_VISITS", 300);
  const uint32_t seed = static_cast<uint32_t>(fromEnvironment("GUNMO_MODEL_SEED", 1988));
  ModelRun run(seed);
  run.run(visits);
  Figures& f = run.figures_;
  EXPECT_EQ(f.visits, visits);
  EXPECT_EQ(f.bytesChanged, 0);
  // The run reached every outcome, or it proved less than it says.
  for (int o = 0; o <= static_cast<int>(Outcome::SellDeclined); ++o) {
    // Counts on SellDeclined being the last outcome: one added behind it would go unchecked. An
    // outcome that never came up reads as 0 from the map and fails, which can also happen to a run
    // of very few visits.
    EXPECT_GT(f.outcomes[static_cast<Outcome>(o)], 0) << "never reached: outcome " << o << ", "
                                                      << shopmodel::markerOf(static_cast<Outcome>(o));
  }
  // The seed is printed with the figures, so a run can be repeated by setting GUNMO_MODEL_SEED and
  // the same number of visits.
  std::printf("model: seed %u, visits done: %ld (%ld cut short), actions: %ld, records checked: %ld, "
              "purchases: %ld, sales: %ld, gold paid: %lld, received: %lld, bytes found changed: %ld\n",
              seed, f.visits, f.cutShort, f.actions, f.recordsChecked, f.outcomes[Outcome::Bought],
              f.outcomes[Outcome::Sold], static_cast<long long>(f.ledger.paid),
              static_cast<long long>(f.ledger.received), f.bytesChanged);
}

}  // namespace
