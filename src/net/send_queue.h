// Outgoing bytes of one stream. ngtcp2 does not copy stream data: what it was handed
// must stay at the same address until the peer acknowledged it, so the bytes live in
// whole chunks that are let go once acknowledged. A chunk may be shared with other
// streams (one document sent to many peers); it is freed when the last of them lets go.
#pragma once

#include <ngtcp2/ngtcp2.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace vantrel::net {

class SendQueue {
 public:
  void Push(std::string bytes) {
    if (bytes.empty()) return;
    Push(std::make_shared<const std::string>(std::move(bytes)));
  }
  void Push(std::shared_ptr<const std::string> bytes) {
    if (!bytes || bytes->empty()) return;
    total_ += bytes->size();
    chunks_.push_back(std::move(bytes));
  }
  void SetFin() { fin_ = true; }
  bool fin() const { return fin_; }

  // True while bytes or the FIN still have to be handed to ngtcp2.
  bool HasUnsent() const { return sent_ < total_ || (fin_ && !finSent_); }
  // Bytes handed to ngtcp2 so far: the stream offset the next piece starts at.
  uint64_t Sent() const { return sent_; }
  // Bytes queued and not yet acknowledged.
  uint64_t Unacked() const { return total_ - base_; }

  // Fills `v` with the bytes not yet handed to ngtcp2; returns how many entries it used.
  size_t Unsent(ngtcp2_vec* v, size_t max) const {
    size_t n = 0;
    uint64_t off = base_;
    for (const std::shared_ptr<const std::string>& c : chunks_) {
      if (n == max) break;
      const uint64_t end = off + c->size();
      if (end > sent_) {
        const size_t skip = sent_ > off ? static_cast<size_t>(sent_ - off) : 0;
        // ngtcp2 only reads stream data; its vector type just lacks the const.
        v[n].base = reinterpret_cast<uint8_t*>(const_cast<char*>(c->data())) + skip;
        v[n].len = c->size() - skip;
        ++n;
      }
      off = end;
    }
    return n;
  }

  // ngtcp2 took `n` more bytes (and the FIN, when `finTaken`).
  void MarkSent(uint64_t n, bool finTaken) {
    sent_ += n;
    if (finTaken && fin_ && sent_ == total_) finSent_ = true;
  }

  // The peer acknowledged everything below stream offset `upto`.
  void Acked(uint64_t upto) {
    while (!chunks_.empty() && base_ + chunks_.front()->size() <= upto) {
      base_ += chunks_.front()->size();
      chunks_.pop_front();
    }
  }

 private:
  std::deque<std::shared_ptr<const std::string>> chunks_;
  uint64_t base_ = 0;   // stream offset of chunks_.front()[0]
  uint64_t sent_ = 0;   // bytes handed to ngtcp2
  uint64_t total_ = 0;  // bytes queued
  bool fin_ = false;
  bool finSent_ = false;
};

}  // namespace vantrel::net
