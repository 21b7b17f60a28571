// The module's whole view of the BBS host: its data, its services and its
// file interface. Everything a module does to the outside world goes
// through this header. The stand-in host behind it lives in this folder;
// programs and tests drive it through host/standin.h.
//
// The host calls a module one call at a time, with hostChannel and hostUser
// set for the channel of the call. The data below is valid only during such
// a call (and during a module's start-up, where hostChannelCount is set).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Host data, valid during each call --------------------------------------

struct HostUserRecord {
  uint16_t moduleState;  // module that receives the channel's input; 0 = host's top level
  uint16_t subState;     // the owning module's own state for the channel
};

extern int hostChannelCount;      // number of channels, 1 to 256
extern int hostChannel;           // channel number of the current call
extern HostUserRecord* hostUser;  // the current channel's user record
extern int hostWordCount;         // words in the input line of the call
extern char** hostWords;          // the words, hostWordCount of them, then a null

// ---- Module registration ----------------------------------------------------

using HostInputRoutine = int (*)();
using HostShutdownRoutine = void (*)();
using HostUnusedRoutine = void (*)();

// Handed to hostRegister. The host keeps a copy; slots a module leaves null
// are never called.
struct ModuleDescriptor {
  char description[25];                // at most 24 characters and a terminator
  HostUnusedRoutine slot1;             // not used by the host
  HostInputRoutine input;              // slot 2: a channel of the module has input
  HostUnusedRoutine slots3to8[6];      // not used by the host
  HostShutdownRoutine shutdown;        // slot 9: the host is stopping
};

// Registers the module whose start-up routine is running and returns its
// state number: numbers are given from 1 in the order of registration, and a
// module that registers again gets the number it had.
int16_t hostRegister(const ModuleDescriptor* descriptor);

// The description from a module description file ("Description: ..." line);
// a missing file gives "" and a warning in the host's log. The text lives
// until the next call.
const char* hostDescription(const char* fileName);

// A line in the host's log with the time: the start-up status report.
void hostStatus(const char* title, const char* detail);

// A line in the host's log for a failure that a module meets after start-up.
void hostLog(const char* text);

// Zero-filled storage, owned by the host and freed when the host stops.
// Returns null when the storage cannot be taken.
void* hostAllocZeroed(size_t byteCount);

// ---- Message files ----------------------------------------------------------

// Handles of open message files are positive; HOST_NO_MESSAGES is what
// hostOpenMessages returns for a file that is missing or malformed (the
// host's log names the file and the line).
constexpr int32_t HOST_NO_MESSAGES = 0;

int32_t hostOpenMessages(const char* fileName);
void hostSelectMessages(int32_t handle);  // serves hostMessage and hostYesNo
void hostCloseMessages(int32_t handle);

// Appends message `number` of the selected file to the output buffer, each
// "%s" taking the next argument. Arguments are inserted as they are, never
// interpreted; a placeholder with no argument left yields nothing.
void hostMessageWith(int number, int argumentCount, const char* const* arguments);
// The same for a literal format text.
void hostTextWith(const char* format, int argumentCount, const char* const* arguments);

template <typename... Texts>
void hostMessage(int number, Texts... texts) {
  const char* arguments[] = {static_cast<const char*>(texts)..., nullptr};
  hostMessageWith(number, static_cast<int>(sizeof...(texts)), arguments);
}

template <typename... Texts>
void hostText(const char* format, Texts... texts) {
  const char* arguments[] = {static_cast<const char*>(texts)..., nullptr};
  hostTextWith(format, static_cast<int>(sizeof...(texts)), arguments);
}

// Delivers what was formatted since the last send to the channel of the
// current call. Text formatted during a call never reaches another channel.
void hostSend(int channel);

// Option `option` of the selected message file for the current user:
// nonzero for yes. The host may hold a per-user answer that overrides it.
int hostYesNo(int option);

// Nonzero when the two texts are equal without regard to the case of ASCII
// letters.
int hostSameText(const char* first, const char* second);

// The decimal text of `value` in the host's own storage, which may be changed
// in place until the next call and holds HOST_NUMBER_TEXT_SIZE bytes: room
// for the grouped form of any 32-bit value.
constexpr size_t HOST_NUMBER_TEXT_SIZE = 34;
char* hostNumberText(int32_t value);

// ---- Communications ---------------------------------------------------------

// Receives each character of the channel while armed; the host takes the
// character it returns in place of the one received (0 takes nothing).
using CommsInterceptor = int (*)(int channel, int key);

// Arms (routine) or removes (nullptr) the channel's keystroke interceptor.
void commsSetInterceptor(int channel, CommsInterceptor routine);

// Queues an input event for the channel: after the current call returns, the
// host calls the input routine of the module named by the channel's
// moduleState at that moment, with an empty input line.
void commsInject(int channel, int status);

// Accepted for compatibility; the stand-in host does nothing with the key.
int commsPassKey(int channel, int key);

// ---- Files ------------------------------------------------------------------
//
// DOS names relative to the BBS directory: backslash separates folders, each
// part matches an existing file or folder without regard to case (the exact
// spelling first). A name that would leave the BBS directory (absolute, a
// drive letter, an empty part, "." or "..") is refused: the open fails.
// So is a part holding a control character, a forward slash or a colon.

enum HostOpenMode {
  HOST_READ_TEXT,      // read; a carriage return before a line feed is dropped
  HOST_READ_BINARY,    // read
  HOST_APPEND_BINARY,  // write at the end of an existing file
  HOST_CREATE_BINARY,  // create or truncate, then write
  HOST_UPDATE_BINARY,  // read and write an existing file, neither created nor cut
};

struct HostFile;  // an open file; owned by the host until hostClose

HostFile* hostOpen(const char* dosName, HostOpenMode mode);  // null when it cannot be opened
// Reads one line of at most size - 1 characters, keeping its line feed, and
// terminates it. Returns 0 at the end of the file (buffer then holds "").
int hostReadLine(HostFile* file, char* buffer, int size);
int hostSeek(HostFile* file, int32_t offset);  // from the start; 1 on success
int32_t hostRead(HostFile* file, void* buffer, int32_t count);         // bytes read
int32_t hostWrite(HostFile* file, const void* buffer, int32_t count);  // bytes written
// 1 when everything written is in the file. The host makes it reach the
// disk before the channel's caller sees anything that follows the close.
int hostClose(HostFile* file);
int hostDelete(const char* dosName);  // 1 on success
// Size of a file in bytes, or -1 when it does not exist.
int64_t hostFileSize(const char* dosName);
// Cuts a file back to `length` bytes; 1 on success. Undoes a partial append.
int hostTruncate(const char* dosName, int64_t length);
