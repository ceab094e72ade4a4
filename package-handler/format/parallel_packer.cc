#include "package-handler/format/parallel_packer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace package_format {
namespace {

// Receives one entry as it is packed.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  // The entry, complete but for its sizes; false stops the packing.
  virtual bool Opened(const PackageEntry& entry) = 0;
  // Packed bytes standing for `source_bytes` more source bytes.
  virtual bool Data(ByteSpan packed, uint64_t source_bytes) = 0;
};

// What one thread reuses from entry to entry.
struct PackBuffers {
  std::vector<uint8_t> piece;
  EntryDeflater deflater;
};

// Fills `piece` from `source` until it is full or the source ends.
bool FillPiece(PackSource* source, std::vector<uint8_t>* piece, size_t* filled, bool* ended) {
  *filled = 0;
  while (*filled < piece->size()) {
    size_t got = 0;
    if (!source->Read(piece->data() + *filled, piece->size() - *filled, &got)) return false;
    if (got == 0) {
      *ended = true;
      break;
    }
    *filled += got;
  }
  return true;
}

// Packs entry `index` into `sink`: kOk; kCannotOpen when the source cannot
// be opened or read; kCannotMap when deflating fails; kSinkFailed when the
// sink refused.
PackageStatus PackOne(PackInput* input, size_t index, PackBuffers* buffers, EntrySink* sink) {
  PackageEntry entry;
  const std::unique_ptr<PackSource> source = input->Open(index, &entry);
  if (!source) return PackageStatus::kCannotOpen;
  std::vector<uint8_t>& piece = buffers->piece;
  piece.resize(kSourcePieceSize);
  size_t filled = 0;
  bool ended = false;
  if (!FillPiece(source.get(), &piece, &filled, &ended)) return PackageStatus::kCannotOpen;
  source->Describe({piece.data(), filled}, &entry);
  if (!sink->Opened(entry)) return PackageStatus::kSinkFailed;
  if (ended && filled < kMinCompressedSize) {
    return filled == 0 || sink->Data({piece.data(), filled}, filled) ? PackageStatus::kOk
                                                                      : PackageStatus::kSinkFailed;
  }
  if (!buffers->deflater.Start()) return PackageStatus::kCannotMap;
  // Source bytes count with the next packed bytes deflate gives.
  uint64_t unaccounted = 0;
  bool refused = false;
  const auto emit = [&](ByteSpan packed) {
    refused = !sink->Data(packed, unaccounted);
    unaccounted = 0;
    return !refused;
  };
  for (;;) {
    unaccounted += filled;
    if (!buffers->deflater.Feed({piece.data(), filled}, ended, emit)) {
      return refused ? PackageStatus::kSinkFailed : PackageStatus::kCannotMap;
    }
    if (ended) return PackageStatus::kOk;
    if (!FillPiece(source.get(), &piece, &filled, &ended)) return PackageStatus::kCannotOpen;
  }
}

PackResult Failed(PackageStatus status, size_t index) {
  PackResult result;
  result.status = status;
  if (status == PackageStatus::kCannotOpen) result.failed_entry = index;
  return result;
}

// Feeds the writer directly, entry after entry.
class WriterSink final : public EntrySink {
 public:
  explicit WriterSink(PackageWriter* writer) : writer_(writer) {}
  bool Opened(const PackageEntry& entry) override {
    status_ = writer_->OpenEntry(entry);
    return status_ == PackageStatus::kOk;
  }
  bool Data(ByteSpan packed, uint64_t source_bytes) override {
    status_ = writer_->WriteData(packed, source_bytes);
    return status_ == PackageStatus::kOk;
  }
  PackageStatus status() const { return status_; }

 private:
  PackageWriter* writer_;
  PackageStatus status_ = PackageStatus::kOk;
};

PackResult PackOnCallingThread(PackInput* input, PackageWriter* writer,
                               const PackOptions& options) {
  PackBuffers buffers;
  for (size_t i = 0; i < input->entry_count(); ++i) {
    if (options.progress) options.progress(i);
    WriterSink sink(writer);
    PackageStatus status = PackOne(input, i, &buffers, &sink);
    if (status == PackageStatus::kSinkFailed) status = sink.status();
    if (status != PackageStatus::kOk) return Failed(status, i);
    writer->CloseEntry();
  }
  return PackResult();
}

// Workers claim the entries that are large for the run first, largest
// first, then the others in list order, at most window_ ahead of the one
// being written (enough that small files keep every worker busy). Each packs
// into a buffer of its own and hands it to the entry's slot when it is done,
// or in pieces of kHandOffSize while it streams. The calling thread writes
// the slot of the next entry as its bytes arrive. The slots of the other
// entries hold at most budget_ bytes, but for the next entry's, which is
// drained. A large entry starts early only when budget_ bytes more can
// hold all it may pack, so that it never waits for its turn, and fewer of
// them than workers are packed at once, so that the entry being written
// always has a worker.
class Pipeline {
 public:
  Pipeline(PackInput* input, PackageWriter* writer, const PackOptions& options, unsigned threads)
      : input_(input),
        writer_(writer),
        options_(options),
        threads_(threads),
        budget_(threads * kPackedBufferLimit),
        window_(size_t{64} * threads),
        claimed_(input->entry_count()) {
    std::vector<uint64_t> sizes(input->entry_count());
    uint64_t total = 0;
    for (size_t i = 0; i < sizes.size(); ++i) total += sizes[i] = input->expected_size(i);
    const uint64_t large = std::max<uint64_t>(kMinLargeEntry, total / (kLargeShare * threads));
    for (size_t i = 0; i < sizes.size(); ++i) {
      // More than deflate can give for the entry.
      const uint64_t room = sizes[i] + sizes[i] / 64 + kHandOffSize;
      if (sizes[i] >= large && room <= budget_) large_.push_back({i, static_cast<size_t>(room)});
    }
    std::stable_sort(large_.begin(), large_.end(),
                     [](const Large& a, const Large& b) { return a.room > b.room; });
  }

  PackResult Run() {
    {
      // Workers claim nothing before the limit below is known.
      const std::lock_guard<std::mutex> lock(mutex_);
      for (unsigned t = 0; t < threads_; ++t) {
        try {
          workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
          break;  // fewer workers
        }
      }
      large_limit_ = workers_.empty() ? 0 : workers_.size() - 1;
    }
    if (workers_.empty()) return PackOnCallingThread(input_, writer_, options_);
    const PackResult result = WriteAll();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    free_slots_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    return result;
  }

 private:
  static constexpr size_t kHandOffSize = 4 * kContentChunkSize;
  // An entry is large from this size, or from 1 / (kLargeShare x threads)
  // of the run's bytes when that is more.
  static constexpr uint64_t kMinLargeEntry = 4 * kSourcePieceSize;
  static constexpr uint64_t kLargeShare = 8;
  static constexpr size_t kNoEntry = static_cast<size_t>(-1);

  struct Large {
    size_t index;
    size_t room;  // kept for it until it is written
  };

  struct Slot {
    bool opened = false;
    bool large = false;
    size_t room = 0;  // a large entry's
    PackageEntry entry;
    std::vector<uint8_t> packed;  // not yet written
    uint64_t source_bytes = 0;    // what `packed` stands for
    bool finished = false;
    PackageStatus status = PackageStatus::kOk;  // PackOne's, once finished
  };

  // A worker's sink: its own buffer, handed to the entry's slot.
  class SlotSink final : public EntrySink {
   public:
    SlotSink(Pipeline* pipeline, size_t index, bool large)
        : pipeline_(pipeline), index_(index), large_(large) {}
    bool Opened(const PackageEntry& entry) override {
      entry_ = entry;
      return true;
    }
    bool Data(ByteSpan packed, uint64_t source_bytes) override {
      pending_.insert(pending_.end(), packed.data, packed.data + packed.size);
      pending_bytes_ += source_bytes;
      return pending_.size() < kHandOffSize || HandOff(false, PackageStatus::kOk);
    }
    // Gives the slot what is pending, waiting for room unless the entry is
    // the one being written; false once the run stops.
    bool HandOff(bool finished, PackageStatus status) {
      Pipeline& p = *pipeline_;
      std::unique_lock<std::mutex> lock(p.mutex_);
      const size_t size = pending_.size();
      ++p.room_waiters_;
      p.room_.wait(lock, [&] {
        return p.stop_ || index_ == p.head_ ||
               (large_ ? p.large_buffered_ : p.buffered_ - p.large_buffered_) + size <=
                   p.budget_;
      });
      --p.room_waiters_;
      if (p.stop_) return false;
      Slot& slot = p.slots_[index_];
      if (!slot.opened && status != PackageStatus::kCannotOpen) {
        slot.entry = std::move(entry_);
        slot.opened = true;
      }
      if (slot.packed.empty()) {
        slot.packed.swap(pending_);
      } else {
        slot.packed.insert(slot.packed.end(), pending_.begin(), pending_.end());
      }
      pending_.clear();
      p.buffered_ += size;
      if (large_) p.large_buffered_ += size;
      slot.large = large_;
      slot.source_bytes += pending_bytes_;
      pending_bytes_ = 0;
      slot.finished = finished;
      slot.status = status;
      if (finished && large_) --p.large_packing_;
      if (index_ == p.head_) p.ready_.notify_one();
      return true;
    }

   private:
    Pipeline* pipeline_;
    size_t index_;
    bool large_;
    PackageEntry entry_;
    std::vector<uint8_t> pending_;
    uint64_t pending_bytes_ = 0;
  };

  // The next entry for a worker, and whether it is a large one; kNoEntry
  // when every entry is claimed or the run stops.
  size_t Claim(std::unique_lock<std::mutex>* lock, bool* large) {
    for (;;) {
      if (stop_) return kNoEntry;
      while (large_next_ < large_.size() && claimed_[large_[large_next_].index]) ++large_next_;
      for (size_t k = large_next_; k < large_.size() && large_packing_ < large_limit_; ++k) {
        const Large& candidate = large_[k];
        if (claimed_[candidate.index] || large_room_ + candidate.room > budget_) continue;
        ++large_packing_;
        large_room_ += candidate.room;
        slots_[candidate.index].room = candidate.room;
        claimed_[candidate.index] = true;
        *large = true;
        return candidate.index;
      }
      while (next_ < claimed_.size() && claimed_[next_]) ++next_;
      if (next_ >= claimed_.size()) return kNoEntry;
      if (next_ < head_ + window_) {
        *large = false;
        claimed_[next_] = true;
        return next_++;
      }
      // Woken in a batch, once half the window is free.
      ++slot_waiters_;
      free_slots_.wait(*lock, [&] { return stop_ || next_ < head_ + window_ / 2; });
      --slot_waiters_;
    }
  }

  void Work() {
    PackBuffers buffers;
    for (;;) {
      size_t index = 0;
      bool large = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        index = Claim(&lock, &large);
        if (index == kNoEntry) return;
      }
      SlotSink sink(this, index, large);
      PackageStatus status;
      try {
        status = PackOne(input_, index, &buffers, &sink);
      } catch (const std::bad_alloc&) {
        status = PackageStatus::kCannotMap;
      }
      if (status != PackageStatus::kSinkFailed) sink.HandOff(true, status);
    }
  }

  PackResult WriteAll() {
    std::vector<uint8_t> writing;
    for (size_t i = 0; i < input_->entry_count(); ++i) {
      if (options_.progress) options_.progress(i);
      Slot* slot = nullptr;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        slot = &slots_[i];
      }
      bool open = false;
      PackageStatus status = PackageStatus::kOk;
      for (bool finished = false; !finished;) {
        PackageEntry entry;
        uint64_t source_bytes = 0;
        bool wake = false;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          ready_.wait(lock, [&] { return !slot->packed.empty() || slot->finished; });
          if (!open) {
            if (!slot->opened) return Failed(slot->status, i);
            entry = std::move(slot->entry);
          }
          writing.swap(slot->packed);
          buffered_ -= writing.size();
          if (slot->large) large_buffered_ -= writing.size();
          source_bytes = slot->source_bytes;
          slot->source_bytes = 0;
          finished = slot->finished;
          status = slot->status;
          wake = room_waiters_ != 0;
        }
        if (wake) room_.notify_all();
        if (!open) {
          open = true;
          const PackageStatus opened = writer_->OpenEntry(entry);
          if (opened != PackageStatus::kOk) return Failed(opened, i);
        }
        if (!writing.empty() || source_bytes != 0) {
          const PackageStatus written =
              writer_->WriteData({writing.data(), writing.size()}, source_bytes);
          if (written != PackageStatus::kOk) return Failed(written, i);
          writing.clear();
        }
      }
      if (status != PackageStatus::kOk) return Failed(status, i);
      writer_->CloseEntry();
      bool wake_room = false, wake_slots = false;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        large_room_ -= slot->room;
        slots_.erase(i);
        ++head_;
        wake_room = room_waiters_ != 0;
        wake_slots = slot_waiters_ != 0 && next_ < head_ + window_ / 2;
      }
      if (wake_room) room_.notify_all();
      if (wake_slots) free_slots_.notify_all();
    }
    return PackResult();
  }

  PackInput* const input_;
  PackageWriter* const writer_;
  const PackOptions& options_;
  const unsigned threads_;
  const size_t budget_;
  const size_t window_;
  std::mutex mutex_;
  std::condition_variable room_;        // workers: room or their turn, or stop
  std::condition_variable free_slots_;  // workers: room in the window, or stop
  std::condition_variable ready_;       // the writer: the next entry's slot changed
  // The entries claimed or written; a slot for each of them not yet written
  // (references stay valid while others come and go).
  std::vector<bool> claimed_;
  std::unordered_map<size_t, Slot> slots_;
  std::vector<Large> large_;   // the large entries, largest first
  size_t large_next_ = 0;      // none before it is left to claim
  size_t large_limit_ = 0;     // the most large entries packed at once
  size_t large_packing_ = 0;
  size_t large_room_ = 0;      // kept for the large entries claimed
  size_t large_buffered_ = 0;  // packed bytes of large entries in the slots
  size_t next_ = 0;            // every entry before it is claimed
  size_t head_ = 0;            // the entry being written
  size_t buffered_ = 0;        // packed bytes in the slots
  size_t room_waiters_ = 0;
  size_t slot_waiters_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

unsigned EffectivePackThreads(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  return std::min(threads, kMaxPackThreads);
}

PackResult PackEntries(std::string_view manifest, PackInput* input, PackageOutput* out,
                       const PackOptions& options) {
  PackageWriter writer(out);
  PackResult result;
  result.status = writer.Begin(manifest, input->entry_count());
  if (result.status != PackageStatus::kOk) return result;
  const size_t threads =
      std::min<size_t>(EffectivePackThreads(options.threads), input->entry_count());
  result = threads > 1 ? Pipeline(input, &writer, options, static_cast<unsigned>(threads)).Run()
                       : PackOnCallingThread(input, &writer, options);
  if (result.status == PackageStatus::kOk) result.status = writer.Finish();
  return result;
}

}  // namespace package_format
