// The BBS side of the loopback benches: a BBS directory of callers made
// with gunmo-bbs init, a caller taken into the shop, a visit's steps, and
// the visit's floor run as a block of its own.
#pragma once

#include <string>
#include <string_view>

#include "bench/loopback.h"

// Where the server's texts end: what a caller waits for.
constexpr std::string_view NAME_PROMPT = "Your name: ";
constexpr std::string_view PASSWORD_PROMPT = "Password: ";
constexpr std::string_view GAME_PROMPT = "Your choice: ";
constexpr std::string_view SHOP_MENU_END = "\x1b[0;37m? \x1b[1;37m";  // message 5's end
constexpr std::string_view QUESTION_END = "(y/N) \x1b[1;37m";         // messages 10 and 16
// Every bench caller's password.
constexpr const char* BENCH_PASSWORD = "bench";

// A whole visit from the game's menu, a key (or line) and the end of its
// answer at a time: in, buy weapon 1, yes, sell, yes, out.
struct VisitStep {
  std::string_view keys;
  std::string_view answerEnd;
};
constexpr int VISIT_KEYS = 8;
constexpr VisitStep VISIT_STEPS[VISIT_KEYS] = {
    {"v", SHOP_MENU_END},
    {"b", "Which number, amigo? \x1b[1;37m"},
    {"1", "1"},  // the echo of the typed digit
    {"\r\n", QUESTION_END},
    {"y", SHOP_MENU_END},
    {"s", QUESTION_END},
    {"y", SHOP_MENU_END},
    {"q", GAME_PROMPT},
};

// A BBS directory from `program` init in `parent`, with `players` players
// ("Caller N"), BENCH_PASSWORD for the first `users` of them at
// libsodium's lowest cost (which the server's check takes from the hash,
// so that 256 logins are quick), and "Login N" users for the first
// `loginUsers` hashed at the cost new passwords get.
std::string makeBbsDirectory(const std::string& program, const std::string& parent,
                             const std::string& name, int players, int users, int loginUsers = 0);

// Logs caller i in and takes them into the shop, to its main menu.
void enterShop(LoopbackCaller& caller, int i);

// The floor of a visit (bench/visit_floor.c): `visits` of them, run now on
// `cpu` in `folder`, a BBS directory made like the server's.
struct FloorFigures {
  double wallSeconds = 0;  // a visit's, on average
  double cpuSeconds = 0;
  int calls = 0;
};
FloorFigures runFloor(const std::string& program, const std::string& folder, int visits, bool sync,
                      int cpu);
// `workers` floors at once on `cpu`, worker i on channel i and record i
// (the folder holds that many), `visits` each: a visit's figures, the
// mean over the workers. Their syncs of the one player file meet in the
// file system's journal, a group commit as the server's sync thread makes.
FloorFigures runFloorWorkers(const std::string& program, const std::string& folder, int workers,
                             int visits, bool sync, int cpu);
