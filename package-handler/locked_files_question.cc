/*
 * Shows the files in use in a modal question and, on request, their full paths in a second dialog
 * on top of it. Both dialogs fill their controls in OnInitDialog from the caller's strings. The
 * question also claims an instance table slot there and gives it back on WM_DESTROY.
 */
#include "package-handler/locked_files_question.h"

#include <cstdint>
#include <memory>

#include "common/file_paths.h"
#include "framework/dialog.h"
#include "package-handler/instance_table.h"
#include "package-handler/resources/resource_ids.h"

namespace tarvik {
namespace {

void FillList(HWND dialog, const std::vector<std::string>& items, bool names_only) {
  const HWND list = ::GetDlgItem(dialog, IDC_FILE_LIST);
  for (const std::string& item : items) {
    const std::string text = names_only ? common::FileNamePart(item) : item;
    ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
}

class DetailsDialog : public fw::Dialog {
 public:
  DetailsDialog(const std::vector<std::string>& files, const std::string& package_name)
      : fw::Dialog(IDD_LOCKED_FILES_DETAILS), files_(files), package_name_(package_name) {}

 protected:
  BOOL OnInitDialog() override {
    FillList(hwnd(), files_, false);
    ::SetDlgItemTextA(hwnd(), IDC_DETAILS_PACKAGE, package_name_.c_str());
    return TRUE;
  }

 private:
  // References, not copies: the caller's objects must live until DoModal returns.
  const std::vector<std::string>& files_;
  const std::string& package_name_;
};

class QuestionDialog : public fw::Dialog {
 public:
  QuestionDialog(const std::vector<std::string>& files, const std::string& package_name)
      : fw::Dialog(IDD_LOCKED_FILES), files_(files), package_name_(package_name) {}

 protected:
  BOOL OnInitDialog() override {
    // The owner must not be 0, which marks a free slot. The cast keeps only the low 32 bits of the
    // address, so 0x100000000 would become 0; setting the lowest bit makes it 1. If no slot is
    // free, the dialog opens all the same.
    slot_ = std::make_unique<InstanceSlot>(
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)) | 1);
    FillList(hwnd(), files_, true);
    char text[1024] = {};
    ::GetDlgItemTextA(hwnd(), IDC_QUESTION_TEXT, text, sizeof(text));
    const std::string question =
        std::string(text) + (package_name_.empty() ? "<>" : package_name_);
    ::SetDlgItemTextA(hwnd(), IDC_QUESTION_TEXT, question.c_str());
    return TRUE;
  }

  void OnCommand(WORD id, WORD code) override {
    // Handled here without the base class, so the question stays open behind the details.
    if (id == IDC_DETAILS_BUTTON) {
      DetailsDialog(files_, package_name_).DoModal(hwnd());
      return;
    }
    fw::Dialog::OnCommand(id, code);
  }

  bool OnMessage(UINT message, WPARAM, LPARAM, INT_PTR*) override {
    // Frees the slot with the window rather than with the object; false is returned for this
    // message too.
    if (message == WM_DESTROY) slot_.reset();
    return false;
  }

 private:
  const std::vector<std::string>& files_;
  const std::string& package_name_;
  std::unique_ptr<InstanceSlot> slot_;
};

}  // namespace

INT_PTR ShowLockedFilesQuestion(const std::vector<std::string>& locked_files,
                                const std::string& package_name) {
  QuestionDialog question(locked_files, package_name);
  return question.DoModal(nullptr);
}

}  // namespace tarvik
