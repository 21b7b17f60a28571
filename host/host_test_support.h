// Test support for the host's own tests: an observer and a top level that
// record everything in order, and probe modules whose routines record what
// they saw and do what the test asks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/disk.h"
#include "host/standin.h"

// One thing the host did, as the observer and the top level saw it.
struct Seen {
  Seen(std::string kind, int channel = -1, std::string text = "", int returned = 0,
       uint16_t moduleState = 0, uint16_t subState = 0)
      : kind(std::move(kind)), channel(channel), text(std::move(text)), returned(returned),
        moduleState(moduleState), subState(subState) {}

  std::string kind;  // sent, echoed, called, status, logged, entered, line
  int channel;
  std::string text;  // bytes, module key, log line, "title|detail"
  int returned;
  uint16_t moduleState;
  uint16_t subState;

  bool operator==(const Seen&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << seen.kind << "(" << seen.channel << ", \"" << seen.text << "\", " << seen.returned
             << ", " << seen.moduleState << ", " << seen.subState << ")";
}

class Recorder : public HostObserver, public HostTopLevel {
 public:
  void sent(int channel, std::string_view bytes) override {
    events.push_back({"sent", channel, std::string(bytes)});
  }
  void echoed(int channel, std::string_view bytes) override {
    events.push_back({"echoed", channel, std::string(bytes)});
  }
  void echoTurned(int channel, bool on) override {
    events.push_back({"echo turned", channel, on ? "on" : "off"});
  }
  void called(int channel, std::string_view key, int returned, uint16_t moduleState,
              uint16_t subState) override {
    events.push_back({"called", channel, std::string(key), returned, moduleState, subState});
  }
  void status(std::string_view title, std::string_view detail) override {
    events.push_back({"status", -1, std::string(title) + "|" + std::string(detail)});
  }
  void logged(std::string_view line) override { events.push_back({"logged", -1, std::string(line)}); }
  void entered(int channel) override { events.push_back({"entered", channel}); }
  void line(int channel, std::string_view text) override {
    events.push_back({"line", channel, std::string(text)});
    if (onLine) onLine(channel, text);
  }

  std::vector<Seen> of(const std::string& kind) const {
    std::vector<Seen> found;
    for (const Seen& seen : events) {
      if (seen.kind == kind) found.push_back(seen);
    }
    return found;
  }
  // Everything but log lines, for checks of order.
  std::vector<Seen> withoutLog() const {
    std::vector<Seen> found;
    for (const Seen& seen : events) {
      if (seen.kind != "logged") found.push_back(seen);
    }
    return found;
  }
  std::string echoedOn(int channel) const {
    std::string all;
    for (const Seen& seen : events) {
      if (seen.kind == "echoed" && seen.channel == channel) all += seen.text;
    }
    return all;
  }
  std::string sentTo(int channel) const {
    std::string all;
    for (const Seen& seen : events) {
      if (seen.kind == "sent" && seen.channel == channel) all += seen.text;
    }
    return all;
  }
  bool loggedSomething(const std::string& part) const {
    for (const Seen& seen : events) {
      if (seen.kind == "logged" && seen.text.find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<Seen> events;
  std::function<void(int, std::string_view)> onLine;
};

// What an input routine saw when the host called it.
struct ProbeCall {
  int channel;
  int channelCount;
  std::vector<std::string> words;
  bool wordsTerminated;
  uint16_t moduleState;
  uint16_t subState;
};

// A module for tests: registers (or not) at start-up, records its calls,
// and runs `act` in each call, whose result the routine returns.
struct Probe {
  std::string key;
  bool registers = true;
  int16_t registeredAs = -1;
  int startups = 0;
  int shutdowns = 0;
  int depth = 0;     // calls of this probe running now
  int deepest = 0;   // the most that ever ran at once
  std::vector<ProbeCall> calls;
  std::function<int()> act;
};

inline Probe probes[4];

template <int N>
int probeInput() {
  Probe& probe = probes[N];
  ++probe.depth;
  probe.deepest = std::max(probe.deepest, probe.depth);
  ProbeCall call{hostChannel, hostChannelCount, {}, hostWords[hostWordCount] == nullptr,
                 hostUser->moduleState, hostUser->subState};
  for (int i = 0; i < hostWordCount; ++i) call.words.emplace_back(hostWords[i]);
  probe.calls.push_back(call);
  int result = probe.act ? probe.act() : 1;
  --probe.depth;
  return result;
}

template <int N>
void probeShutdown() {
  ++probes[N].shutdowns;
}

template <int N>
void probeStartup() {
  Probe& probe = probes[N];
  ++probe.startups;
  if (!probe.registers) return;
  ModuleDescriptor descriptor{};
  std::strcpy(descriptor.description, "Probe");
  descriptor.input = probeInput<N>;
  descriptor.shutdown = probeShutdown<N>;
  probe.registeredAs = hostRegister(&descriptor);
}

template <int N>
HostModule probeModule() {
  return {probes[N].key, probeStartup<N>};
}

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* keys[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA"};
    for (int i = 0; i < 4; ++i) {
      probes[i] = Probe();
      probes[i].key = keys[i];
    }
  }
  void TearDown() override { host.reset(); }

  Host& start(HostConfig config = {}) {
    config.disk = &disk;
    config.observer = &recorder;
    if (withTopLevel) config.topLevel = &recorder;
    host = std::make_unique<Host>(config);
    return *host;
  }

  void type(int channel, std::string_view text) {
    for (char c : text) host->receive(channel, static_cast<uint8_t>(c));
  }

  // Loads probe 0 and puts the channel in its hands.
  void giveChannelToAlpha(int channel) {
    host->load(probeModule<0>());
    host->user(channel).moduleState = host->stateOf("ALPHA");
  }

  FakeDisk disk;
  Recorder recorder;
  bool withTopLevel = true;
  std::unique_ptr<Host> host;
};
