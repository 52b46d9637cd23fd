// The directory store. Opening takes a non-blocking exclusive flock on
// "owner.lock" and keeps the directory open, so that each rename can be
// flushed with one fsync of the directory. A write is: read the current
// record's revision (kept from the last read or write of that very file),
// test the expected revision, write "<id>.tvrl.pending" whole, fsync
// it, rename it over "<id>.tvrl", fsync the directory (a batch shares the
// two flushes among its records). The rename is the only
// step that replaces a record, so a failure before it leaves the record as it
// was; a pending file left behind is replaced by the next write and never
// listed.
#include "storage/host_native.h"

#include <QtCore/QStandardPaths>
#include <QtCore/QString>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "notation/text.h"
#include "platform/json_value.h"
#include "platform/task.h"

namespace storage {

namespace {

constexpr std::string_view kRecordEnding = ".tvrl";
constexpr std::string_view kPendingEnding = ".tvrl.pending";

[[noreturn]] void failSystem(const std::string& what, int error) {
  throw ui::UiError(what + ": " + std::strerror(error));
}

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// Which file a path names: equal keys are the same file, unchanged.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified = 0, changed = 0;  // nanoseconds

  bool operator==(const FileKey&) const = default;
};

FileKey keyOf(const struct stat& st) {
  auto nanoseconds = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// The key of the file at the path, or none when it does not exist.
std::optional<FileKey> statFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    failSystem("Could not read " + path, errno);
  }
  return keyOf(st);
}

// The whole file and its key, or none when it does not exist. The text is
// read into room for the size the file has when opened.
std::optional<std::pair<std::string, FileKey>> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    failSystem("Could not read " + path, errno);
  }
  auto fail = [&](int error) {
    ::close(fd);
    failSystem("Could not read " + path, error);
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) fail(errno);
  std::string data(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
  size_t done = 0;
  for (;;) {
    if (done == data.size()) data.resize(data.size() * 2);
    ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(done);
  return std::pair{std::move(data), keyOf(st)};
}

// A file written from its start, one write after another; finish flushes it
// to the disk first when asked and closes it. A writer not finished closes
// its file, which a later write replaces.
class FileWriter {
 public:
  explicit FileWriter(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) failSystem("Could not write " + path, errno);
  }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter() {
    if (fd_ >= 0) ::close(fd_);
  }

  void write(std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        failSystem("Could not write " + path_, errno);
      }
      done += static_cast<size_t>(n);
    }
  }

  void finish(bool flush) {
    if (flush && ::fsync(fd_) != 0) failSystem("Could not flush " + path_, errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) failSystem("Could not write " + path_, errno);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Writes the whole text, flushed to the disk before closing when `flush`.
void writeWhole(const std::string& path, std::string_view data, bool flush) {
  FileWriter file(path);
  file.write(data);
  file.finish(flush);
}

// Writes a record around its long source, the source escaped a slice at a
// time rather than into a record text of its whole size.
void writeAround(const std::string& path, const RecordAround& around, std::string_view source) {
  constexpr size_t kSlice = size_t{1} << 20;
  FileWriter file(path);
  std::string out = around.before + '"';
  for (size_t at = 0; at < source.size(); at += kSlice) {
    text::append_escaped(out, source.substr(at, kSlice));
    file.write(out);
    out.clear();
  }
  out += '"';
  out += around.after;
  file.write(out);
  file.finish(true);
}

// The outcome of a step, as a task's result: a failure the step raised
// becomes the Failure of its kind.
template <typename T, typename F>
platform::Result<T> outcomeOf(F& body) {
  try {
    if constexpr (std::is_same_v<T, platform::Done>) {
      body();
      return platform::Done{};
    } else {
      return body();
    }
  } catch (const std::exception& e) {
    return platform::Failure::of(e);
  }
}

template <typename T, typename F>
platform::Task<T> runNow(F&& body) {
  platform::Result<T> ended = outcomeOf<T>(body);
  return ended.ok() ? platform::Task<T>::resolved(std::move(ended).value()) : platform::Task<T>::failed(ended.failure());
}

}  // namespace

void writeFileFlushed(const std::string& path, std::string_view data) { writeWhole(path, data, true); }

void flushDirectoryAt(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) failSystem("Could not flush " + directory, errno);
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    failSystem("Could not flush " + directory, error);
  }
  ::close(fd);
}

struct WorkspaceHost::State {
  std::string directory;
  int lockFd = -1;
  int directoryFd = -1;

  // The write queue: steps run on the writer thread in the order queued.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> steps;
  bool closing = false;  // no new steps once close was asked for
  bool stopped = false;
  std::thread writer;
  std::optional<platform::Task<platform::Done>> closed;

  std::string recordPath(const std::string& id) const { return directory + "/" + id + std::string(kRecordEnding); }
  std::string pendingPath(const std::string& id) const { return directory + "/" + id + std::string(kPendingEnding); }

  // The revision and tombstone mark of each record file last read or
  // written, with that file's key; read and written from both threads.
  mutable std::mutex revisionsMutex;
  mutable std::map<std::string, std::pair<FileKey, ItemRevision>> revisions;

  void remember(const std::string& id, const FileKey& key, const StoredItem& item) const {
    std::lock_guard lock(revisionsMutex);
    revisions[id] = {key, ItemRevision{item.revision, item.deleted}};
  }

  std::optional<StoredItem> readItem(const std::string& id) const {
    std::optional<std::pair<std::string, FileKey>> file = readFile(recordPath(id));
    if (!file) return std::nullopt;
    StoredItem item = readRecord(file->first);
    remember(id, file->second, item);
    return item;
  }

  // After a rename: the record file now there holds this revision.
  void rememberWritten(const std::string& id, const std::string& revision, bool deleted) const {
    std::optional<FileKey> key = statFile(recordPath(id));
    if (!key) return;
    std::lock_guard lock(revisionsMutex);
    revisions[id] = {*key, ItemRevision{revision, deleted}};
  }

  std::optional<ItemRevision> readRevision(const std::string& id) const {
    std::optional<FileKey> key = statFile(recordPath(id));
    if (!key) return std::nullopt;
    {
      std::lock_guard lock(revisionsMutex);
      auto found = revisions.find(id);
      if (found != revisions.end() && found->second.first == *key) return found->second.second;
    }
    std::optional<StoredItem> item = readItem(id);
    if (!item) return std::nullopt;
    return ItemRevision{item->revision, item->deleted};
  }

  void replaceRecord(const std::string& id, std::string_view text) const {
    writeWhole(pendingPath(id), text, true);
    placePending(id);
  }

  // The flushed pending record becomes the item's record, durably.
  void placePending(const std::string& id) const {
    renamePending(id);
    flushDirectory();
  }

  void renamePending(const std::string& id) const {
    std::string pending = pendingPath(id);
    std::string target = recordPath(id);
    {
      // Whatever the rename's outcome, the revision kept is no longer known
      // to be the file's.
      std::lock_guard lock(revisionsMutex);
      revisions.erase(id);
    }
    if (::rename(pending.c_str(), target.c_str()) != 0) failSystem("Could not save " + target, errno);
  }

  void flushDirectory() const {
    if (::fsync(directoryFd) != 0) failSystem("Could not flush " + directory, errno);
  }

  // Fails a write unless the expected revision is the stored one.
  void checkExpected(const std::string& id, const std::optional<std::string>& expected) const {
    std::optional<ItemRevision> current = readRevision(id);
    if ((current && current->deleted) || (current ? std::optional(current->revision) : std::nullopt) != expected)
      throw ui::UiError(kWriteConflict);
  }

  // The record text of a write, once the expected revision is the stored one.
  std::string checkedWrite(const std::string& id, const std::string& source, const std::optional<std::string>& expected,
                           std::string& revision) const {
    checkExpected(id, expected);
    revision = revisionOf(source);
    return record(id, revision, expected, source);
  }

  std::string writeStep(const std::string& id, const std::string& source, const std::optional<std::string>& expected) {
    checkExpected(id, expected);
    const std::string revision = revisionOf(source);
    if (std::optional<RecordAround> around = recordAround(id, revision, expected, source)) {
      writeAround(pendingPath(id), *around, source);
      placePending(id);
    } else {
      replaceRecord(id, record(id, revision, expected, source));
    }
    rememberWritten(id, revision, false);
    return revision;
  }

  // Every pending file of the batch is flushed by one syncfs of the store's
  // file system before the first rename.
  std::vector<std::string> writeBatchStep(const std::vector<BatchWrite>& writes) {
    std::set<std::string> seen;
    std::vector<std::string> revisions(writes.size()), texts;
    texts.reserve(writes.size());
    for (size_t i = 0; i < writes.size(); ++i) {
      const BatchWrite& w = writes[i];
      if (!seen.insert(w.id).second)
        throw ui::UiError("A batch writes the item " + w.id + " twice", ui::UiError::Kind::Argument);
      texts.push_back(checkedWrite(w.id, w.source, w.expectedRevision, revisions[i]));
    }
    if (writes.empty()) return revisions;
    for (size_t i = 0; i < writes.size(); ++i) writeWhole(pendingPath(writes[i].id), texts[i], false);
    if (::syncfs(directoryFd) != 0) failSystem("Could not flush " + directory, errno);
    for (const BatchWrite& w : writes) renamePending(w.id);
    flushDirectory();
    for (size_t i = 0; i < writes.size(); ++i) rememberWritten(writes[i].id, revisions[i], false);
    return revisions;
  }

  void removeStep(const std::string& id, const std::optional<std::string>& expected) {
    std::optional<StoredItem> current = readItem(id);
    if ((current && current->deleted) || (current ? std::optional(current->revision) : std::nullopt) != expected)
      throw ui::UiError(kRemoveConflict);
    std::string source = current ? current->source : std::string();
    const std::string revision = tombstoneRevision(expected, source);
    replaceRecord(id, record(id, revision, expected, source, true));
    rememberWritten(id, revision, true);
  }

  void releaseLock() {
    closeQuietly(directoryFd);
    directoryFd = -1;
    if (lockFd >= 0) {
      ::flock(lockFd, LOCK_UN);
      ::close(lockFd);
      lockFd = -1;
    }
  }

  void runWriter() {
    for (;;) {
      std::function<void()> step;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return !steps.empty() || stopped; });
        if (steps.empty()) return;
        step = std::move(steps.front());
        steps.pop_front();
      }
      step();
    }
  }

  // Queues a step whose result or failure goes to its own task only. The
  // writer thread hands the outcome to the owner's loop, which settles the
  // task there; the writer keeps no share of the promise.
  template <typename T, typename F>
  platform::Task<T> enqueue(F body) {
    platform::Promise<T> promise;
    platform::Task<T> task = promise.future();
    const platform::LoopHandle owner = platform::LoopHandle::current();
    std::unique_lock lock(mutex);
    if (closing) {
      lock.unlock();
      promise.reject(ui::UiError("The store is closed"));
      return task;
    }
    steps.emplace_back([promise = std::move(promise), owner, body = std::move(body)]() mutable {
      owner.post([promise = std::move(promise), ended = outcomeOf<T>(body)]() mutable { promise.settle(ended); });
    });
    wake.notify_one();
    return task;
  }

  platform::Task<platform::Done> close() {
    std::unique_lock lock(mutex);
    if (closed) return *closed;
    platform::Promise<platform::Done> promise;
    closed = promise.future();
    closing = true;
    steps.emplace_back([this, promise = std::move(promise), owner = platform::LoopHandle::current()]() mutable {
      releaseLock();
      owner.post([promise = std::move(promise)]() mutable { promise.resolve({}); });
    });
    wake.notify_one();
    return *closed;
  }

  ~State() {
    close();
    {
      std::lock_guard lock(mutex);
      stopped = true;
      wake.notify_one();
    }
    if (writer.joinable()) writer.join();
    releaseLock();
  }
};

std::unique_ptr<WorkspaceHost> WorkspaceHost::openDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) throw ui::UiError("Could not create the store directory " + path + ": " + error.message());
  auto state = std::make_unique<State>();
  state->directory = path;
  std::string lockPath = path + "/owner.lock";
  state->lockFd = ::open(lockPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (state->lockFd < 0) failSystem("Could not open " + lockPath, errno);
  if (::flock(state->lockFd, LOCK_EX | LOCK_NB) != 0) {
    int lockError = errno;
    ::close(state->lockFd);
    state->lockFd = -1;
    if (lockError == EWOULDBLOCK) throw ui::UiError("The store " + path + " is in use by another running program");
    failSystem("Could not lock " + lockPath, lockError);
  }
  state->directoryFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (state->directoryFd < 0) failSystem("Could not open " + path, errno);  // ~State unlocks
  state->writer = std::thread([s = state.get()] { s->runWriter(); });
  return std::unique_ptr<WorkspaceHost>(new WorkspaceHost(std::move(state)));
}

std::unique_ptr<WorkspaceHost> WorkspaceHost::open(const std::string& name) {
  QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (base.isEmpty()) throw ui::UiError("No application data directory");
  return openDirectory(base.toStdString() + "/" + name);
}

WorkspaceHost::WorkspaceHost(std::unique_ptr<State> state) : state_(std::move(state)) {}

WorkspaceHost::~WorkspaceHost() = default;

const std::string& WorkspaceHost::directory() const noexcept { return state_->directory; }

platform::Task<std::vector<std::string>> WorkspaceHost::list() {
  return runNow<std::vector<std::string>>([this] {
    std::vector<std::string> ids;
    std::error_code error;
    std::filesystem::directory_iterator entries(state_->directory, error);
    if (error) throw ui::UiError("Could not list " + state_->directory + ": " + error.message());
    for (const std::filesystem::directory_entry& entry : entries) {
      std::error_code kindError;
      if (!entry.is_regular_file(kindError) || kindError) continue;
      std::string name = entry.path().filename().string();
      if (!name.ends_with(kRecordEnding)) continue;
      ids.push_back(name.substr(0, name.size() - kRecordEnding.size()));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  });
}

platform::Task<std::optional<StoredItem>> WorkspaceHost::read(const std::string& id) {
  return runNow<std::optional<StoredItem>>([this, &id] {
    checkId(id);
    return state_->readItem(id);
  });
}

platform::Task<std::optional<ItemRevision>> WorkspaceHost::readRevision(const std::string& id) {
  return runNow<std::optional<ItemRevision>>([this, &id] {
    checkId(id);
    return state_->readRevision(id);
  });
}

platform::Task<std::string> WorkspaceHost::write(const std::string& id, std::string source,
                                                 const std::optional<std::string>& expectedRevision) {
  try {
    checkId(id);
  } catch (const ui::UiError& refused) {
    return platform::Task<std::string>::failed(refused);
  }
  State* state = state_.get();
  return state->enqueue<std::string>(
      [state, id, source = std::move(source), expectedRevision] { return state->writeStep(id, source, expectedRevision); });
}

platform::Task<std::vector<std::string>> WorkspaceHost::writeBatch(std::vector<BatchWrite> writes) {
  try {
    for (const BatchWrite& w : writes) checkId(w.id);
  } catch (const ui::UiError& refused) {
    return platform::Task<std::vector<std::string>>::failed(refused);
  }
  State* state = state_.get();
  return state->enqueue<std::vector<std::string>>(
      [state, writes = std::move(writes)] { return state->writeBatchStep(writes); });
}

platform::Task<platform::Done> WorkspaceHost::remove(const std::string& id,
                                                    const std::optional<std::string>& expectedRevision) {
  try {
    checkId(id);
  } catch (const ui::UiError& refused) {
    return platform::Task<platform::Done>::failed(refused);
  }
  State* state = state_.get();
  return state->enqueue<platform::Done>([state, id, expectedRevision] { state->removeStep(id, expectedRevision); });
}

platform::Task<platform::Done> WorkspaceHost::close() { return state_->close(); }

}  // namespace storage
