// Binary command results waiting for the page to fetch them.
//
// The bridge answers a binary result with an id; the page then fetches the
// bytes from the app scheme, which takes them out of this store. A page that
// never fetches (it was reloaded, navigated away, or its script died between
// the answer and the fetch) must not leave tens of megabytes behind for the
// rest of the process, so results belong to the page load that asked for
// them and are dropped when that page goes, or when nobody fetched them
// within the lifetime. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::shell {

class BlobStore {
 public:
  using Clock = std::chrono::steady_clock;
  using Bytes = std::vector<std::uint8_t>;

  explicit BlobStore(Clock::duration lifetime) : lifetime_(lifetime) {}

  // The page load now showing; results are stamped with it when asked for.
  std::uint64_t page() const { return page_; }
  // A new page replaced the old one: what the old one asked for is dropped,
  // and results of its calls that are still running will be refused.
  // Returns the number of bytes dropped.
  std::size_t new_page();

  // Keeps bytes for a call made by page `page`, returning the id the page
  // fetches them by; nullopt (bytes dropped) when that page is gone.
  std::optional<std::string> put(std::uint64_t page, Bytes bytes, Clock::time_point now);
  // Hands the bytes over once; nullptr for an unknown, taken or dropped id.
  std::unique_ptr<Bytes> take(const std::string& id);
  // Drops the results not fetched within the lifetime; returns the number
  // of bytes dropped.
  std::size_t expire(Clock::time_point now);

  bool empty() const { return blobs_.empty(); }
  std::size_t bytes_held() const;

 private:
  struct Blob {
    std::unique_ptr<Bytes> bytes;
    Clock::time_point stored;
  };
  Clock::duration lifetime_;
  std::uint64_t page_ = 0;
  std::uint64_t next_id_ = 0;
  std::map<std::string, Blob> blobs_;
};

}  // namespace orvane::shell
