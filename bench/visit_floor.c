/* The floor of a visit: the file operations that the shop and the game's
 * stand-in must make for one visit (in, buy weapon 1, sell it, out), each
 * as one plain POSIX call on the files of a BBS directory, relative to a
 * directory descriptor held open as the host holds its own, and nothing
 * around them. No file stays open from one operation to the next.
 *
 *   game    the record's name checked before the hand-off  openat pread close
 *   game    the walk of IGMLIST.DAT for the shop's entry   openat read close
 *   game    the hand-off written                           openat write close
 *   module  the hand-off read and deleted                  openat read close unlinkat
 *   module  the record, read twice (hand-off, admission)   fstatat openat pread close
 *   module  the write-back: the name checked in the record fstatat openat pread pwrite
 *           as it is on the disk, then written and synced  [fdatasync] close
 *   module  the hand-back's walk of IGMLIST.DAT            openat read close
 *   game    the record read on return                      openat pread close
 *
 * Usage: bench_visit_floor DIR CHANNEL RECORD VISITS [--sync]
 *          runs VISITS visits' operations on DIR (the hand-off is the
 *          channel's TEMP<CHANNEL>.TMP, the record QVURN/PLAYER.DAT's
 *          number RECORD, put back as it was read) and prints
 *          "floor wall_ns N cpu_ns N calls N" per visit;
 *        bench_visit_floor --list [--sync]
 *          prints the operations, one a line: "who call file". */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { RECORD_SIZE = 236 };
static const char* const MODULE_LIST = "IGMLIST.DAT";
static const char* const PLAYER_FILE = "QVURN/PLAYER.DAT";

static int listing = 0;   /* print the operations instead of making them */
static long calls = 0;
static int ok = 1;

static void note(const char* who, const char* call, const char* file) {
  ++calls;
  if (listing) printf("%s %s %s\n", who, call, file);
}

static void check(int good) { ok = ok && good; }

static int openAt(int dir, const char* who, const char* name, int flags) {
  note(who, "openat", name);
  if (listing) return -1;
  int fd = openat(dir, name, flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  check(fd >= 0);
  return fd;
}

static void closeFd(const char* who, const char* name, int fd) {
  note(who, "close", name);
  if (!listing) check(close(fd) == 0);
}

static void readSome(const char* who, const char* name, int fd, char* buffer, size_t size) {
  note(who, "read", name);
  if (!listing) check(read(fd, buffer, size) > 0);
}

static void readRecord(const char* who, int fd, off_t offset, char* record) {
  note(who, "pread", PLAYER_FILE);
  if (!listing) check(pread(fd, record, RECORD_SIZE, offset) == RECORD_SIZE);
}

static void exists(int dir, const char* name) {
  note("module", "fstatat", name);
  struct stat status;
  if (!listing) check(fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode));
}

static void walkModuleList(int dir, const char* who) {
  char buffer[4096];
  int fd = openAt(dir, who, MODULE_LIST, O_RDONLY);
  readSome(who, MODULE_LIST, fd, buffer, sizeof buffer);
  closeFd(who, MODULE_LIST, fd);
}

static void visit(int dir, const char* handOff, int recordNo, int sync) {
  char buffer[4096];
  char record[RECORD_SIZE];
  const off_t offset = (off_t)recordNo * RECORD_SIZE;

  int fd = openAt(dir, "game", PLAYER_FILE, O_RDONLY);
  readRecord("game", fd, offset, record);
  closeFd("game", PLAYER_FILE, fd);
  walkModuleList(dir, "game");
  int length = snprintf(buffer, sizeof buffer, "QVURN\n%d\n", recordNo);
  fd = openAt(dir, "game", handOff, O_WRONLY | O_CREAT | O_TRUNC);
  note("game", "write", handOff);
  if (!listing) check(write(fd, buffer, (size_t)length) == length);
  closeFd("game", handOff, fd);

  fd = openAt(dir, "module", handOff, O_RDONLY);
  readSome("module", handOff, fd, buffer, sizeof buffer);
  closeFd("module", handOff, fd);
  note("module", "unlinkat", handOff);
  if (!listing) check(unlinkat(dir, handOff, 0) == 0);

  for (int i = 0; i < 2; ++i) {
    exists(dir, PLAYER_FILE);
    fd = openAt(dir, "module", PLAYER_FILE, O_RDONLY);
    readRecord("module", fd, offset, record);
    closeFd("module", PLAYER_FILE, fd);
  }

  exists(dir, PLAYER_FILE);
  fd = openAt(dir, "module", PLAYER_FILE, O_RDWR);
  char onDisk[RECORD_SIZE];
  readRecord("module", fd, offset, onDisk);
  if (!listing) check(memcmp(onDisk, record, 1 + 20) == 0);  /* the name check */
  note("module", "pwrite", PLAYER_FILE);
  if (!listing) check(pwrite(fd, record, RECORD_SIZE, offset) == RECORD_SIZE);
  if (sync) {
    note("module", "fdatasync", PLAYER_FILE);
    if (!listing) check(fdatasync(fd) == 0);
  }
  closeFd("module", PLAYER_FILE, fd);

  walkModuleList(dir, "module");

  fd = openAt(dir, "game", PLAYER_FILE, O_RDONLY);
  readRecord("game", fd, offset, record);
  closeFd("game", PLAYER_FILE, fd);
}

static long long nanoseconds(clockid_t clock) {
  struct timespec now;
  clock_gettime(clock, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

int main(int argc, char** argv) {
  int sync = argc > 1 && strcmp(argv[argc - 1], "--sync") == 0;
  if (argc > 1 && strcmp(argv[1], "--list") == 0) {
    listing = 1;
    visit(-1, "TEMP0.TMP", 0, sync);
    return 0;
  }
  if (argc < 5) {
    fprintf(stderr, "usage: %s DIR CHANNEL RECORD VISITS [--sync] | --list [--sync]\n", argv[0]);
    return 2;
  }
  int dir = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char handOff[32];
  snprintf(handOff, sizeof handOff, "TEMP%d.TMP", atoi(argv[2]));
  int recordNo = atoi(argv[3]);
  long visits = atol(argv[4]);
  if (dir < 0 || visits <= 0) {
    fprintf(stderr, "%s: no folder %s, or no visits\n", argv[0], argv[1]);
    return 2;
  }
  long long wallStart = nanoseconds(CLOCK_MONOTONIC);
  long long cpuStart = nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
  for (long i = 0; i < visits && ok; ++i) visit(dir, handOff, recordNo, sync);
  long long wall = nanoseconds(CLOCK_MONOTONIC) - wallStart;
  long long cpu = nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
  if (!ok) {
    fprintf(stderr, "%s: a file operation failed in %s\n", argv[0], argv[1]);
    return 1;
  }
  printf("floor wall_ns %lld cpu_ns %lld calls %ld\n", wall / visits, cpu / visits, calls / visits);
  return 0;
}
