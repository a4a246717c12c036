/*
 * Runs a FolderSearch on a detached thread that shares a reference-counted Shared block with its
 * owner, so the thread can outlive the object. The thread checks the folder answers, steps the
 * search until it is cancelled or finished, publishes the count and the result, and only then sets
 * done.
 */
#include "cards/BackgroundSearch.h"

#include "cards/FolderDeadline.h"

#include <atomic>
#include <thread>

namespace cardpaths {

struct BackgroundSearch::Shared {
  std::atomic<bool> cancelled { false };
  std::atomic<bool> done { false };
  std::atomic<bool> silent { false };
  std::atomic<int> seen { 0 };
  // Written by the thread before `done`, read by the window's thread after it.
  std::unique_ptr<FolderSearch> search;
};

BackgroundSearch::BackgroundSearch(const QString& folder, const QStringList& fileNames)
    : m_shared(std::make_shared<Shared>()) {
  // Capturing the shared pointer by value keeps the block alive after the destructor runs.
  std::thread([shared = m_shared, folder, fileNames] {
    FolderDeadline deadline;
    if (!deadline.answers(folder)) {
      shared->silent = true;
      // Setting silent before done lets a reader who sees done trust silent.
      shared->done = true;
      return;
    }
    auto search = std::make_unique<FolderSearch>(folder, fileNames);
    while (!shared->cancelled && search->step(500))
      shared->seen = search->entriesSeen();
    // Stores the count once more, so entries from the last step are included.
    shared->seen = search->entriesSeen();
    shared->search = std::move(search);
    shared->done = true;
  }).detach();
}

BackgroundSearch::~BackgroundSearch() {
  // Only asks the thread to stop before its next step, without waiting for it.
  m_shared->cancelled = true;
}

bool BackgroundSearch::done() const {
  return m_shared->done;
}

int BackgroundSearch::entriesSeen() const {
  return m_shared->seen;
}

bool BackgroundSearch::silent() const {
  return m_shared->silent;
}

const FolderSearch& BackgroundSearch::search() const {
  // Requires done() and not silent(); before then the pointer is still empty.
  return *m_shared->search;
}

} // namespace cardpaths
