/*
 * Writes calls to recording files without making the callers wait for the disk. The public methods
 * stamp each happening as an Event and push it onto a queue; one background thread takes the whole
 * queue in rounds, turns the events into lines for each call's file, writes them and prunes when
 * that is due. The mutex guards the queue, its counters and the flags, while the open files belong
 * to the thread. A call starts with begin, whose id its other events carry, and is closed by end;
 * events with an unknown id are ignored.
 */
#include "bbs/recording/recording_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bbs/recording/cast_format.h"
#include "bbs/recording/recording_files.h"
#include "bbs/screen/utf8_stream.h"
#include "common/beneath.h"

namespace {

constexpr uint64_t kMegabyte = 1024 * 1024;
constexpr int kSameNameTries = 20;

enum class What { Begin, Output, Resize, Marker, End };

struct Event {
  RecordingWriter::Id id = 0;
  What what = What::Output;
  // Taken when the event is made, not when the thread reaches it, so time spent in the queue does
  // not distort the pace.
  std::chrono::steady_clock::time_point at;
  uint64_t lostBefore = 0;  // output bytes dropped for this call just before this event
  bool cp437 = false;
  std::string bytes;        // output, marker or end text
  RecordingStart start;     // Begin only
  int columns = 0, rows = 0;
};

// One call's file, as the writer's thread keeps it.
struct OpenCast {
  int fd = -1;  // -1 when it could not be made: its events are let go
  std::string path;
  std::chrono::steady_clock::time_point began;
  Utf8Stream text;
  std::string pending;  // whole lines not written yet
  uint64_t written = 0;
};

}  // namespace

std::string lostBytesText(uint64_t lost) { return std::to_string(lost) + " bytes lost"; }

// The thread holds its own shared pointer to this, so the state stays alive even if the destructor
// gives up waiting.
struct RecordingWriter::State {
  RecordingSettings settings;
  Log log;
  HeldDirectory directory;

  std::mutex mutex;
  std::condition_variable wake;     // the thread: the end of a call, a full queue, a flush, the stop
  std::condition_variable written;  // flush(): a round is done
  std::vector<Event> queue;
  size_t queuedBytes = 0;
  std::map<Id, uint64_t> lostSince;  // per call, dropped since its last event queued
  uint64_t lostTotal = 0;
  Id nextId = 1;
  uint64_t pushed = 0;              // events queued, ever
  uint64_t done = 0;                // of those, the ones written
  bool hurry = false;
  bool stopping = false;
  bool stopped = false;

  // The thread's own.
  std::map<Id, OpenCast> casts;
  bool pruneWanted = true;  // at start
  bool writeFailed = false;

  State(const std::filesystem::path& path, RecordingSettings settings_, Log log_)
      : settings(settings_), log(std::move(log_)), directory(path) {}

  void push(Event event, bool droppable);
  void run();
  void handle(Event& event);
  void open(OpenCast& cast, const Event& event);
  void append(OpenCast& cast, std::chrono::steady_clock::time_point at, std::string_view code,
              std::string_view text);
  void writeOut(OpenCast& cast);
  void prune();
};

// Only output is droppable; beginnings, sizes, markers and ends are queued even when the queue is
// full. With a limit of 1000 bytes and 900 waiting, 100 more fit but 200 are dropped, and the
// call's next queued event carries lostBefore 200.
void RecordingWriter::State::push(Event event, bool droppable) {
  size_t size = event.bytes.size();
  bool wakeNow = false;
  {
    std::lock_guard lock(mutex);
    // Nothing is accepted once the stop is asked for, so the thread's last round really is the
    // last.
    if (stopping) return;
    if (droppable && queuedBytes + size > settings.queueBytes) {
      lostSince[event.id] += size;
      lostTotal += size;
      return;
    }
    auto lost = lostSince.find(event.id);
    if (lost != lostSince.end()) {
      event.lostBefore = lost->second;
      lostSince.erase(lost);
    }
    queuedBytes += size;
    ++pushed;
    wakeNow = event.what == What::End || event.what == What::Begin ||
              queuedBytes > settings.queueBytes / 2;
    hurry = hurry || wakeNow;
    queue.push_back(std::move(event));
  }
  // Most events wait for the thread's next round: a wake-up per send
  // would cost the loop a system call for every key.
  if (wakeNow) wake.notify_one();
}

// On failure fd stays -1 and the call keeps its entry, so its later events are taken and their
// lines discarded in writeOut.
void RecordingWriter::State::open(OpenCast& cast, const Event& event) {
  const RecordingStart& start = event.start;
  RecordingPlace place = recordingPlace(start.time, start.channel, start.name);
  std::string folder = std::string(RECORDS_FOLDER) + '/' + place.folder;
  if (!directory.makeFolder(RECORDS_FOLDER, 0700) || !directory.makeFolder(folder, 0700)) {
    log("recording: cannot make " + folder + ": " + std::strerror(errno));
    return;
  }
  // O_EXCL makes a taken name fail instead of mixing two calls in one file. The names tried are
  // STEM.cast, then STEM-2.cast up to STEM-20.cast; any error other than a taken name ends the
  // search.
  for (int attempt = 1; attempt <= kSameNameTries && cast.fd < 0; ++attempt) {
    std::string path = folder + '/' + place.stem + (attempt > 1 ? '-' + std::to_string(attempt) : "") + ".cast";
    cast.fd = directory.openFile(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600);
    if (cast.fd >= 0) cast.path = path;
    if (cast.fd < 0 && errno != EEXIST) {
      log("recording: cannot make " + path + ": " + std::strerror(errno));
      return;
    }
  }
  if (cast.fd < 0) {
    log("recording: cannot make " + folder + '/' + place.stem + ".cast: the name is taken");
    return;
  }
  CastHeader header;
  header.width = start.columns;
  header.height = start.rows;
  header.timestamp = std::chrono::duration_cast<std::chrono::seconds>(start.time.time_since_epoch()).count();
  header.term = Utf8Stream().take(start.term);
  header.title = castTitle(start.name, start.channel, start.kind, Utf8Stream().take(start.address));
  cast.pending = castHeaderLine(header);
}

void RecordingWriter::State::append(OpenCast& cast, std::chrono::steady_clock::time_point at,
                                    std::string_view code, std::string_view text) {
  // Event times come from the steady clock, so setting the system's clock during a call does not
  // bend them; the header's timestamp is wall-clock time.
  double seconds = std::chrono::duration<double>(at - cast.began).count();
  cast.pending += castEventLine(seconds, code, text);
}

void RecordingWriter::State::handle(Event& event) {
  if (event.what == What::Begin) {
    OpenCast& cast = casts[event.id];
    cast.began = event.at;
    open(cast, event);
    return;
  }
  auto found = casts.find(event.id);
  if (found == casts.end()) return;
  OpenCast& cast = found->second;
  // The loss is noted ahead of the event, which puts the marker where the gap is.
  if (event.lostBefore > 0) append(cast, event.at, "m", lostBytesText(event.lostBefore));
  switch (event.what) {
    case What::Output: {
      std::string text = event.cp437 ? cast.text.takeCp437(event.bytes) : cast.text.take(event.bytes);
      if (!text.empty()) append(cast, event.at, "o", text);
      break;
    }
    case What::Resize:
      append(cast, event.at, "r", std::to_string(event.columns) + 'x' + std::to_string(event.rows));
      break;
    case What::Marker:
      append(cast, event.at, "m", event.bytes);
      break;
    case What::End: {
      // Text the stream still holds must come out before the end marker. The erase comes last
      // because it destroys what cast refers to.
      std::string rest = cast.text.finish();
      if (!rest.empty()) append(cast, event.at, "o", rest);
      append(cast, event.at, "m", event.bytes);
      writeOut(cast);
      if (cast.fd >= 0) ::close(cast.fd);
      casts.erase(found);
      pruneWanted = true;
      break;
    }
    case What::Begin:
      break;
  }
}

// Whole lines, in as few writes as the kernel takes them.
void RecordingWriter::State::writeOut(OpenCast& cast) {
  if (cast.fd < 0) {
    cast.pending.clear();
    return;
  }
  std::string_view rest = cast.pending;
  while (!rest.empty()) {
    ssize_t done = ::write(cast.fd, rest.data(), rest.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // One log line covers a run of failures; a later write that completes, to whichever file,
      // allows the next.
      if (!writeFailed) log("recording: cannot write " + cast.path + ": " + std::strerror(errno));
      writeFailed = true;
      break;
    }
    rest.remove_prefix(static_cast<size_t>(done));
  }
  if (rest.empty()) writeFailed = false;
  uint64_t before = cast.written;
  cast.written += cast.pending.size() - rest.size();
  // Checks the limits again during long calls, each time a file crosses a whole megabyte: going
  // from 1,000,000 to 1,100,000 bytes does, since the boundary is 1,048,576.
  if (before / kMegabyte != cast.written / kMegabyte) pruneWanted = true;
  cast.pending.clear();
}

void RecordingWriter::State::prune() {
  pruneWanted = false;
  // Files still being written are named here so that pruning spares them; a call whose file could
  // not be made has no path.
  std::set<std::string> open;
  for (const auto& [id, cast] : casts) {
    if (!cast.path.empty()) open.insert(cast.path);
  }
  pruneRecordings(directory, {settings.keepDays, settings.keepBytes}, std::chrono::system_clock::now(),
                  open, [&](const RecordingFile& file) { log("recording: removed " + file.path); });
}

void RecordingWriter::State::run() {
  std::unique_lock lock(mutex);
  for (;;) {
    // A round at every interval, not at every event (see push); with no
    // call on, nothing waits but the round's own check.
    if (!stopping && !hurry) {
      if (casts.empty() && queue.empty()) {
        // With no call on and nothing queued, the thread sleeps without a timeout. A Begin sets
        // hurry, so the timed wait below then returns at once and the file is made without delay.
        wake.wait(lock, [this] { return stopping || hurry || !queue.empty(); });
      }
      wake.wait_for(lock, settings.flushInterval, [this] { return stopping || hurry; });
    }
    std::vector<Event> batch;
    // Swapping takes the whole queue at once, and the lock is released before any disk work, so a
    // slow write does not block push.
    batch.swap(queue);
    // Noted together with the swap: events pushed during the disk work are not in this batch and
    // must not be counted as done.
    uint64_t taken = pushed;
    queuedBytes = 0;
    hurry = false;
    bool last = stopping;
    lock.unlock();
    for (Event& event : batch) handle(event);
    for (auto& [id, cast] : casts) writeOut(cast);
    if (pruneWanted) prune();
    if (last) {
      // Calls that never got their End are closed here with what they have, and without an end
      // marker.
      for (auto& [id, cast] : casts) {
        if (cast.fd >= 0) ::close(cast.fd);
      }
      casts.clear();
    }
    lock.lock();
    done = taken;
    written.notify_all();
    if (last && queue.empty()) {
      stopped = true;
      written.notify_all();
      return;
    }
  }
}

RecordingWriter::RecordingWriter(const std::filesystem::path& directory, RecordingSettings settings, Log log)
    : state_(std::make_shared<State>(directory, settings, std::move(log))) {
  // Checked before the thread starts, so that an unusable directory is reported to whoever creates
  // the writer.
  if (!state_->directory.valid()) {
    throw std::runtime_error("cannot record in " + directory.string() + ": " +
                             std::strerror(state_->directory.openError()));
  }
  std::thread([state = state_] {
    ::pthread_setname_np(::pthread_self(), "gunmo-record");
    state->run();
  }).detach();
}

// Stopping lets the thread do one more full round. It is detached rather than joined, so a stuck
// disk delays this by at most five seconds.
RecordingWriter::~RecordingWriter() {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  state.stopping = true;
  state.wake.notify_one();
  // The files are the calls' own: every last line is written before exit,
  // for a while; a disk that never answers is left to the process's end.
  state.written.wait_for(lock, std::chrono::seconds(5), [&state] { return state.stopped; });
}

namespace {

Event eventOf(RecordingWriter::Id id, What what) {
  Event event;
  event.id = id;
  event.what = what;
  event.at = std::chrono::steady_clock::now();
  return event;
}

}  // namespace

// The id is returned before the file exists; if the file cannot be made, only the log tells. Ids
// count up from 1.
RecordingWriter::Id RecordingWriter::begin(const RecordingStart& start) {
  Id id = 0;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->nextId++;
  }
  Event event = eventOf(id, What::Begin);
  event.start = start;
  state_->push(std::move(event), false);
  return id;
}

void RecordingWriter::output(Id id, std::string_view bytes, bool cp437) {
  if (bytes.empty()) return;
  Event event = eventOf(id, What::Output);
  event.cp437 = cp437;
  event.bytes.assign(bytes);
  state_->push(std::move(event), true);
}

void RecordingWriter::resize(Id id, int columns, int rows) {
  Event event = eventOf(id, What::Resize);
  event.columns = columns;
  event.rows = rows;
  state_->push(std::move(event), false);
}

void RecordingWriter::marker(Id id, std::string_view text) {
  Event event = eventOf(id, What::Marker);
  event.bytes = Utf8Stream().take(text);
  state_->push(std::move(event), false);
}

void RecordingWriter::end(Id id, std::string_view how) {
  Event event = eventOf(id, What::End);
  event.bytes = Utf8Stream().take(how);
  state_->push(std::move(event), false);
}

// Waits for the events queued so far, not for those that arrive meanwhile: with 7 pushed and 5
// done, it returns once done reaches 7. A failed write counts as done too, so returning does not
// prove the bytes reached the file.
void RecordingWriter::flush() {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  if (state.stopping) return;
  uint64_t target = state.pushed;
  if (state.done >= target) return;
  state.hurry = true;
  state.wake.notify_one();
  state.written.wait(lock, [&] { return state.done >= target || state.stopped; });
}

// The sum over all calls since the writer was made; it includes losses whose marker is not written
// yet.
uint64_t RecordingWriter::bytesLost() const {
  std::lock_guard lock(state_->mutex);
  return state_->lostTotal;
}
