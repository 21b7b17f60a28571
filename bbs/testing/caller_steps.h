// What a caller of our own does in the server's tests: the sample players
// it calls as, the password the tests give them, and its steps through the
// login and the shop, each waiting (with the client's bound) for the text
// that ends it.
#pragma once

#include <string>

#include "bbs/testing/telnet_test_client.h"

constexpr const char* kRico = "Rico Suave";      // record 0: 300 gold, fists
constexpr const char* kTony = "Tony Montana";    // record 2: carries an Uzi
constexpr const char* kAna = "Ana";              // record 5: carries a cigar
constexpr int kRicoRecord = 0;
constexpr int kTonyRecord = 2;
constexpr int kAnaRecord = 5;
constexpr const char* kPassword = "tres palabras secretas";

// Logs a player with a password in, up to the game's menu.
inline void logIn(TelnetTestClient& caller, const std::string& name,
                  const std::string& password = kPassword) {
  caller.expect("Your name: ");
  caller.send(name + "\r\n");
  caller.expect("Password: ");
  caller.send(password + "\r\n");
  caller.expect("Your choice: ");
}

// From the game's menu: buys weapon 1 and stays in the shop.
inline void buyCigarInTheShop(TelnetTestClient& caller) {
  caller.send("v");
  caller.expect("What will it be");
  caller.send("b");
  caller.expect("Which number, amigo?");
  caller.send("1\r\n");
  caller.expect("You buy it?");
  caller.send("y");
  caller.expect("Excelente!");
}

// From the game's menu: buys weapon 1 and comes back to the menu.
inline void buyCigar(TelnetTestClient& caller) {
  buyCigarInTheShop(caller);
  caller.expect("What will it be");
  caller.send("q");
  caller.expect("Back from the Cuban Gunmonger.");
  caller.expect("Your choice: ");
}

// From the game's menu: sells the weapon carried and comes back.
inline void sellWeapon(TelnetTestClient& caller) {
  caller.send("v");
  caller.expect("What will it be");
  caller.send("s");
  caller.expect("You sell it to Ramon?");
  caller.send("y");
  caller.expect("Done!");
  caller.expect("What will it be");
  caller.send("q");
  caller.expect("Back from the Cuban Gunmonger.");
  caller.expect("Your choice: ");
}
