// The server item store against the real storage server (what goes on the
// wire, read back from its raw request log) and against canned listings that
// the real server would never send.
#include <gtest/gtest.h>

#include <regex>

#include "digest/digest.h"
#include "storage/storage.h"
#include "tests/storage/server_support.h"

namespace {

using platform::Failure;
using storage::KelvantoClient;
using storage::KelvantoStore;
using storage_test::await;
using storage_test::awaitVoid;
using storage_test::cannedAnswer;
using storage_test::CannedPeer;
using storage_test::failureOf;
using storage_test::Json;
using storage_test::ServerProcess;

std::unique_ptr<KelvantoClient> registered(const ServerProcess& server, const std::string& email) {
  auto client = std::make_unique<KelvantoClient>(server.address(), "velmar");
  awaitVoid(client->signIn(email, "correct horse", std::string("Someone")));
  return client;
}

TEST(KelvantoStoreTest, WhatGoesOnTheWire) {
  ServerProcess server;
  auto client = registered(server, "ada@example.com");
  KelvantoStore store(*client);
  const std::string bearer = "Bearer [sha256:" + digest::sha256_hex(*client->token()).substr(0, 16) + "]";

  EXPECT_TRUE(await(store.list()).empty());
  const Json listing = server.last("GET", "&fields=id,item_id,_revision,deleted");
  EXPECT_EQ(listing["target"], "/api/db/velmar/collections/velmar_documents/records?page=1&perPage=200"
                               "&fields=id,item_id,_revision,deleted");
  EXPECT_EQ(listing["headers"]["Authorization"], bearer);

  // A new item: one multipart "@json" entry, keys in order.
  const std::string first = await(store.write("note", "alpha", std::nullopt));
  const Json create = server.last("POST", "/collections/velmar_documents/records");
  std::smatch boundary;
  const std::string type = create["headers"]["Content-Type"].get<std::string>();
  ASSERT_TRUE(std::regex_match(type, boundary, std::regex("^multipart/form-data; boundary=(velmar-[0-9a-f]{16})$")))
      << type;
  ASSERT_EQ(create["form"].size(), 1u);
  EXPECT_EQ(create["form"][0]["name"], "@json");
  const Json fields = Json::parse(create["form"][0]["content"].get<std::string>());
  std::vector<std::string> keys;
  for (const auto& [key, value] : fields.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"item_id", "identity", "source", "deleted"}));
  EXPECT_EQ(fields["identity"], store.key("note"));
  EXPECT_EQ(fields["deleted"], false);

  // A second item gets another boundary.
  (void)await(store.write("other", "beta", std::nullopt));
  EXPECT_NE(server.last("POST", "/collections/velmar_documents/records")["headers"]["Content-Type"], type);

  // An edit: the source as the whole body, "If-Match" the last revision.
  const std::string second = await(store.write("note", "alpha 2", first));
  const Json put = server.last("PUT", "/tvrl/source");
  EXPECT_EQ(put["headers"]["If-Match"], first);
  EXPECT_EQ(put["headers"]["Content-Type"], "text/plain; charset=utf-8");
  EXPECT_EQ(put["body"], "alpha 2");
  const std::optional<storage::StoredItem> read = await(store.read("note"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->revision, second);
  EXPECT_EQ(read->source, "alpha 2");
  EXPECT_FALSE(read->deleted);

  // Refusals the cache decides send nothing.
  const size_t sent = server.log().size();
  EXPECT_EQ(failureOf<Failure>(store.write("note", "stale", first)).status(), 409);
  EXPECT_STREQ(failureOf<Failure>(store.remove("never-seen", second)).what(),
               "Reopen the document before removing it.");
  EXPECT_EQ(failureOf<Failure>(store.remove("note", std::nullopt)).status(), 409);
  EXPECT_EQ(server.log().size(), sent);

  // Removal: a PATCH of "deleted" with "If-Match"; the record stays, removed.
  awaitVoid(store.remove("note", second));
  const Json patch = server.last("PATCH", "/collections/velmar_documents/records/" +
                                              (*store.cached("note"))["id"].get<std::string>());
  EXPECT_EQ(patch["headers"]["If-Match"], second);
  EXPECT_EQ(patch["json"], Json({{"deleted", true}}));
  EXPECT_TRUE(await(store.read("note"))->deleted);
  EXPECT_EQ(failureOf<Failure>(store.write("note", "again", await(store.read("note"))->revision)).status(), 409);
}

TEST(KelvantoStoreTest, ListsEveryPageAndWritesAfterListing) {
  ServerProcess server;
  auto client = registered(server, "ada@example.com");
  KelvantoStore store(*client);
  for (int i = 0; i < 201; ++i) (void)await(store.write("item-" + std::to_string(i), "x", std::nullopt));

  const size_t before = server.log().size();
  KelvantoStore fresh(*client);
  EXPECT_EQ(await(fresh.list()).size(), 201u);
  std::vector<std::string> pages;
  const std::vector<Json> log = server.log();
  for (size_t i = before; i < log.size(); ++i) pages.push_back(log[i]["target"].get<std::string>());
  const std::string listing = "/api/db/velmar/collections/velmar_documents/records?page=";
  EXPECT_EQ(pages, (std::vector<std::string>{listing + "1&perPage=200&fields=id,item_id,_revision,deleted",
                                             listing + "2&perPage=200&fields=id,item_id,_revision,deleted"}));

  // Another device created "item-7" since: a new write lists first and finds it.
  KelvantoStore stale(*client);
  EXPECT_EQ(failureOf<Failure>(stale.write("item-7", "mine", std::nullopt)).status(), 409);
  // An item the server does not hold reads as none.
  EXPECT_FALSE(await(stale.read("missing")).has_value());
}

TEST(KelvantoStoreTest, ListingRefusesForeignAndRepeatedRecords) {
  const auto listing = [](const Json& items) {
    // The same answer serves "auth/me" (it has an "id") and the listing.
    return cannedAnswer(200, "application/json", Json{{"id", "u1"}, {"totalPages", 1}, {"items", items}}.dump());
  };
  const auto record = [](const char* id, const char* item, const char* identity) {
    Json entry{{"id", id}, {"item_id", item}, {"_revision", "r"}, {"deleted", false}};
    if (identity) entry["identity"] = identity;
    return entry;
  };
  {
    CannedPeer peer(listing(Json::array({record("1", "a", "u1:a"), record("2", "b", "u2:b"), record("3", "c", nullptr)})));
    KelvantoClient client(peer.address(), "velmar");
    awaitVoid(client.acceptSession("t"));
    KelvantoStore store(client);
    EXPECT_EQ(await(store.list()), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(store.refused(), std::vector<std::string>{"b"});
    EXPECT_EQ(store.cached("b"), nullptr);
  }
  const struct {
    const char* name;
    Json items;
    Failure::Kind kind;  // a server's answer, or the store's own refusal (a ui::UiError)
    int status;
    const char* message;
  } refusals[] = {
      {"repeated", Json::array({record("1", "a", nullptr), record("2", "a", nullptr)}), Failure::Kind::Server, 502,
       "The server listed “a” more than once."},
      {"bad id", Json::array({record("1", "a.b", nullptr)}), Failure::Kind::Argument, 0, "Invalid item identifier"},
      {"no record id", Json::array({Json{{"item_id", "a"}, {"_revision", "r"}}}), Failure::Kind::State, 0,
       "The server listed “a” without its record id or revision."},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    CannedPeer peer(listing(c.items));
    KelvantoClient client(peer.address(), "velmar");
    awaitVoid(client.acceptSession("t"));
    KelvantoStore store(client);
    // The listing's steps hand the failure on as a plain Failure of its kind.
    const Failure failure = failureOf<Failure>(store.list());
    EXPECT_EQ(failure.kind(), c.kind);
    EXPECT_EQ(failure.status(), c.status);
    EXPECT_STREQ(failure.what(), c.message);
  }
}

}  // namespace
