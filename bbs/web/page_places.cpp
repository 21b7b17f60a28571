#include "bbs/web/page_places.h"

#include <utility>

struct PageShare::Group {
  std::string address;
  PreLoginPlace place;
  std::map<uint64_t, std::function<void()>> members;  // each connection's close
};

struct PageShare::Shared {
  size_t perPlace = PAGE_CONNECTIONS_PER_PLACE;
  uint64_t nextId = 1;
  std::map<std::string, std::weak_ptr<PageShare::Group>> open;  // by address, the one taking more
};

namespace {

// The open group of the address is `group`: it takes no more.
void stopJoining(PageShare::Shared& shared, const std::shared_ptr<PageShare::Group>& group) {
  auto open = shared.open.find(group->address);
  if (open != shared.open.end() && open->second.lock() == group) shared.open.erase(open);
}

}  // namespace

PageShare::PageShare(PageShare&& other) noexcept
    : shared_(std::move(other.shared_)), group_(std::move(other.group_)), id_(other.id_) {
  other.group_.reset();
}

PageShare& PageShare::operator=(PageShare&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::move(other.shared_);
    group_ = std::move(other.group_);
    id_ = other.id_;
    other.group_.reset();
  }
  return *this;
}

void PageShare::release() {
  if (!group_) return;
  std::shared_ptr<Group> group = std::move(group_);
  group_.reset();
  group->members.erase(id_);
  if (!group->members.empty()) return;
  group->place.release();
  if (std::shared_ptr<Shared> shared = shared_.lock()) stopJoining(*shared, group);
}

PagePlaces::PagePlaces(size_t perPlace) : shared_(std::make_shared<PageShare::Shared>()) {
  shared_->perPlace = perPlace < 1 ? 1 : perPlace;
}

PageShare PagePlaces::join(const std::string& address, bool shared, std::function<void()> close,
                           const TakePlace& take) {
  if (shared) {
    auto open = shared_->open.find(address);
    std::shared_ptr<PageShare::Group> group =
        open == shared_->open.end() ? nullptr : open->second.lock();
    if (group && group->members.size() < shared_->perPlace) {
      uint64_t id = shared_->nextId++;
      group->members.emplace(id, std::move(close));
      return PageShare(shared_, group, id);
    }
  }
  auto group = std::make_shared<PageShare::Group>();
  group->address = address;
  // Made room for another: every connection sharing it ends, and it takes
  // no more. The members are moved out first, since a close may leave.
  group->place = take([weak = std::weak_ptr<PageShare::Group>(group),
                       list = std::weak_ptr<PageShare::Shared>(shared_)] {
    std::shared_ptr<PageShare::Group> closed = weak.lock();
    if (!closed) return;
    if (std::shared_ptr<PageShare::Shared> owner = list.lock()) stopJoining(*owner, closed);
    std::map<uint64_t, std::function<void()>> members;
    members.swap(closed->members);
    for (auto& [id, end] : members) {
      if (end) end();
    }
  });
  if (!group->place.held()) return {};
  uint64_t id = shared_->nextId++;
  group->members.emplace(id, std::move(close));
  // A full one before it keeps its members, and goes with the last.
  if (shared) shared_->open[address] = group;
  return PageShare(shared_, group, id);
}
