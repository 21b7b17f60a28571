/*
 * Issues one-time codes, trades each for a session, and finds that session again by its cookie or
 * short id. Codes and sessions sit in two vectors in order of creation, and the methods that look
 * something up first drop what has run out. The caller gets the plain secrets; the tables keep
 * their hashes.
 */
#include "bbs/console/console_auth.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr size_t CODE_BYTES = 16;     // 128 bits
constexpr size_t COOKIE_BYTES = 32;   // 256 bits
constexpr size_t ID_BYTES = 4;

std::string hashOf(std::string_view secret) {
  std::string hash(crypto_generichash_BYTES, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(),
                     reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nullptr, 0);
  return hash;
}

}  // namespace

std::string randomHex(size_t bytes) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  // One byte more than the digits, for the NUL sodium_bin2hex writes: 16 bytes need 33, and
  // pop_back() leaves 32.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  hex.pop_back();
  sodium_memzero(raw.data(), raw.size());
  return hex;
}

bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

ConsoleAuth::ConsoleAuth(Clock now) : now_(std::move(now)) {}

std::string ConsoleAuth::newCode() {
  forgetEnded();
  // New entries go to the back, so the front is the oldest code.
  if (codes_.size() >= CONSOLE_CODES_HELD) codes_.erase(codes_.begin());
  std::string code = randomHex(CODE_BYTES);
  // The expiry is fixed here, so a later setCodeLifetime() leaves codes already issued as they
  // were.
  codes_.push_back({hashOf(code), now_() + codeLifetime_});
  return code;
}

std::optional<ConsoleSignIn> ConsoleAuth::signIn(std::string_view code) {
  forgetEnded();
  std::string hash = hashOf(code);
  // Every entry is compared, so the time says nothing of which one matched.
  auto found = codes_.end();
  for (auto entry = codes_.begin(); entry != codes_.end(); ++entry) {
    if (sameSecret(entry->hash, hash)) found = entry;
  }
  if (found == codes_.end()) return std::nullopt;
  // Used up before the session opens, so the same code cannot open a second one.
  codes_.erase(found);
  // The front is the earliest sign-in, not the session longest idle, so a busy one can be the one
  // to go.
  if (sessions_.size() >= CONSOLE_SESSIONS_HELD) sessions_.erase(sessions_.begin());
  ConsoleSignIn signIn{randomHex(COOKIE_BYTES), randomHex(ID_BYTES)};
  std::chrono::steady_clock::time_point now = now_();
  sessions_.push_back({hashOf(signIn.cookie), signIn.id, now, now});
  return signIn;
}

std::optional<std::string> ConsoleAuth::use(std::string_view cookie) {
  forgetEnded();
  std::string hash = hashOf(cookie);
  Session* found = nullptr;
  // No early exit on a match, for the same reason as in signIn().
  for (Session& session : sessions_) {
    if (sameSecret(session.hash, hash)) found = &session;
  }
  if (found == nullptr) return std::nullopt;
  found->lastUse = now_();
  return found->id;
}

bool ConsoleAuth::open(std::string_view id) {
  forgetEnded();
  return std::any_of(sessions_.begin(), sessions_.end(),
                     [&](const Session& session) { return session.id == id; });
}

bool ConsoleAuth::touch(std::string_view id) {
  forgetEnded();
  for (Session& session : sessions_) {
    if (session.id == id) {
      session.lastUse = now_();
      return true;
    }
  }
  return false;
}

int ConsoleAuth::signOutAll() {
  int ended = static_cast<int>(sessions_.size());
  sessions_.clear();
  codes_.clear();
  return ended;
}

bool ConsoleAuth::ended(const Session& session, std::chrono::steady_clock::time_point now) const {
  // Both limits are inclusive: a session last used at 10:00 has ended at 10:30 sharp, and use
  // moves lastUse but not began.
  return now - session.lastUse >= CONSOLE_SESSION_IDLE || now - session.began >= CONSOLE_SESSION_LIFETIME;
}

void ConsoleAuth::forgetEnded() {
  std::chrono::steady_clock::time_point now = now_();
  std::erase_if(codes_, [&](const Code& code) { return now >= code.expires; });
  std::erase_if(sessions_, [&](const Session& session) { return ended(session, now); });
}
