#include "bbs/log/log_writer.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/log_text.h"
#include "common/time_stamp.h"

namespace {

struct Entry {
  uint64_t droppedBefore = 0;  // lines the full queue turned away just before this one
  std::string text;            // the whole line, its end included
};

}  // namespace

struct LogWriter::State {
  std::unique_ptr<LogSink> sink;
  LogWriterSettings settings;

  std::mutex mutex;
  std::condition_variable wake;     // the thread: a line, a reopen or the stop
  std::condition_variable drained;  // stop(): the queue is empty and nothing is being written
  std::deque<Entry> queue;
  size_t queuedBytes = 0;
  uint64_t droppedSinceLast = 0;    // turned away since the last line queued
  bool reopenWanted = false;
  bool stopping = false;
  bool abandoned = false;           // stop() gave up: the thread ends after its write
  bool writing = false;

  // The thread's own; stop() reads the count, also of a thread stuck in a write.
  std::atomic<uint64_t> lost = 0;   // lost and not yet reported in the log
  std::atomic<uint64_t> lostInAll = 0;  // lost since the start, reported or not
  bool midLine = false;             // a failed write left part of a line behind

  void run();
  bool writeWhole(std::string_view text, bool& partial);
  void writeEntry(Entry& entry);
};

std::string lostLinesText(uint64_t lost) {
  return "log: " + std::to_string(lost) + " lines lost";
}

bool LogWriter::State::writeWhole(std::string_view text, bool& partial) {
  partial = false;
  while (!text.empty()) {
    ssize_t written = sink->write(text.data(), text.size());
    if (written > 0) {
      partial = true;
      text.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && sink->descriptor() >= 0) {
      // A descriptor someone else made non-blocking: wait for room, a while at a time.
      pollfd room{sink->descriptor(), POLLOUT, 0};
      ::poll(&room, 1, 100);
      std::lock_guard lock(mutex);
      if (abandoned) return false;
      continue;
    }
    return false;
  }
  partial = false;
  return true;
}

// The lost-lines line goes before the entry, and a torn line is ended
// first, so that the report is a line of its own. An entry without text
// carries only a loss to report.
void LogWriter::State::writeEntry(Entry& entry) {
  lost += entry.droppedBefore;
  lostInAll += entry.droppedBefore;
  auto loseEntry = [&] {
    if (entry.text.empty()) return;
    ++lost;
    ++lostInAll;
  };
  bool partial = false;
  if (midLine) {
    if (!writeWhole("\n", partial)) {
      loseEntry();
      return;
    }
    midLine = false;
  }
  if (lost > 0) {
    std::string report = (settings.withTime ? logTime() + ' ' : std::string()) +
                         lostLinesText(lost.load()) + '\n';
    if (!writeWhole(report, partial)) {
      midLine = partial;
      loseEntry();
      return;
    }
    lost = 0;
  }
  if (!writeWhole(entry.text, partial)) {
    midLine = partial;
    loseEntry();
  }
}

void LogWriter::State::run() {
  std::unique_lock lock(mutex);
  for (;;) {
    wake.wait(lock, [this] {
      return !queue.empty() || droppedSinceLast > 0 || reopenWanted || stopping;
    });
    if (abandoned) return;
    if (reopenWanted) {
      reopenWanted = false;
      writing = true;
      lock.unlock();
      std::string error;
      bool reopened = sink->reopen(error);
      lock.lock();
      writing = false;
      if (!reopened) {
        std::string text = outsideLogText("log: " + error);
        queue.push_front(Entry{0, (settings.withTime ? logTime() + ' ' : std::string()) + text + '\n'});
        queuedBytes += queue.front().text.size();
      }
      continue;
    }
    Entry entry;
    if (!queue.empty()) {
      entry = std::move(queue.front());
      queue.pop_front();
      queuedBytes -= entry.text.size();
    } else if (droppedSinceLast > 0 && !stopping) {
      // Lines were dropped after the last one queued: the loss is reported
      // now that there is room, not only once another line comes.
      entry.droppedBefore = droppedSinceLast;
      droppedSinceLast = 0;
    } else {
      drained.notify_all();
      if (stopping) return;
      continue;
    }
    writing = true;
    lock.unlock();
    writeEntry(entry);
    lock.lock();
    writing = false;
    if (abandoned) return;
    if (queue.empty()) drained.notify_all();
  }
}

LogWriter::LogWriter(std::unique_ptr<LogSink> sink, LogWriterSettings settings)
    : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->settings = settings;
  // The thread holds the state too: if it is left stuck in a write at
  // stop(), what it uses outlives this writer.
  std::thread([state = state_] {
    // By this name the system-call count of a visit leaves the log out.
    ::pthread_setname_np(::pthread_self(), "gunmo-log");
    state->run();
  }).detach();
}

LogWriter::~LogWriter() { stop(); }

void LogWriter::line(std::string_view text) {
  State& state = *state_;
  std::string whole = state.settings.withTime ? logTime() + ' ' : std::string();
  std::string escaped = outsideLogText(text);
  if (escaped.size() > state.settings.lineBytes) {
    size_t cut = state.settings.lineBytes;
    // Escaped text is UTF-8: cut before a character, not inside one, and
    // before an escape, not inside one.
    while (cut > 0 && (static_cast<unsigned char>(escaped[cut]) & 0xC0) == 0x80) --cut;
    size_t slash = escaped.rfind('\\', cut - 1);
    if (slash != std::string::npos && slash + 1 < escaped.size()) {
      size_t length = escaped[slash + 1] == 'x' ? 4 : escaped[slash + 1] == 'u' ? 8 : 1;
      if (slash + length > cut) cut = slash;
    }
    escaped.resize(cut);
    escaped += " [cut]";
  }
  whole += escaped;
  whole += '\n';
  {
    std::lock_guard lock(state.mutex);
    if (state.stopping) return;
    if (state.queuedBytes + whole.size() > state.settings.queueBytes) {
      ++state.droppedSinceLast;
      return;
    }
    state.queuedBytes += whole.size();
    state.queue.push_back(Entry{state.droppedSinceLast, std::move(whole)});
    state.droppedSinceLast = 0;
  }
  // Once the lock is let go: a writer woken under it would only wait for
  // it again, and the event loop would make a second call to let it in.
  state.wake.notify_one();
}

void LogWriter::reopen() {
  std::lock_guard lock(state_->mutex);
  if (state_->stopping) return;
  state_->reopenWanted = true;
  state_->wake.notify_one();
}

uint64_t LogWriter::stop() {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  if (state.stopping) return 0;
  state.stopping = true;
  state.wake.notify_one();
  bool done = state.drained.wait_for(lock, state.settings.drainTime, [&state] {
    return state.queue.empty() && !state.writing;
  });
  uint64_t lost = state.droppedSinceLast;
  for (const Entry& entry : state.queue) lost += 1 + entry.droppedBefore;
  state.queue.clear();
  state.queuedBytes = 0;
  lost += state.lost;
  if (!done) {
    lost += 1;  // the line it is stuck on
    state.abandoned = true;
  }
  state.wake.notify_one();
  lock.unlock();
  if (lost > 0) {
    writeWithoutWaiting(STDERR_FILENO, "gunmo-bbs: " + lostLinesText(lost) + " at exit\n");
  }
  return lost;
}

uint64_t LogWriter::linesLost() const {
  uint64_t waiting = 0;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    waiting = state_->droppedSinceLast;
    for (const Entry& entry : state_->queue) waiting += entry.droppedBefore;
  }
  return state_->lostInAll.load() + waiting;
}
