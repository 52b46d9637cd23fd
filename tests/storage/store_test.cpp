// The directory store: revisions and parents across writes, the write queue
// and its conflicts, tombstones, what list shows, the lock against a second
// process, and close waiting for queued writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "interface/values.h"
#include "platform/task.h"
#include "storage/host_native.h"

namespace storage {
namespace {

namespace fs = std::filesystem;

std::string freshDirectory(const std::string& name) {
  std::string dir = testing::TempDir() + "velmar_store_" + name + "_" + std::to_string(::getpid());
  fs::remove_all(dir);
  return dir;
}

// The display text of the failure the task ends with, "" for none.
template <typename T>
std::string failureOf(const platform::Task<T>& task) {
  const platform::Result<T> ended = task.wait();
  return ended.ok() ? "" : ended.failure().displayText();
}

std::map<std::string, std::string> filesOf(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    files[entry.path().filename().string()] = data.str();
  }
  return files;
}

int runChild(const std::vector<std::string>& arguments) {
  std::string command = STORE_CHILD;
  for (const std::string& a : arguments) command += " '" + a + "'";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string kConflict = "Bad state: CONFLICT: Your edits are preserved";
const std::string kRemoveConflictText = "Bad state: CONFLICT: The document changed; reopen it before removing it";

TEST(Store, WritesChainParents) {
  auto store = WorkspaceHost::openDirectory(freshDirectory("chain"));
  std::string first = store->write("item-1", "one", std::nullopt).get();
  EXPECT_EQ(first, revisionOf("one"));
  StoredItem item = *store->read("item-1").get();
  EXPECT_EQ(item, (StoredItem{"item-1", first, std::nullopt, "one", false}));

  std::string second = store->write("item-1", "two", first).get();
  EXPECT_EQ(*store->read("item-1").get(), (StoredItem{"item-1", second, first, "two", false}));
  EXPECT_FALSE(store->read("item-2").get().has_value());
  // The record on disk is the record text of those fields.
  EXPECT_EQ(filesOf(store->directory())["item-1.tvrl"], record("item-1", second, first, "two"));
}

// A source of megabytes is written around its record a slice at a time:
// the file is its record text, and it reads back whole.
TEST(Store, ALongSourceIsStoredAsItsRecord) {
  auto store = WorkspaceHost::openDirectory(freshDirectory("long"));
  std::string source;
  for (int i = 0; source.size() < (size_t{5} << 19); ++i) source += "line \"" + std::to_string(i) + "\" \\ \t\r\n";
  std::string revision = store->write("item-1", source, std::nullopt).get();
  EXPECT_TRUE(filesOf(store->directory())["item-1.tvrl"] == record("item-1", revision, std::nullopt, source));
  EXPECT_TRUE(store->read("item-1").get()->source == source);
}

TEST(Store, Conflicts) {
  auto store = WorkspaceHost::openDirectory(freshDirectory("conflicts"));
  std::string r1 = store->write("a", "one", std::nullopt).get();
  struct Case {
    const char* what;
    std::optional<std::string> expected;
  };
  const std::vector<Case> stale = {{"none for a stored item", std::nullopt},
                                   {"an older revision", revisionOf("zero")},
                                   {"a tombstone's revision form", tombstoneRevision(std::nullopt, "one")}};
  for (const Case& c : stale) {
    EXPECT_EQ(failureOf(store->write("a", "two", c.expected)), kConflict) << c.what;
    EXPECT_EQ(failureOf(store->remove("a", c.expected)), kRemoveConflictText) << c.what;
  }
  EXPECT_EQ(failureOf(store->write("missing", "x", r1)), kConflict);
  EXPECT_EQ(store->read("a").get()->revision, r1);
  EXPECT_FALSE(store->read("missing").get().has_value());
}

// A batch stores all its records or, when one is stale, repeated or a
// tombstone, none of them; it takes its place in the write queue.
TEST(Store, BatchesWriteAllOrNothing) {
  auto store = WorkspaceHost::openDirectory(freshDirectory("batch"));
  const std::string a1 = store->write("a", "one", std::nullopt).get();
  store->remove("gone", std::nullopt).get();
  const std::map<std::string, std::string> before = filesOf(store->directory());
  struct Case {
    const char* what;
    std::vector<BatchWrite> writes;
    std::string failure;
  };
  const std::vector<Case> refused = {
      {"a stale revision last", {{"b", "new", std::nullopt}, {"a", "two", std::nullopt}}, kConflict},
      {"a tombstone", {{"b", "new", std::nullopt}, {"gone", "back", std::nullopt}}, kConflict},
      {"an identifier twice",
       {{"b", "new", std::nullopt}, {"b", "newer", std::nullopt}},
       "Invalid argument(s): A batch writes the item b twice"},
      {"an invalid identifier", {{"b", "new", std::nullopt}, {"no/such", "x", std::nullopt}},
       "Invalid argument(s): Invalid item identifier"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(failureOf(store->writeBatch(c.writes)), c.failure) << c.what;
    EXPECT_EQ(filesOf(store->directory()), before) << c.what;
  }

  platform::Task<std::string> queuedFirst = store->write("a", "two", a1);
  platform::Task<std::vector<std::string>> batch =
      store->writeBatch({{"a", "three", revisionOf("two")}, {"b", "new", std::nullopt}});
  EXPECT_EQ(queuedFirst.get(), revisionOf("two"));
  EXPECT_EQ(batch.get(), (std::vector<std::string>{revisionOf("three"), revisionOf("new")}));
  EXPECT_EQ(*store->read("a").get(), (StoredItem{"a", revisionOf("three"), revisionOf("two"), "three", false}));
  EXPECT_EQ(*store->read("b").get(), (StoredItem{"b", revisionOf("new"), std::nullopt, "new", false}));
  for (const auto& [name, text] : filesOf(store->directory())) EXPECT_FALSE(name.ends_with(".pending")) << name;
  EXPECT_TRUE(store->writeBatch({}).get().empty());
}

// Writes asked for at once run in order, each seeing the ones before it; a
// failed step does not block the next.
TEST(Store, WriteQueue) {
  auto store = WorkspaceHost::openDirectory(freshDirectory("queue"));
  platform::Task<std::string> first = store->write("a", "one", std::nullopt);
  platform::Task<std::string> second = store->write("a", "two", std::nullopt);
  platform::Task<std::string> third = store->write("a", "three", revisionOf("one"));
  platform::Task<platform::Done> removal = store->remove("a", revisionOf("three"));
  EXPECT_EQ(first.get(), revisionOf("one"));
  EXPECT_EQ(failureOf(second), kConflict);
  EXPECT_EQ(third.get(), revisionOf("three"));
  EXPECT_EQ(failureOf(removal), "");
  StoredItem item = *store->read("a").get();
  EXPECT_TRUE(item.deleted);
  EXPECT_EQ(item.source, "three");
}

TEST(Store, Tombstones) {
  auto store = WorkspaceHost::openDirectory(freshDirectory("tombstones"));
  std::string r1 = store->write("a", "kept", std::nullopt).get();
  store->remove("a", r1).get();
  StoredItem gone = *store->read("a").get();
  EXPECT_EQ(gone, (StoredItem{"a", tombstoneRevision(r1, "kept"), r1, "kept", true}));
  // Permanent: no later write or removal succeeds, whatever revision it names.
  for (const std::optional<std::string>& expected : {std::optional<std::string>(), std::optional(r1),
                                                     std::optional(gone.revision)}) {
    EXPECT_EQ(failureOf(store->write("a", "again", expected)), kConflict);
    EXPECT_EQ(failureOf(store->remove("a", expected)), kRemoveConflictText);
  }
  EXPECT_EQ(*store->read("a").get(), gone);
  EXPECT_EQ(store->list().get(), std::vector<std::string>{"a"});

  // Removing what was never written leaves a tombstone with an empty source.
  store->remove("never", std::nullopt).get();
  EXPECT_EQ(*store->read("never").get(), (StoredItem{"never", revisionOf("deleted\n\n"), std::nullopt, "", true}));
}

// The revision read answers what read would, also for a record file
// replaced behind the store's back, and a write's revision check uses it.
TEST(Store, RevisionsAsReadGivesThem) {
  auto store = WorkspaceHost::openDirectory(freshDirectory("revisions"));
  auto revisionOfItem = [&](const std::string& id) { return store->readRevision(id).get(); };
  EXPECT_EQ(revisionOfItem("a"), std::nullopt);
  const std::string r1 = store->write("a", "one", std::nullopt).get();
  EXPECT_EQ(revisionOfItem("a"), (ItemRevision{r1, false}));
  // A record put in place by hand, of the same size and then of another.
  const std::string path = store->directory() + "/a.tvrl";
  for (const char* source : {"two", "three"}) {
    const std::string replaced = revisionOf(source);
    const std::string pending = path + ".by-hand";
    std::ofstream(pending, std::ios::binary) << record("a", replaced, r1, source);
    fs::rename(pending, path);
    EXPECT_EQ(revisionOfItem("a"), (ItemRevision{replaced, false})) << source;
    EXPECT_EQ(failureOf(store->write("a", "four", r1)), kConflict) << source;
  }
  const std::string r3 = revisionOf("three");
  store->remove("a", r3).get();
  EXPECT_EQ(revisionOfItem("a"), (ItemRevision{tombstoneRevision(r3, "three"), true}));
  // A damaged record fails as read fails.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "record {";
  EXPECT_NE(failureOf(store->readRevision("a")), "");
  EXPECT_EQ(failureOf(store->readRevision("a")), failureOf(store->read("a")));
}

TEST(Store, Listing) {
  std::string dir = freshDirectory("listing");
  auto store = WorkspaceHost::openDirectory(dir);
  store->write("b", "x", std::nullopt).get();
  store->write("B", "x", std::nullopt).get();
  store->write("a-1", "x", std::nullopt).get();
  store->remove("b", revisionOf("x")).get();
  std::ofstream(dir + "/c.tvrl.pending") << "left behind";
  std::ofstream(dir + "/bad id.tvrl") << "not a record";
  std::ofstream(dir + "/.tvrl") << "";
  fs::create_directory(dir + "/d.tvrl");
  EXPECT_EQ(store->list().get(), (std::vector<std::string>{"", "B", "a-1", "b", "bad id"}));
  // A record that does not parse still lists; reading it fails.
  std::ofstream(dir + "/broken.tvrl") << "record { version 9 }";
  EXPECT_EQ(store->list().get().size(), 6u);
  EXPECT_EQ(failureOf(store->read("broken")), "Bad state: Unsupported workspace record");
  // A pending file left behind is replaced by the next write.
  EXPECT_EQ(store->write("c", "fresh", std::nullopt).get(), revisionOf("fresh"));
  EXPECT_FALSE(fs::exists(dir + "/c.tvrl.pending"));
}

// A write that cannot make its pending file reaches the caller and leaves
// the record as it was; the next write succeeds once it can.
TEST(Store, FailedWriteLeavesTheRecord) {
  std::string dir = freshDirectory("failed");
  auto store = WorkspaceHost::openDirectory(dir);
  std::string r1 = store->write("a", "one", std::nullopt).get();
  std::string before = filesOf(dir)["a.tvrl"];
  fs::create_directory(dir + "/a.tvrl.pending");
  EXPECT_EQ(failureOf(store->write("a", "two", r1)).rfind("Bad state: Could not write", 0), 0u);
  EXPECT_EQ(failureOf(store->remove("a", r1)).rfind("Bad state: Could not write", 0), 0u);
  fs::remove(dir + "/a.tvrl.pending");
  EXPECT_EQ(filesOf(dir)["a.tvrl"], before);
  EXPECT_EQ(store->write("a", "two", r1).get(), revisionOf("two"));
}

TEST(Store, InvalidIdentifiers) {
  auto store = WorkspaceHost::openDirectory(freshDirectory("ids"));
  const std::string refused = "Invalid argument(s): Invalid item identifier";
  for (const std::string id : {"", "../x", "a.b", "owner.lock"}) {
    EXPECT_EQ(failureOf(store->read(id)), refused) << id;
    EXPECT_EQ(failureOf(store->write(id, "x", std::nullopt)), refused) << id;
    EXPECT_EQ(failureOf(store->remove(id, std::nullopt)), refused) << id;
  }
  EXPECT_EQ(filesOf(store->directory()).size(), 1u);  // owner.lock only
}

// Another process cannot open a store this one holds, and leaves its files
// as they were; once it is closed, the other process can.
TEST(Store, LockKeepsOutASecondProcess) {
  std::string dir = freshDirectory("lock");
  auto store = WorkspaceHost::openDirectory(dir);
  std::string r1 = store->write("a", "mine", std::nullopt).get();
  auto before = filesOf(dir);
  EXPECT_EQ(runChild({"lock", dir}), 3);
  EXPECT_EQ(filesOf(dir), before);
  EXPECT_EQ(store->write("a", "still mine", r1).get(), revisionOf("still mine"));

  // The same process cannot open it twice either.
  std::string message;
  try {
    WorkspaceHost::openDirectory(dir);
  } catch (const ui::UiError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("in use by another running program"), std::string::npos) << message;

  store->close().get();
  EXPECT_EQ(runChild({"lock", dir}), 0);
  store = WorkspaceHost::openDirectory(dir);
  EXPECT_EQ(store->read("intruder").get()->source, "x");
}

TEST(Store, CloseWaitsForQueuedWrites) {
  std::string dir = freshDirectory("close");
  auto store = WorkspaceHost::openDirectory(dir);
  std::vector<platform::Task<std::string>> writes;
  std::optional<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    std::string source = "v" + std::to_string(i);
    writes.push_back(store->write("a", source, expected));
    expected = revisionOf(source);
  }
  platform::Task<platform::Done> closed = store->close();
  closed.get();
  for (const auto& w : writes) EXPECT_TRUE(w.settled());
  EXPECT_EQ(failureOf(store->write("b", "late", std::nullopt)), "Bad state: The store is closed");
  store.reset();
  auto again = WorkspaceHost::openDirectory(dir);
  EXPECT_EQ(again->read("a").get()->source, "v19");
  EXPECT_FALSE(again->read("b").get().has_value());
}

TEST(Store, OpenFailsWhereNoDirectoryCanBeMade) {
  std::string file = freshDirectory("blocked");
  std::ofstream(file) << "a file";
  std::string message;
  try {
    WorkspaceHost::openDirectory(file + "/store");
  } catch (const ui::UiError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("Could not create the store directory"), std::string::npos) << message;
}

}  // namespace
}  // namespace storage
