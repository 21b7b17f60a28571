#include "frame/startup.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/channel_state.h"
#include "frame/dispatch.h"
#include "host/host.h"

ModuleDescriptor moduleDescriptor = {};

namespace {

constexpr const char* STATUS_TITLE = "VURN IGM \"Gunmonger\" v1.10";
constexpr const char* MODULE_LIST = "IGMLIST.DAT";

// Every failure detail starts alike so that a sysop reading the log cannot
// take it for the success line.
void reportFailure(const char* what) {
  char detail[96];
  std::snprintf(detail, sizeof detail, "Initialization Failed: %s", what);
  hostStatus(STATUS_TITLE, detail);
}

void closeMessageFile() {
  if (messageHandle != HOST_NO_MESSAGES) {
    hostCloseMessages(messageHandle);
    messageHandle = HOST_NO_MESSAGES;
  }
}

void copyDescription(const char* description) {
  std::memset(moduleDescriptor.description, 0, sizeof moduleDescriptor.description);
  if (description == nullptr) return;
  std::strncpy(moduleDescriptor.description, description,
               sizeof moduleDescriptor.description - 1);
}

// Sized in size_t for every channel the host has: a 16-bit byte count would
// cover only the first 129 channels.
int takeChannelStorage() {
  visits = nullptr;
  players = nullptr;
  if (hostChannelCount < 1) return 0;
  const size_t channels = static_cast<size_t>(hostChannelCount);
  visits = static_cast<VisitRecord*>(hostAllocZeroed(channels * sizeof(VisitRecord)));
  if (visits == nullptr) return 0;
  players = static_cast<PlayerRecord*>(hostAllocZeroed(channels * sizeof(PlayerRecord)));
  if (players == nullptr) return 0;
  // A key left from before a reboot is no key pressed for this start.
  std::memset(keySlots, 0, sizeof keySlots);
  return 1;
}

// Sets *needsLineFeed when the file has bytes and its last one is not a line
// feed. Returns 0 when the file is there but its end cannot be read.
int checkFileEnd(const char* fileName, int* needsLineFeed) {
  *needsLineFeed = 0;
  const int64_t size = hostFileSize(fileName);
  if (size <= 0) return 1;
  if (size - 1 > INT32_MAX) return 0;
  HostFile* file = hostOpen(fileName, HOST_READ_BINARY);
  if (file == nullptr) return 0;
  char last = 0;
  const int ok = hostSeek(file, static_cast<int32_t>(size - 1)) == 1 &&
                 hostRead(file, &last, 1) == 1;
  hostClose(file);
  if (!ok) return 0;
  *needsLineFeed = last != '\n';
  return 1;
}

// The three lines go in one append, so that a failure leaves no part of an
// entry to throw the game's three-line walk out of step.
int appendModuleEntry() {
  int needsLineFeed = 0;
  if (!checkFileEnd(MODULE_LIST, &needsLineFeed)) return 0;
  char entry[64];
  const int length = std::snprintf(entry, sizeof entry,
                                   "%sGUNMO\n%d\n`4\xDC\xDF `2Cuban Gunmonger `4\xDF\xDC\n",
                                   needsLineFeed ? "\n" : "", stateNumber);
  if (length < 0 || static_cast<size_t>(length) >= sizeof entry) return 0;
  return appendText(entry, MODULE_LIST);
}

}  // namespace

void moduleStartup() {
  copyDescription(hostDescription("GUNMO.MDF"));

  messageHandle = hostOpenMessages("gunmo.mcv");
  if (messageHandle == HOST_NO_MESSAGES) {
    reportFailure("cannot open the message file gunmo.mcv");
    return;
  }

  if (!takeChannelStorage()) {
    reportFailure(visits == nullptr ? "cannot take storage for the visit records"
                                    : "cannot take storage for the player records");
    closeMessageFile();
    return;
  }

  moduleDescriptor.input = onInput;
  moduleDescriptor.shutdown = onShutdown;
  stateNumber = hostRegister(&moduleDescriptor);
  if (stateNumber < 1) {
    reportFailure("the host refused the registration");
    closeMessageFile();
    return;
  }

  if (!appendModuleEntry()) {
    reportFailure("cannot write the module's entry to IGMLIST.DAT");
    return;
  }
  hostStatus(STATUS_TITLE, "Initialization Successful");
}

extern "C" void _INIT__ARSNL() { moduleStartup(); }

void onShutdown() { closeMessageFile(); }

int fileExists(const char* name) {
  HostFile* file = hostOpen(name, HOST_READ_BINARY);
  if (file == nullptr) return 0;
  hostClose(file);
  return 1;
}

int appendText(const char* text, const char* fileName) {
  const size_t length = std::strlen(text);
  if (length == 0) return 1;
  if (length > INT32_MAX) return 0;
  const int readable = fileExists(fileName);
  // The size is what a failed write is cut back to; it also keeps a file
  // that is there but cannot be read from being created afresh, which would
  // wipe it.
  const int64_t formerSize = hostFileSize(fileName);
  if (readable && formerSize < 0) return 0;
  const int existed = formerSize >= 0;
  HostFile* file = hostOpen(fileName, existed ? HOST_APPEND_BINARY : HOST_CREATE_BINARY);
  if (file == nullptr) return 0;
  const int32_t written = hostWrite(file, text, static_cast<int32_t>(length));
  const int closed = hostClose(file);
  if (written == static_cast<int32_t>(length) && closed) return 1;
  if (formerSize >= 0) {
    hostTruncate(fileName, formerSize);
  } else if (!hostDelete(fileName)) {
    hostTruncate(fileName, 0);
  }
  return 0;
}
