#include "package-handler/format/parallel_packer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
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

// Workers claim entries in order, at most slots_.size() ahead of the one
// being written (enough that small files keep every worker busy), pack each
// into a buffer of their own and hand it to the entry's slot when it is
// done, or in pieces of kHandOffSize while it streams. The calling thread
// writes the slot of the next entry as its bytes arrive. The slots hold at
// most budget_ bytes in all, but for the next entry's, which is drained.
class Pipeline {
 public:
  Pipeline(PackInput* input, PackageWriter* writer, const PackOptions& options, unsigned threads)
      : input_(input),
        writer_(writer),
        options_(options),
        threads_(threads),
        budget_(threads * kPackedBufferLimit),
        slots_(size_t{64} * threads) {}

  PackResult Run() {
    for (unsigned t = 0; t < threads_; ++t) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // fewer workers
      }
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

  struct Slot {
    bool opened = false;
    PackageEntry entry;
    std::vector<uint8_t> packed;  // not yet written
    uint64_t source_bytes = 0;    // what `packed` stands for
    bool finished = false;
    PackageStatus status = PackageStatus::kOk;  // PackOne's, once finished
  };

  // A worker's sink: its own buffer, handed to the entry's slot.
  class SlotSink final : public EntrySink {
   public:
    SlotSink(Pipeline* pipeline, size_t index) : pipeline_(pipeline), index_(index) {}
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
      ++p.room_waiters_;
      p.room_.wait(lock, [&] {
        return p.stop_ || index_ == p.head_ || p.buffered_ + pending_.size() <= p.budget_;
      });
      --p.room_waiters_;
      if (p.stop_) return false;
      Slot& slot = p.SlotOf(index_);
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
      p.buffered_ += slot.packed.size();
      slot.source_bytes += pending_bytes_;
      pending_bytes_ = 0;
      slot.finished = finished;
      slot.status = status;
      if (index_ == p.head_) p.ready_.notify_one();
      return true;
    }

   private:
    Pipeline* pipeline_;
    size_t index_;
    PackageEntry entry_;
    std::vector<uint8_t> pending_;
    uint64_t pending_bytes_ = 0;
  };

  Slot& SlotOf(size_t index) { return slots_[index % slots_.size()]; }

  void Work() {
    PackBuffers buffers;
    for (;;) {
      size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (next_ >= head_ + slots_.size()) {
          // Woken in a batch, once half the slots are free.
          ++slot_waiters_;
          free_slots_.wait(lock, [&] {
            return stop_ || next_ >= input_->entry_count() || next_ < head_ + slots_.size() / 2;
          });
          --slot_waiters_;
        }
        if (stop_ || next_ >= input_->entry_count()) return;
        index = next_++;
      }
      SlotSink sink(this, index);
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
      Slot& slot = SlotOf(i);
      bool open = false;
      PackageStatus status = PackageStatus::kOk;
      for (bool finished = false; !finished;) {
        PackageEntry entry;
        uint64_t source_bytes = 0;
        bool wake = false;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          ready_.wait(lock, [&] { return !slot.packed.empty() || slot.finished; });
          if (!open) {
            if (!slot.opened) return Failed(slot.status, i);
            entry = std::move(slot.entry);
          }
          writing.swap(slot.packed);
          buffered_ -= writing.size();
          source_bytes = slot.source_bytes;
          slot.source_bytes = 0;
          finished = slot.finished;
          status = slot.status;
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
        slot = Slot();
        ++head_;
        wake_room = room_waiters_ != 0;
        wake_slots = slot_waiters_ != 0 && next_ < head_ + slots_.size() / 2;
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
  std::mutex mutex_;
  std::condition_variable room_;        // workers: room or their turn, or stop
  std::condition_variable free_slots_;  // workers: slots to claim, or stop
  std::condition_variable ready_;       // the writer: the next entry's slot changed
  std::vector<Slot> slots_;
  size_t next_ = 0;      // the next entry to claim
  size_t head_ = 0;      // the entry being written
  size_t buffered_ = 0;  // packed bytes in the slots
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
