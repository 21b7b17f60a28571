// gunmo-bbs recordings list and gunmo-bbs play: the calls that serve
// --record wrote, for the sysop; and gunmo-bbs watch, a call as it goes.
#include <termios.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <thread>
#include <unistd.h>

#include "bbs/cli/command.h"
#include "bbs/control/watch_client.h"
#include "bbs/recording/play.h"
#include "bbs/recording/recordings_list.h"

namespace {

// Three subcommands over calls: a filtered list of recordings, the playing of one recording, and a
// live view of a call in progress. Each registers its options with storage that its returned
// lambda shares, and does its work only when main runs that lambda. Playing and watching both
// change how signals act, and each sees that the terminal is put back: playing resets the colour,
// watching restores the keyboard mode.
struct ListArguments {
  std::string dir = "bbs-data";
  bool json = false;
  std::string name;
  std::string since;
};

// The defaults mean the recorded pace and no limit on pauses: 0 stands for --idle-limit not given.
struct PlayArguments {
  std::string file;
  double speed = 1.0;
  double idleLimit = 0;
};

// Ctrl-C in the middle of a recording leaves the terminal in whatever
// colour the call had: back to plain first.
void endPlaying(int) {
  // In a signal handler only async-signal-safe calls will do, so this uses write and _exit and no
  // streams. The array's closing NUL is left out: sizeof is 7, and 6 bytes go out. The status 130
  // is the shell's 128 + 2 for SIGINT.
  const char reset[] = "\x1b[0m\r\n";
  (void)!::write(STDOUT_FILENO, reset, sizeof reset - 1);
  ::_exit(130);
}

}  // namespace

Subcommand addRecordingsCommand(CLI::App& app) {
  auto arguments = std::make_shared<ListArguments>();
  CLI::App* command = app.add_subcommand("recordings", "The calls recorded by serve --record");
  // `recordings` alone is refused while parsing. The lambda hangs on the parent command, which
  // counts as parsed whenever `list` does.
  command->require_subcommand(1);
  CLI::App* list = command->add_subcommand("list", "List the recorded calls, oldest first");
  list->add_option("--dir", arguments->dir, "BBS directory")->capture_default_str();
  list->add_flag("--json", arguments->json, "a JSON array of objects instead of columns");
  list->add_option("--name", arguments->name, "only the calls of this caller (any case)");
  list->add_option("--since", arguments->since, "only the calls from this day on (YYYY-MM-DD, UTC)");
  return {command, [arguments] {
            if (!haveBbsDirectory("recordings", arguments->dir)) return EXIT_ARGUMENTS;
            RecordingFilter filter;
            // An empty name or day leaves its filter field unset.
            if (!arguments->name.empty()) filter.name = arguments->name;
            if (!arguments->since.empty()) {
              filter.since = parseDay(arguments->since);
              // A day that does not parse is refused; otherwise the empty filter would list every
              // day.
              if (!filter.since) {
                std::cerr << "gunmo-bbs recordings list: --since " << arguments->since
                          << " is not a day (YYYY-MM-DD)\n";
                return EXIT_ARGUMENTS;
              }
            }
            auto listings = listRecordings(arguments->dir, filter);
            std::cout << (arguments->json ? recordingJson(listings) : recordingTable(listings));
            return 0;
          }};
}

Subcommand addPlayCommand(CLI::App& app) {
  auto arguments = std::make_shared<PlayArguments>();
  CLI::App* command = app.add_subcommand("play", "Play a recorded call in this terminal");
  command->add_option("FILE", arguments->file, "the recording (.cast)")->required();
  command->add_option("--speed", arguments->speed, "how much faster than it was recorded")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  command->add_option("--idle-limit", arguments->idleLimit, "no pause longer than this many seconds")
      ->check(CLI::PositiveNumber);
  return {command, [arguments] {
            std::signal(SIGINT, endPlaying);
            PlaySettings settings;
            settings.speed = arguments->speed;
            // PositiveNumber refuses a typed 0, so 0 here can only be the default, and settings
            // then keeps its own idleLimit.
            if (arguments->idleLimit > 0) settings.idleLimit = arguments->idleLimit;
            TerminalText text(terminalCodeset());
            // The pauses come in as a function, so the waiting is done here and playRecording need
            // not know how.
            int status = playRecording(arguments->file, settings, text, std::cout, std::cerr, [](double seconds) {
              std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            });
            // A recording that runs to its end may also leave a colour set; endPlaying covers only
            // Ctrl-C.
            std::cout << "\x1b[0m" << std::flush;
            return status;
          }};
}

namespace {

// Set by the signal handler and handed to watchCall, which is how a signal reaches the watching
// code.
std::atomic<bool> watchStopped = false;

void stopWatching(int) { watchStopped = true; }

// Keys typed while watching are not echoed over the view, and go nowhere:
// the view is read-only. Ctrl-C still interrupts.
class QuietKeyboard {
 public:
  QuietKeyboard() {
    // When standard input is no terminal, active_ stays false and the destructor changes nothing.
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    // ISIG is left on, so Ctrl-C still raises SIGINT.
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  ~QuietKeyboard() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

Subcommand addWatchCommand(CLI::App& app) {
  // The channel as typed: the BBS knows its channels.
  auto arguments = std::make_shared<std::pair<std::string, std::string>>("bbs-data", "");
  CLI::App* command = app.add_subcommand(
      "watch", "Watch a caller's screen live, read-only, until the call ends or Ctrl-C");
  command->add_option("channel", arguments->second, "the caller's channel (see who)")
      ->required();
  command->add_option("--dir", arguments->first, "BBS directory")->capture_default_str();
  return {command, [arguments] {
            struct sigaction stop {};
            stop.sa_handler = stopWatching;  // no SA_RESTART: the wait is interrupted
            ::sigemptyset(&stop.sa_mask);
            // SIGTERM and SIGHUP are caught too: their default action would end the process
            // without running the QuietKeyboard destructor, leaving the shell without echo.
            for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &stop, nullptr);
            TerminalText text(terminalCodeset());
            // Made after the handlers are in place, so none of these signals can end the process
            // while echo is off.
            QuietKeyboard keyboard;
            return watchCall(arguments->first, arguments->second, text, STDOUT_FILENO, std::cerr,
                             watchStopped);
          }};
}
