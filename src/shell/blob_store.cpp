/*
 * Keeps binary results in an id-keyed map tagged with the page load that asked for them, hands
 * each out once, and drops them on a page change or with age. Ids come from a counter that is
 * never reset, so an id from an old page never names a newer blob.
 */
#include "shell/blob_store.h"

#include <iterator>

namespace orvane::shell {

std::size_t BlobStore::new_page() {
  ++page_;
  // Measured before clearing, so the caller learns how many bytes the old page left behind.
  const std::size_t dropped = bytes_held();
  blobs_.clear();
  return dropped;
}

std::optional<std::string> BlobStore::put(std::uint64_t page, Bytes bytes, Clock::time_point now) {
  // A result for any page but the current one is refused; the moved-in bytes go away with the
  // parameter.
  if (page != page_) return std::nullopt;
  std::string id = std::to_string(++next_id_);
  blobs_[id] = Blob{std::make_unique<Bytes>(std::move(bytes)), now};
  return id;
}

std::unique_ptr<BlobStore::Bytes> BlobStore::take(const std::string& id) {
  const auto found = blobs_.find(id);
  if (found == blobs_.end()) return nullptr;
  auto bytes = std::move(found->second.bytes);
  blobs_.erase(found);
  return bytes;
}

std::size_t BlobStore::expire(Clock::time_point now) {
  std::size_t dropped = 0;
  std::erase_if(blobs_, [&](const auto& entry) {
    // A blob is kept while strictly younger than the lifetime: with 15s, one stored at t0 survives
    // at t0 + 15s - 1ms and goes at t0 + 15s.
    if (now - entry.second.stored < lifetime_) return false;
    dropped += entry.second.bytes->size();
    return true;
  });
  return dropped;
}

std::size_t BlobStore::bytes_held() const {
  std::size_t total = 0;
  for (const auto& [id, blob] : blobs_) total += blob.bytes->size();
  return total;
}

}  // namespace orvane::shell
