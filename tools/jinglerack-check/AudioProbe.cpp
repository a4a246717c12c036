/*
 * Remembers, per file name, whether the player's decoder reads an audio file and why not, so a
 * file already probed is not decoded again. ProbeAudioFiles fills this map on several threads,
 * after which AudioFileProblem finds its answers there. g_mutex guards every access to the map.
 */
#include "AudioProbe.h"

#include "audio/sources/AudioFileCheck.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::mutex g_mutex;
QHash<QString, QString> g_problems; // file name -> reason, empty when it plays

QString probe(const QString& fileName) {
  QString why;
  if (audioFileDecodes(fileName, &why)) return QString();
  // A failure without a reason becomes "?", so an empty result always means the file decodes.
  return why.isEmpty() ? QStringLiteral("?") : why;
}

} // namespace

QString AudioFileProblem(const QString& fileName) {
  {
    std::lock_guard lock(g_mutex);
    if (const auto found = g_problems.constFind(fileName); found != g_problems.constEnd())
      return *found;
  }
  // Decoded outside the lock so that several threads can decode different files at the same time.
  const QString problem = probe(fileName);
  std::lock_guard lock(g_mutex);
  g_problems.insert(fileName, problem);
  return problem;
}

void ProbeAudioFiles(const QStringList& fileNames) {
  std::vector<QString> files;
  QSet<QString> seen;
  for (const QString& name : fileNames)
    if (!name.isEmpty() && !seen.contains(name) && QFileInfo(name).isFile()) {
      seen.insert(name);
      files.push_back(name);
    }
  std::atomic<std::size_t> next { 0 };
  // One thread per file, up to the number of hardware threads, and at least one because
  // hardware_concurrency may report 0. For example, 8 hardware threads and 3 files give 3 workers.
  const unsigned int workers = std::max(
      1u, std::min<unsigned int>(std::thread::hardware_concurrency(), unsigned(files.size())));
  std::vector<std::thread> threads;
  for (unsigned int w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      // The atomic counter hands out each index once, so every file goes to exactly one worker.
      for (std::size_t i = next++; i < files.size(); i = next++)
        AudioFileProblem(files[i]);
    });
  for (std::thread& thread : threads)
    thread.join();
}
