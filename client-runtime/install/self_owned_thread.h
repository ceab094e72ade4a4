// A user-interface thread that owns itself once launched and is deleted
// when it ends, so that its starter need not outlive it.
#pragma once

#include <windows.h>

#include <memory>

#include "framework/ui_thread.h"
#include "framework/unique_resource.h"

namespace wexlor {

class SelfOwnedThread : public fw::UiThread {
 public:
  // Holds a lock on the module while it exists.
  SelfOwnedThread();
  ~SelfOwnedThread() override;

  // Starts `thread`, which from then on deletes itself when it ends. With
  // `duplicate`, that receives a handle of the thread that stays valid after
  // the object is gone. False (the object deleted) when it could not start.
  static bool Launch(std::unique_ptr<SelfOwnedThread> thread, fw::UniqueHandle* duplicate);

 protected:
  // On the new thread, after Launch has let it run: false ends the thread
  // without a message loop.
  virtual bool Begin() = 0;
  // On the new thread, last; the thread's exit code.
  virtual DWORD End() { return 0; }

 private:
  bool InitInstance() final;
  DWORD ExitInstance() final;

  fw::UniqueHandle resume_;
};

}  // namespace wexlor
