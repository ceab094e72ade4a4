// The shared instance table FV_INSTANCEINFO: a named paging-file section of
// 300 slots that every process on the machine sees. A slot is claimed by an
// atomic compare-and-swap of its owner field, so concurrent claims, also from
// other processes, never share a slot.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "framework/unique_resource.h"

namespace tarvik {

inline constexpr char kInstanceTableName[] = "FV_INSTANCEINFO";
inline constexpr size_t kInstanceTableSize = 240008;
inline constexpr size_t kInstanceTableHeaderSize = 8;  // blink time, reserved
inline constexpr size_t kInstanceSlotCount = 300;
inline constexpr size_t kInstanceSlotSize = 800;
// Slot layout: owner, three reserved dwords, three 260-byte texts, owning
// thread.
inline constexpr size_t kInstanceSlotThreadOffset = 796;

// One claimed slot of the table, held for the object's life.
class InstanceSlot {
 public:
  // Opens or creates the table (the creator writes the caret blink time,
  // 30000 given as 1000) and claims the first free slot for `owner`, which
  // must not be 0. When the table cannot be mapped or every slot is taken,
  // nothing is claimed.
  explicit InstanceSlot(uint32_t owner);
  // Zeroes the claimed slot, unmaps the table and closes it.
  ~InstanceSlot();
  InstanceSlot(const InstanceSlot&) = delete;
  InstanceSlot& operator=(const InstanceSlot&) = delete;

  // The claimed slot's index, -1 when none was claimed.
  int index() const { return index_; }

 private:
  uint8_t* Slot(size_t index) const;
  volatile LONG* Owner(size_t index) const;

  fw::UniqueHandle section_;
  fw::UniqueMappedView view_;
  int index_ = -1;
};

}  // namespace tarvik
