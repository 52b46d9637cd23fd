// The storage server's tenant in process: a login with an unknown address
// is answered as one with a wrong password and is checked against a
// verifier that exists from the tenant's opening on, with a real hash's
// form and cost.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tools/storage-server/secrets.h"
#include "tools/storage-server/tenant.h"

namespace storage_server {
namespace {

std::string loginFailure(Tenant& tenant, const std::string& email, const std::string& password) {
  try {
    tenant.login(email, password);
  } catch (const HttpError& e) {
    return std::to_string(e.status()) + " " + e.what();
  }
  return "";
}

TEST(StorageServerTenant, TheStandInVerifierIsMadeWhenTheTenantOpens) {
  const std::filesystem::path folder = testing::TempDir() + "tenant_stand_in";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  Tenant tenant(folder / "a.sqlite");
  Tenant other(folder / "b.sqlite");
  // Right after the opening, before any login: a verifier of a real hash's
  // iterations (so verifyPassword derives the key in full), with its own salt.
  const std::string real = hashPassword("a password");
  const std::regex form("pbkdf2-sha256\\$([0-9]+)\\$[0-9a-f]{32}\\$[0-9a-f]{64}");
  std::smatch standIn, hashed;
  const std::string& verifier = tenant.standInVerifier();
  ASSERT_TRUE(std::regex_match(verifier, standIn, form)) << verifier;
  ASSERT_TRUE(std::regex_match(real, hashed, form)) << real;
  EXPECT_EQ(standIn[1].str(), hashed[1].str());
  EXPECT_NE(verifier, other.standInVerifier());

  tenant.registerUser("known@example.org", "the right one", "Known");
  EXPECT_EQ(loginFailure(tenant, "nobody@example.org", "the right one"), "401 Wrong email or password.");
  EXPECT_EQ(loginFailure(tenant, "known@example.org", "a wrong one"), "401 Wrong email or password.");
  EXPECT_EQ(loginFailure(tenant, "known@example.org", "the right one"), "");
  EXPECT_EQ(tenant.standInVerifier(), verifier) << "one verifier for the tenant's life";
}

}  // namespace
}  // namespace storage_server
