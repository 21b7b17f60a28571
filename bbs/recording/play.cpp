/*
 * Reads a recording line by line and turns the event times back into pauses. After the header is
 * accepted, each output event waits for its gap and is then converted for the terminal and
 * written.
 */
#include "bbs/recording/play.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bbs/recording/cast_format.h"

int playRecording(const std::string& file, const PlaySettings& settings, const TerminalText& text,
                  std::ostream& out, std::ostream& err,
                  const std::function<void(double seconds)>& wait) {
  auto fault = [&](const std::string& why) {
    err << "gunmo-bbs play: " << file << ": " << why << '\n';
    return 1;
  };
  // The sysop names the file; a FIFO there must not hang the player.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fault(std::strerror(errno));
  // The type is checked on the open descriptor, not the path, so the file examined is the one
  // read.
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return fault("not a regular file");
  }
  std::unique_ptr<FILE, int (*)(FILE*)> stream(::fdopen(fd, "r"), &std::fclose);
  if (!stream) {
    ::close(fd);
    return fault(std::strerror(errno));
  }
  char* line = nullptr;
  size_t capacity = 0;
  // getline may move the buffer as it grows, so the guard keeps the pointer's address and frees
  // whatever it holds at the end.
  std::unique_ptr<char*, void (*)(char**)> owned(&line, [](char** held) { std::free(*held); });
  ssize_t length = ::getline(&line, &capacity, stream.get());
  if (length <= 0 || !parseCastHeader(std::string_view(line, static_cast<size_t>(length)))) {
    return fault("not an asciicast version 2 recording");
  }
  double last = 0;
  size_t number = 1;
  while ((length = ::getline(&line, &capacity, stream.get())) > 0) {
    ++number;
    std::string_view whole(line, static_cast<size_t>(length));
    if (whole.find_first_not_of(" \r\n") == std::string_view::npos) continue;
    auto event = parseCastEvent(whole);
    if (!event) {
      // A file cut by a kill mid-line ends there: what came before played.
      out.flush();
      return fault("line " + std::to_string(number) + " is not an event");
    }
    if (event->code != "o") continue;  // a window change or a marker: nothing to draw
    // A time that runs backwards gives no pause and leaves last alone: events at 5, 3 and 6
    // seconds wait 5, 0 and 1.
    double pause = std::max(0.0, event->seconds - last);
    last = std::max(last, event->seconds);
    // The limit applies to recorded seconds, before the speed: a 10 second gap with limit 3 at
    // speed 2 waits 1.5.
    if (settings.idleLimit) pause = std::min(pause, *settings.idleLimit);
    // Without this flush, text already written could stay in the buffer during the pause.
    out.flush();
    if (pause > 0) wait(pause / settings.speed);
    out << text.fromUtf8(event->text);
  }
  out.flush();
  return 0;
}
