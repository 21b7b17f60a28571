// Test bench for the game link: a stand-in host over an in-memory disk,
// the module's per-channel arrays, and two small modules: "GAME", which
// plays the game that gets a player back, and "LINK", whose input routine
// runs the operation under test inside a real call on the test channel.
//
// Ownership: the bench owns the host, the disk and the arrays; TearDown
// stops the host before the arrays go and points the module's globals at
// nothing again.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/channel_state.h"
#include "host/disk.h"
#include "host/host.h"
#include "host/standin.h"
#include "testsupport/module_test_support.h"

namespace linkbench {

// Forwards to a FakeDisk and writes down every path it is asked about and
// every seek offset, so a test can see what was touched and where.
class RecordingDisk : public DiskInterface {
 public:
  explicit RecordingDisk(FakeDisk& disk) : disk_(disk) {}

  std::unique_ptr<DiskFile> open(const std::string& path, DiskOpenMode mode) override {
    touched.push_back(path);
    std::unique_ptr<DiskFile> file = disk_.open(path, mode);
    if (!file) {
      return nullptr;
    }
    return std::make_unique<RecordingFile>(std::move(file), seeks);
  }
  bool remove(const std::string& path) override {
    touched.push_back(path);
    return disk_.remove(path);
  }
  std::optional<std::vector<std::string>> list(const std::string& folder) override {
    touched.push_back(folder);
    return disk_.list(folder);
  }
  bool isFolder(const std::string& path) override {
    touched.push_back(path);
    return disk_.isFolder(path);
  }
  std::optional<int64_t> size(const std::string& path) override {
    touched.push_back(path);
    return disk_.size(path);
  }
  bool truncate(const std::string& path, int64_t length) override {
    touched.push_back(path);
    return disk_.truncate(path, length);
  }

  // 1 when a path handed to the disk contains `part`, compared without case.
  bool touchedAny(const std::string& part) const {
    std::string wanted = upper(part);
    for (const std::string& path : touched) {
      if (upper(path).find(wanted) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  std::vector<std::string> touched;
  std::vector<int64_t> seeks;

 private:
  class RecordingFile : public DiskFile {
   public:
    RecordingFile(std::unique_ptr<DiskFile> file, std::vector<int64_t>& seeks)
        : file_(std::move(file)), seeks_(seeks) {}
    int64_t read(void* buffer, int64_t count) override { return file_->read(buffer, count); }
    int64_t write(const void* buffer, int64_t count) override {
      return file_->write(buffer, count);
    }
    bool seek(int64_t offset) override {
      seeks_.push_back(offset);
      return file_->seek(offset);
    }
    bool close() override { return file_->close(); }

   private:
    std::unique_ptr<DiskFile> file_;
    std::vector<int64_t>& seeks_;
  };

  static std::string upper(std::string text) {
    for (char& character : text) {
      if (character >= 'a' && character <= 'z') {
        character = static_cast<char>(character - 'a' + 'A');
      }
    }
    return text;
  }

  FakeDisk& disk_;
};

inline std::function<void()> operationUnderTest;
inline int16_t gameState = 0;
inline int16_t linkState = 0;

inline int linkInput() {
  if (operationUnderTest) {
    operationUnderTest();
  }
  // As the shop's handlers do: what the operation formatted goes out now.
  hostSend(hostChannel);
  return 1;
}

inline void linkStartup() {
  static ModuleDescriptor descriptor{};
  std::strcpy(descriptor.description, "link under test");
  descriptor.input = linkInput;
  linkState = hostRegister(&descriptor);
}

// A record whose name field holds `name` as counted text.
inline std::string namedRecord(const std::string& name, int seed) {
  std::string bytes = noiseRecord(static_cast<uint32_t>(seed));
  bytes[PLAYER_NAME] = static_cast<char>(name.size());
  bytes.replace(PLAYER_NAME + 1, name.size(), name);
  return bytes;
}

inline std::string asBytes(const PlayerRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.bytes), PLAYER_RECORD_SIZE);
}

inline PlayerRecord asRecord(const std::string& bytes) {
  PlayerRecord record;
  std::memcpy(record.bytes, bytes.data(), PLAYER_RECORD_SIZE);
  return record;
}

class LinkBench : public ::testing::Test {
 protected:
  static constexpr int CHANNELS = 8;
  static constexpr int CHANNEL = 3;

  void SetUp() override {
    HostConfig config;
    config.channels = CHANNELS;
    config.disk = &disk;
    config.observer = &recorder;
    host = std::make_unique<Host>(config);
    host->load({"GAME", gameStandInStartup});
    host->load({"LINK", linkStartup});
    gameState = static_cast<int16_t>(host->stateOf("GAME"));
    visitStore.assign(CHANNELS, VisitRecord{});
    playerStore.assign(CHANNELS, PlayerRecord{});
    visits = visitStore.data();
    players = playerStore.data();
  }

  void TearDown() override {
    host.reset();
    resetModuleGlobals();
    operationUnderTest = nullptr;
  }

  // Runs operation inside a call of LINK on CHANNEL, as the shop would, and
  // returns what that call sent to the channel.
  std::string runInCall(std::function<void()> operation) {
    recorder.sends.clear();
    recorder.calls.clear();
    operationUnderTest = std::move(operation);
    host->user(CHANNEL).moduleState = static_cast<uint16_t>(linkState);
    host->inject(CHANNEL);
    operationUnderTest = nullptr;
    return recorder.sentTo(CHANNEL);
  }

  VisitRecord& visit() { return visitStore[CHANNEL]; }
  PlayerRecord& player() { return playerStore[CHANNEL]; }

  FakeDisk fake;
  RecordingDisk disk{fake};
  RecordingObserver recorder;
  std::unique_ptr<Host> host;
  std::vector<VisitRecord> visitStore;
  std::vector<PlayerRecord> playerStore;
};

}  // namespace linkbench
