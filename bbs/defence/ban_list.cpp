/*
 * Keeps the two lists in memory in step with their files while changes are still on their way to
 * disk. Questions about an address go through refresh, which reloads a file whose stamp has
 * changed. ban and unban change banned_ at once through apply, then hand the same change to write,
 * which queues a job that edits the file off the loop. Until that job's success is reported back,
 * the change stays in unwritten_ and is applied again after each reload, so an older file cannot
 * undo it.
 */
#include "bbs/defence/ban_list.h"

#include <algorithm>

#include "common/time_text.h"
#include "common/text_lines.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds LOOK_INTERVAL{1};

// Goes by whole lines, so comments and malformed lines come through as they were. Each kept line
// gets a line end, also a last one that had none; otherwise a ban appended next would run into it.
std::string withoutLines(const std::string& old, const std::function<bool(const ListEntry&)>& goes) {
  std::string kept;
  for (const TextLine& line : textLines(old, LineEnds::AsWritten)) {
    ListLine parsed = parseListLine(line.text, true);
    if (parsed.kind != ListLineKind::Entry || !goes(parsed.entry)) {
      kept.append(line.text);
      kept += '\n';
    }
  }
  return kept;
}

}  // namespace

bool unbanTakes(const Network& lifted, bool exactly, const ListEntry& entry) {
  if (exactly) return entry.network == lifted;
  return entry.network.contains(lifted.base);
}

// Reads no list yet; the first refresh does. The hooks have been moved from the parameter by the
// time the body runs, so it logs through the member.
BanList::BanList(fs::path directory, Hooks hooks)
    : directory_(std::make_shared<HeldDirectory>(directory)), hooks_(std::move(hooks)) {
  if (!directory_->valid()) {
    hooks_.log("defence: cannot open the BBS directory " + directory.string() + " for its lists");
  }
}

void BanList::load(const std::string& name, bool withExpiry, std::vector<ListEntry>& into) {
  std::string error;
  std::optional<ListFileText> text = readListFile(*directory_, name, error);
  if (!text) {
    // What was read before stays: a file made unreadable lifts no ban.
    hooks_.log("defence: " + error + "; kept the list read before");
    return;
  }
  // Cleared only once the new text is in hand, since the return above must leave the old entries
  // untouched.
  into.clear();
  std::vector<ListLine> lines = parseList(text->bytes, withExpiry);
  for (size_t number = 0; number < lines.size(); ++number) {
    if (lines[number].kind == ListLineKind::Entry) {
      into.push_back(lines[number].entry);
    } else if (lines[number].kind == ListLineKind::Malformed) {
      hooks_.log("defence: " + name + " line " + std::to_string(number + 1) +
                 (withExpiry ? " is not ADDRESS[/BITS] [until=YYYY-MM-DDTHH:MM:SSZ] [# reason]"
                             : " is not ADDRESS[/BITS] [# reason]") +
                 "; ignored");
    }
  }
}

// The interval is measured on the steady clock, so setting the system time neither stops nor
// hurries the looks.
void BanList::refresh(bool force) {
  auto now = std::chrono::steady_clock::now();
  if (!force && loaded_ && now - lookedAt_ < LOOK_INTERVAL) return;
  lookedAt_ = now;
  // The stamp is taken before the file is read. An edit landing between the two then differs from
  // the stored stamp and is read at a later look; taken afterwards, the stamp could hide it.
  FileStamp banned = stampOf(*directory_, BANNED_FILE_NAME);
  if (!loaded_ || !(banned == bannedStamp_)) {
    bannedStamp_ = banned;
    load(BANNED_FILE_NAME, true, banned_);
    // In the order they were made, so a ban followed by its unban ends as lifted.
    for (const Change& change : unwritten_) apply(change, banned_);
  }
  FileStamp allowed = stampOf(*directory_, ALLOWED_FILE_NAME);
  if (!loaded_ || !(allowed == allowedStamp_)) {
    allowedStamp_ = allowed;
    load(ALLOWED_FILE_NAME, false, allowed_);
  }
  // Set last, because both tests above use it to force the first load whatever the stamps say.
  loaded_ = true;
}

std::optional<ListEntry> BanList::banOf(const IpAddress& address) {
  refresh();
  auto now = hooks_.now();
  for (const ListEntry& entry : banned_) {
    // Expired entries stay in banned_ and are passed over here. The first match in list order
    // wins, so its reason and expiry are the ones the caller gets.
    if (entryInForce(entry, now) && entry.network.contains(address)) return entry;
  }
  return std::nullopt;
}

bool BanList::allowed(const IpAddress& address) {
  refresh();
  return std::any_of(allowed_.begin(), allowed_.end(),
                     [&](const ListEntry& entry) { return entry.network.contains(address); });
}

std::vector<ListEntry> BanList::bans() {
  refresh();
  std::vector<ListEntry> inForce;
  auto now = hooks_.now();
  for (const ListEntry& entry : banned_) {
    if (entryInForce(entry, now)) inForce.push_back(entry);
  }
  return inForce;
}

void BanList::apply(const Change& change, std::vector<ListEntry>& entries) const {
  if (change.isBan) {
    // A reload may read the file with this change in it before its write
    // is known to be done: applied again, it would stand twice.
    auto same = [&](const ListEntry& entry) {
      return entry.network == change.entry.network && entry.until == change.entry.until &&
             entry.reason == change.entry.reason;
    };
    if (std::none_of(entries.begin(), entries.end(), same)) entries.push_back(change.entry);
    return;
  }
  std::erase_if(entries, [&](const ListEntry& entry) {
    return unbanTakes(change.lifted, change.exactly, entry);
  });
}

void BanList::ban(const Network& network,
                  std::optional<std::chrono::system_clock::time_point> until,
                  const std::string& reason) {
  refresh();
  Change change{nextChange_++, true, ListEntry{network, until, reason}, {}, false};
  // The line as it will be in the file, reason made one line.
  ListLine written = parseListLine(listLineText(change.entry), true);
  change.entry.reason = written.entry.reason;
  apply(change, banned_);
  hooks_.log("banned " + networkText(network) + " " +
             (until ? "until " + utcTimeText(*until) : std::string("for good")) + ": " +
             change.entry.reason);
  write(change);
}

std::optional<int> BanList::unban(std::string_view text) {
  std::optional<Network> lifted = parseNetwork(text);
  if (!lifted) return std::nullopt;
  // Looked at first so that the count below is taken against the file as it now stands.
  refresh();
  Change change{nextChange_++, false, {}, *lifted, text.find('/') != std::string_view::npos};
  size_t before = banned_.size();
  apply(change, banned_);
  int taken = static_cast<int>(before - banned_.size());
  hooks_.log("unbanned " + std::string(text) + ": " + std::to_string(taken) +
             (taken == 1 ? " entry" : " entries") + " lifted");
  write(change);
  return taken;
}

// The job gets copies and a shared directory, and merely carries the list's pointer along without
// using it off the loop. It is queued even for an unban that lifted nothing in memory, so the file
// itself is still gone through.
void BanList::write(const Change& change) {
  // Recorded before the job is handed over, so that a reload at any moment from here on finds it.
  unwritten_.push_back(change);
  std::shared_ptr<HeldDirectory> directory = directory_;
  std::weak_ptr<bool> alive = alive_;
  BanList* self = this;
  auto toLoop = hooks_.toLoop;
  // The clock is asked here on the loop; the job judges expiry by the time of the change, however
  // late it runs.
  auto now = hooks_.now();
  hooks_.writeOffLoop([directory, change, alive, self, toLoop, now] {
    std::string error;
    bool written = replaceListFile(
        *directory, BANNED_FILE_NAME,
        [&change, now](const std::string& old) {
          if (change.isBan) {
            // Bans whose time is over mean nothing: they go, so that a
            // storm of automatic bans cannot grow the file for good.
            std::string text = withoutLines(old, [now](const ListEntry& entry) {
              return !entryInForce(entry, now);
            });
            return text + listLineText(change.entry) + '\n';
          }
          return withoutLines(old, [&change](const ListEntry& entry) {
            return unbanTakes(change.lifted, change.exactly, entry);
          });
        },
        error);
    toLoop([alive, self, number = change.number, written, error] {
      // Must come before any use of self. The list lives on the loop, where this runs too, so it
      // cannot vanish between the check and the lines below.
      if (alive.expired()) return;
      if (!written) {
        // Kept over every reload of the file, so it holds until a restart.
        self->hooks_.log("defence: " + error + "; the change holds until a restart");
        return;
      }
      // Our own write changed the stamp: the next look reads the file, which
      // now holds the change.
      std::erase_if(self->unwritten_,
                    [number](const Change& kept) { return kept.number == number; });
    });
  });
}
