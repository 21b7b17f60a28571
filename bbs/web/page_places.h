// A browser loads the page, its script and style and opens /ws on a few
// HTTP connections at once: they are one caller logging in, and hold one
// pre-login place between them, not one each. The HTTP connections of one
// address share a place, up to PAGE_CONNECTIONS_PER_PLACE of them; the
// next of that address takes a place of its own, which the next ones share
// again. When the budget closes a shared place to make room, every
// connection sharing it is closed; the place is given back when the last
// of them goes. The trusted proxy's connections carry many browsers, and
// each holds a place of its own.
//
// Lives on the event loop. Ownership: the web site owns it; a share holds
// its place's state, so a share that outlives the list frees it safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bbs/defence/pre_login.h"

// More than the parallel connections a browser opens to one site (six),
// and the page's WebSocket.
constexpr size_t PAGE_CONNECTIONS_PER_PLACE = 8;

// One HTTP connection's part of a place; left when destroyed or released.
class PageShare {
 public:
  PageShare() = default;
  PageShare(PageShare&& other) noexcept;
  PageShare& operator=(PageShare&& other) noexcept;
  PageShare(const PageShare&) = delete;
  PageShare& operator=(const PageShare&) = delete;
  ~PageShare() { release(); }

  void release();
  bool held() const { return group_ != nullptr; }

  // The list's inside, defined where it is built.
  struct Group;
  struct Shared;

 private:
  friend class PagePlaces;
  PageShare(std::weak_ptr<Shared> shared, std::shared_ptr<Group> group, uint64_t id)
      : shared_(std::move(shared)), group_(std::move(group)), id_(id) {}
  std::weak_ptr<Shared> shared_;
  std::shared_ptr<Group> group_;
  uint64_t id_ = 0;
};

class PagePlaces {
 public:
  // Takes a new place from the budget for an address; `close` ends every
  // connection sharing it. An empty place when none can be made.
  using TakePlace = std::function<PreLoginPlace(std::function<void()> close)>;

  explicit PagePlaces(size_t perPlace = PAGE_CONNECTIONS_PER_PLACE);

  // A share of the address's open place for a connection that `close`
  // ends, or of a new one taken through `take` when there is none with
  // room (`shared` false: always a new one, shared with nobody). An empty
  // share when no place can be made.
  PageShare join(const std::string& address, bool shared, std::function<void()> close,
                 const TakePlace& take);

 private:
  std::shared_ptr<PageShare::Shared> shared_;
};
