/*
 * Drives the locked-files question and the shared table of instance slots behind it. A callback
 * set through fw::SetDialogAnswerForTesting plays the user: it gets a dialog's id and window,
 * reads the controls, and its return value closes the dialog. TableView reads the table's raw
 * bytes meanwhile, so slots can be counted both while a dialog is open and after it has gone. Two
 * tests claim InstanceSlot objects directly, from many threads at once and until none is left. The
 * fixture holds a named mutex around each test, since other processes can open the same named
 * table.
 */
#include "package-handler/locked_files_question.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/dialog.h"
#include "package-handler/instance_table.h"
#include "package-handler/resources/resource_ids.h"
#include "package-handler/tests/unpack_fixture.h"

namespace {

std::vector<std::string> ListItems(HWND dialog) {
  std::vector<std::string> items;
  const HWND list = ::GetDlgItem(dialog, IDC_FILE_LIST);
  const LRESULT count = ::SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[1024] = {};
    ::SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

// Text beyond 1023 characters is cut, as the terminator needs the last byte. The zeroed buffer
// makes a missing control read as an empty string.
std::string ControlText(HWND dialog, int id) {
  char text[1024] = {};
  ::GetDlgItemTextA(dialog, id, text, sizeof(text));
  return text;
}

// A view of the whole table, open for the test's life.
class TableView {
 public:
  TableView() {
    // Creating a section whose name exists opens that section, so it doesn't matter whether this
    // view or the question comes first. A new one starts zeroed, which OwnedSlots() counts as no
    // slots.
    section_ = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    tarvik::kInstanceTableSize, tarvik::kInstanceTableName);
    view_ = static_cast<uint8_t*>(::MapViewOfFile(section_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  }
  ~TableView() {
    ::UnmapViewOfFile(view_);
    ::CloseHandle(section_);
  }
  // The caller keeps offset + 4 within the table, as nothing is checked here. memcpy lets the
  // offset be unaligned.
  uint32_t Dword(size_t offset) const {
    uint32_t value = 0;
    std::memcpy(&value, view_ + offset, sizeof(value));
    return value;
  }
  // Slots owned by this thread.
  int OwnedSlots() const {
    int count = 0;
    for (size_t i = 0; i < tarvik::kInstanceSlotCount; ++i) {
      const size_t slot = tarvik::kInstanceTableHeaderSize + i * tarvik::kInstanceSlotSize;
      // Slots of other threads are left out, so the count has to be made on the thread that
      // claimed. A first DWORD of 0 marks a free slot, whatever its thread field still holds.
      if (Dword(slot) != 0 && Dword(slot + tarvik::kInstanceSlotThreadOffset) == ::GetCurrentThreadId()) {
        ++count;
      }
    }
    return count;
  }

 private:
  HANDLE section_ = nullptr;
  uint8_t* view_ = nullptr;
};

// The table is machine-wide, so the tests of concurrent test processes take
// turns with it.
class LockedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    turn_ = ::CreateMutexA(nullptr, FALSE, "TarvikInstanceTableTest");
    ASSERT_NE(turn_, nullptr);
    // WAIT_ABANDONED passes too: it comes when a process ended while holding the mutex, and it
    // still gives this thread the ownership.
    ASSERT_NE(::WaitForSingleObject(turn_, 60000), WAIT_TIMEOUT);
  }
  void TearDown() override {
    // The callbacks capture locals of the test body by reference, and those are gone by now, so no
    // later dialog may reach them.
    fw::SetDialogAnswerForTesting(nullptr);
    ::ReleaseMutex(turn_);
    ::CloseHandle(turn_);
  }

  HANDLE turn_ = nullptr;
};

TEST_F(LockedFilesTest, QuestionShowsNamesAndDetailsShowPaths) {
  // Lives outside the callback because a named section vanishes with its last handle, and the
  // checks after the question has closed still read it.
  std::unique_ptr<TableView> table;
  const std::vector<std::string> files = {"C:\\Program Files\\Demo\\viewer.dll",
                                          "C:\\Program Files\\Demo\\bin\\codec.dll"};
  std::vector<std::string> question_items, detail_items;
  std::string question_text, detail_package;
  int slots_while_open = -1;
  // Runs a second time inside its first run: SendMessageA returns only once the click is handled,
  // so the details dialog is answered by the lower half before the question gets its IDCANCEL.
  fw::SetDialogAnswerForTesting([&](int id, HWND dialog) -> INT_PTR {
    if (id == IDD_LOCKED_FILES) {
      question_items = ListItems(dialog);
      question_text = ControlText(dialog, IDC_QUESTION_TEXT);
      table = std::make_unique<TableView>();
      slots_while_open = table->OwnedSlots();
      ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_DETAILS_BUTTON, BN_CLICKED), 0);
      return IDCANCEL;
    }
    detail_items = ListItems(dialog);
    detail_package = ControlText(dialog, IDC_DETAILS_PACKAGE);
    return IDOK;
  });
  EXPECT_EQ(tarvik::ShowLockedFilesQuestion(files, "demo.dpf"), IDCANCEL);
  EXPECT_EQ(question_items, (std::vector<std::string>{"viewer.dll", "codec.dll"}));
  EXPECT_GT(question_text.size(), std::strlen("demo.dpf"));
  EXPECT_EQ(question_text.substr(question_text.size() - 8), "demo.dpf");
  EXPECT_EQ(detail_items, files);
  EXPECT_EQ(detail_package, "demo.dpf");
  EXPECT_EQ(slots_while_open, 1);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->OwnedSlots(), 0);
  const UINT blink = ::GetCaretBlinkTime();
  // The table's first DWORD carries the caret blink time in milliseconds, except that 30000 is
  // replaced: 530 stays 530, 30000 becomes 1000.
  EXPECT_EQ(table->Dword(0), blink == 30000 ? 1000u : blink);
}

TEST_F(LockedFilesTest, EmptyListAndEmptyPackageName) {
  std::string text;
  // Starts at a value other than the expected 0, so a callback that doesn't run fails the test.
  size_t items = 99;
  fw::SetDialogAnswerForTesting([&](int, HWND dialog) -> INT_PTR {
    text = ControlText(dialog, IDC_QUESTION_TEXT);
    items = ListItems(dialog).size();
    return IDOK;
  });
  EXPECT_EQ(tarvik::ShowLockedFilesQuestion({}, ""), IDOK);
  EXPECT_EQ(items, 0u);
  // An empty package name shows as "<>", whereas "demo.dpf" in the test above shows without
  // brackets.
  EXPECT_EQ(text.substr(text.size() - 2), "<>");
}

// Lets `count` threads go on together, again and again.
class Barrier {
 public:
  explicit Barrier(int count) : count_(count) {}
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiters watch the generation, not arrived_, which the last thread resets to 0 at once. A
    // quick thread may already be arriving for the next round while a slow one has yet to wake;
    // the changed generation still lets the slow one go.
    const int generation = generation_;
    if (++arrived_ == count_) {
      arrived_ = 0;
      ++generation_;
      all_here_.notify_all();
      return;
    }
    all_here_.wait(lock, [&] { return generation != generation_; });
  }

 private:
  const int count_;
  int arrived_ = 0;
  int generation_ = 0;
  std::mutex mutex_;
  std::condition_variable all_here_;
};

// Threads that claim at once, released together, never share a slot.
TEST_F(LockedFilesTest, ConcurrentClaimsGetSlotsOfTheirOwn) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 20;
  Barrier together(kThreads);
  // Sized before the threads start, and each thread appends to its own inner vector, so no lock is
  // needed.
  std::vector<std::vector<int>> indices(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        together.arrive_and_wait();
        // Destroyed at the end of the round, before its thread arrives at the next one's first
        // barrier. Each round of claims therefore starts with the slots of the last round
        // released.
        tarvik::InstanceSlot slot(0x100u + static_cast<uint32_t>(t));
        indices[t].push_back(slot.index());
        // Every thread of the round holds its slot before any lets go.
        together.arrive_and_wait();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int round = 0; round < kRounds; ++round) {
    std::set<int> claimed;
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_GE(indices[t][round], 0);
      claimed.insert(indices[t][round]);
    }
    EXPECT_EQ(claimed.size(), static_cast<size_t>(kThreads)) << "round " << round;
  }
  EXPECT_EQ(TableView().OwnedSlots(), 0);
}

TEST_F(LockedFilesTest, FullTableStillAsksAndClaimsNothing) {
  const TableView table;
  std::vector<std::unique_ptr<tarvik::InstanceSlot>> held;
  for (;;) {
    auto slot = std::make_unique<tarvik::InstanceSlot>(0x5EED);
    if (slot->index() < 0) break;
    held.push_back(std::move(slot));
  }
  // Not an equality, because other processes may hold slots of the same table.
  ASSERT_LE(held.size(), tarvik::kInstanceSlotCount);
  const int owned = table.OwnedSlots();
  int owned_while_open = -1;
  fw::SetDialogAnswerForTesting([&](int, HWND) -> INT_PTR {
    owned_while_open = table.OwnedSlots();
    return IDOK;
  });
  EXPECT_EQ(tarvik::ShowLockedFilesQuestion({"C:\\x.dll"}, "p.dpf"), IDOK);
  // With no slot free the question still gets its answer, and this thread's count stays where the
  // loop left it.
  EXPECT_EQ(owned_while_open, owned);
  held.clear();
  EXPECT_EQ(table.OwnedSlots(), 0);
}

}  // namespace
