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

// Workers claim entries in order, at most kWindow ahead of the one being
// written, and pack each into its slot; the calling thread writes the slot
// of the next entry as its bytes arrive.
class Pipeline {
 public:
  Pipeline(PackInput* input, PackageWriter* writer, const PackOptions& options, unsigned threads)
      : input_(input),
        writer_(writer),
        options_(options),
        threads_(threads),
        slots_(threads + 2) {}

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
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    return result;
  }

 private:
  struct Slot {
    PackageEntry entry;
    bool opened = false;
    std::vector<uint8_t> packed;  // not yet written
    uint64_t source_bytes = 0;    // what `packed` stands for
    bool finished = false;
    PackageStatus status = PackageStatus::kOk;  // PackOne's, once finished
  };

  // A worker's sink: its entry's slot, waiting while the slot is full.
  class SlotSink final : public EntrySink {
   public:
    SlotSink(Pipeline* pipeline, size_t index) : pipeline_(pipeline), index_(index) {}
    bool Opened(const PackageEntry& entry) override {
      std::unique_lock<std::mutex> lock(pipeline_->mutex_);
      Slot& slot = pipeline_->SlotOf(index_);
      slot.entry = entry;
      slot.opened = true;
      pipeline_->NotifyWriter(index_);
      return !pipeline_->stop_;
    }
    bool Data(ByteSpan packed, uint64_t source_bytes) override {
      std::unique_lock<std::mutex> lock(pipeline_->mutex_);
      Slot& slot = pipeline_->SlotOf(index_);
      pipeline_->work_.wait(lock, [&] {
        return pipeline_->stop_ || slot.packed.empty() ||
               slot.packed.size() + packed.size <= kPackedBufferLimit;
      });
      if (pipeline_->stop_) return false;
      slot.packed.insert(slot.packed.end(), packed.data, packed.data + packed.size);
      slot.source_bytes += source_bytes;
      pipeline_->NotifyWriter(index_);
      return true;
    }

   private:
    Pipeline* pipeline_;
    size_t index_;
  };

  Slot& SlotOf(size_t index) { return slots_[index % slots_.size()]; }

  // With the lock held.
  void NotifyWriter(size_t index) {
    if (index == head_) ready_.notify_one();
  }

  void Work() {
    PackBuffers buffers;
    for (;;) {
      size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] {
          return stop_ || next_ >= input_->entry_count() || next_ < head_ + slots_.size();
        });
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
      const std::lock_guard<std::mutex> lock(mutex_);
      Slot& slot = SlotOf(index);
      slot.finished = true;
      slot.status = status;
      NotifyWriter(index);
    }
  }

  PackResult WriteAll() {
    std::vector<uint8_t> writing;
    for (size_t i = 0; i < input_->entry_count(); ++i) {
      if (options_.progress) options_.progress(i);
      Slot& slot = SlotOf(i);
      PackageEntry entry;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return slot.opened || slot.finished; });
        if (!slot.opened) return Failed(slot.status, i);
        entry = slot.entry;
      }
      PackageStatus status = writer_->OpenEntry(entry);
      if (status != PackageStatus::kOk) return Failed(status, i);
      for (bool finished = false; !finished;) {
        uint64_t source_bytes = 0;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          ready_.wait(lock, [&] { return !slot.packed.empty() || slot.finished; });
          writing.swap(slot.packed);
          source_bytes = slot.source_bytes;
          slot.source_bytes = 0;
          finished = slot.finished;
          status = slot.status;
        }
        work_.notify_all();
        if (!writing.empty() || source_bytes != 0) {
          const PackageStatus written =
              writer_->WriteData({writing.data(), writing.size()}, source_bytes);
          if (written != PackageStatus::kOk) return Failed(written, i);
          writing.clear();
        }
      }
      if (status != PackageStatus::kOk) return Failed(status, i);
      writer_->CloseEntry();
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        slot = Slot();
        ++head_;
      }
      work_.notify_all();
    }
    return PackResult();
  }

  PackInput* const input_;
  PackageWriter* const writer_;
  const PackOptions& options_;
  const unsigned threads_;
  std::mutex mutex_;
  std::condition_variable work_;   // workers: a slot freed or drained, or stop
  std::condition_variable ready_;  // the writer: the head slot changed
  std::vector<Slot> slots_;
  size_t next_ = 0;  // the next entry to claim
  size_t head_ = 0;  // the entry being written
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
