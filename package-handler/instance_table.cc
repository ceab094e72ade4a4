#include "instance_table.h"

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
  for (size_t i = 0; i < kInstanceSlotCount; ++i) {
    uint8_t* slot = Slot(i);
    uint32_t current = 0;
    std::memcpy(&current, slot, sizeof(current));
    if (current != 0) continue;
    std::memset(slot, 0, kInstanceSlotSize);
    std::memcpy(slot, &owner, sizeof(owner));
    const DWORD thread = ::GetCurrentThreadId();
    std::memcpy(slot + kInstanceSlotThreadOffset, &thread, sizeof(thread));
    index_ = static_cast<int>(i);
    return;
  }
}

InstanceSlot::~InstanceSlot() {
  if (index_ >= 0 && view_) std::memset(Slot(static_cast<size_t>(index_)), 0, kInstanceSlotSize);
}

}  // namespace tarvik
