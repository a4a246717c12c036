#pragma once
// Whether a folder answers in time. A search folder on a network share that stopped answering
// (a dead NFS or SMB server, a sleeping disk) can hold every lookup under it for half a minute
// or more; nothing the program does may wait on it for longer than kFolderDeadline. The first
// look at a folder (open it, read its first names) runs on a thread of its own, and a folder
// whose look does not end in time is left out of the pass. That thread is abandoned, not
// joined: a lookup stuck in the kernel cannot be interrupted, and it must not hold the
// program's exit. While it is still stuck, the folder is known not to answer without a new
// thread or a new wait.
#include <QString>
#include <chrono>
#include <memory>

namespace cardpaths {

constexpr std::chrono::milliseconds kFolderDeadline { 1000 };

class FolderDeadline {
 public:
  FolderDeadline();
  ~FolderDeadline();
  FolderDeadline(const FolderDeadline&) = delete;
  FolderDeadline& operator=(const FolderDeadline&) = delete;

  // True when the folder answered within the deadline (a missing folder answers too), false
  // when the look is still running when the deadline passes.
  bool answers(const QString& folder, std::chrono::milliseconds deadline = kFolderDeadline);

 private:
  struct Probes;
  std::shared_ptr<Probes> m_probes;
};

} // namespace cardpaths
