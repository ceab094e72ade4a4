#include "package-handler/instance_table.h"

#include <cstring>

namespace tarvik {
namespace {

uint32_t BlinkTime() {
  const UINT blink = ::GetCaretBlinkTime();
  return blink == 30000 ? 1000 : blink;
}

}  // namespace

uint8_t* InstanceSlot::Slot(size_t index) const {
  return static_cast<uint8_t*>(view_.get()) + kInstanceTableHeaderSize + index * kInstanceSlotSize;
}

// The owner field that claims a slot; 4-byte aligned in the mapping.
volatile LONG* InstanceSlot::Owner(size_t index) const {
  return reinterpret_cast<volatile LONG*>(Slot(index));
}

InstanceSlot::InstanceSlot(uint32_t owner) {
  section_.reset(::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(kInstanceTableSize), kInstanceTableName));
  if (!section_) return;
  const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
  view_.reset(::MapViewOfFile(section_.get(), FILE_MAP_ALL_ACCESS, 0, 0, kInstanceTableSize));
  if (!view_) return;
  if (created) {
    const uint32_t blink = BlinkTime();
    std::memcpy(view_.get(), &blink, sizeof(blink));
  }
  // Any process may claim at the same time: a slot is ours only when the
  // compare-and-swap of its owner from 0 succeeded.
  for (size_t i = 0; i < kInstanceSlotCount; ++i) {
    if (::InterlockedCompareExchange(Owner(i), static_cast<LONG>(owner), 0) != 0) continue;
    uint8_t* slot = Slot(i);
    std::memset(slot + sizeof(owner), 0, kInstanceSlotSize - sizeof(owner));
    const DWORD thread = ::GetCurrentThreadId();
    std::memcpy(slot + kInstanceSlotThreadOffset, &thread, sizeof(thread));
    index_ = static_cast<int>(i);
    return;
  }
}

InstanceSlot::~InstanceSlot() {
  if (index_ < 0 || !view_) return;
  const size_t index = static_cast<size_t>(index_);
  // The owner goes last, so nobody claims the slot while it is cleared.
  std::memset(Slot(index) + sizeof(uint32_t), 0, kInstanceSlotSize - sizeof(uint32_t));
  ::InterlockedExchange(Owner(index), 0);
}

}  // namespace tarvik
