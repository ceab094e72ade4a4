#include "client-runtime/install/self_owned_thread.h"

#include "framework/module.h"

namespace wexlor {

SelfOwnedThread::SelfOwnedThread() : resume_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  fw::Module::Lock();
}

SelfOwnedThread::~SelfOwnedThread() { fw::Module::Unlock(); }

bool SelfOwnedThread::Launch(std::unique_ptr<SelfOwnedThread> thread, fw::UniqueHandle* duplicate) {
  if (!thread->resume_ || !thread->Start()) return false;
  SelfOwnedThread* running = thread.release();
  if (duplicate) {
    const HANDLE process = ::GetCurrentProcess();
    ::DuplicateHandle(process, running->handle(), process, duplicate->put(), SYNCHRONIZE, FALSE, 0);
  }
  // NOTE: from here on the thread may end and delete the object.
  ::SetEvent(running->resume_.get());
  return true;
}

bool SelfOwnedThread::InitInstance() {
  ::WaitForSingleObject(resume_.get(), INFINITE);
  return Begin();
}

DWORD SelfOwnedThread::ExitInstance() {
  // The object goes, and the module lock with it, whatever End does.
  DWORD code = ERROR_INTERNAL_ERROR;
  try {
    code = End();
  } catch (...) {
    OnUnhandledException("in End");
  }
  // The base class touches nothing of the object after ExitInstance.
  delete this;
  return code;
}

}  // namespace wexlor
