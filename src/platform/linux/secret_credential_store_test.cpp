// The libsecret store against a real gnome-keyring on a private session bus
// (suites Keyring*, run by tests/keyring/run.sh keyring) and on a bus with no
// secret service (NoKeyring*, run.sh no-keyring). Neither suite runs in the
// plain unit-test run.
#include "platform/linux/secret_credential_store.h"

#include <gtest/gtest.h>

// For secret_service_encode_dbus_secret, which the unlock below needs; the
// store itself uses only the stable API.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>
#include <unistd.h>

#include <string>

#include "platform/linux/glib_ptr.h"

namespace orvane::platform {
namespace {

using glib::CharPtr;
using glib::ErrorSlot;
using glib::ObjectListPtr;
using glib::ObjectPtr;

constexpr std::string_view kService = "Orvane Tutor Desktop";

std::string unique_account(std::string_view base) {
  static int counter = 0;
  return std::string(base) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// gnome-keyring's own unlock call with the master password, through the
// session libsecret opened (so the password travels encrypted as any secret
// does). Locking needs no prompt; unlocking does, so the test that locks the
// collection unlocks it again this way.
void unlock_with_master_password(SecretService* service, std::string_view password) {
  ErrorSlot error;
  ObjectPtr<SecretCollection> login(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  ASSERT_FALSE(error) << error.message();
  ASSERT_NE(login, nullptr);
  SecretValue* master =
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
  GVariant* encoded = secret_service_encode_dbus_secret(service, master);
  secret_value_unref(master);
  ASSERT_NE(encoded, nullptr);
  GVariant* reply = g_dbus_proxy_call_sync(
      G_DBUS_PROXY(service),
      "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface.UnlockWithMasterPassword",
      g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(login.get())),
                    encoded),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out());
  if (reply != nullptr) g_variant_unref(reply);
  ASSERT_FALSE(error) << error.message();
}

ObjectPtr<SecretService> plain_service() {
  ErrorSlot error;
  ObjectPtr<SecretService> service(
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                               static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION |
                                                               SECRET_SERVICE_LOAD_COLLECTIONS),
                               nullptr, error.out()));
  EXPECT_FALSE(error) << error.message();
  return service;
}

TEST(KeyringCredentialStore, RoundTripsSecretsExactly) {
  SecretCredentialStore store;
  struct Case {
    std::string name;
    std::string secret;
  };
  const Case cases[] = {
      {"plain token", "sk-test-0123456789"},
      {"line breaks kept, trailing one included", "line one\r\nline two\n"},
      {"surrounding white space kept", "  \tpadded\u00a0 "},
      {"non-ASCII", "Schlüssel-ключ-鍵-🔑"},
      {"empty text is a stored value", ""},
      {"long", std::string(100'000, 'k')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string account = unique_account("roundtrip");
    ASSERT_TRUE(store.write(kService, account, c.secret));
    const auto read = store.read(kService, account);
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, c.secret);
  }
}

TEST(KeyringCredentialStore, EntriesAreAddressedByServiceAndAccount) {
  SecretCredentialStore store;
  const std::string account = unique_account("provider:openai");
  const std::string other = unique_account("provider:claude");

  const auto missing = store.read(kService, account);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(store.write(kService, account, "first"));
  ASSERT_TRUE(store.write(kService, other, "second"));
  ASSERT_TRUE(store.write("Another Program", account, "third"));
  ASSERT_TRUE(store.write(kService, account, "replaced"));

  EXPECT_EQ(store.read(kService, account).value(), "replaced");
  EXPECT_EQ(store.read(kService, other).value(), "second");
  EXPECT_EQ(store.read("Another Program", account).value(), "third");
  EXPECT_FALSE(store.read(kService, unique_account("provider:gemini")).value().has_value());
}

// What other keyring tools see: one item per entry (a rewrite replaces it),
// in the default collection, with the schema, both attributes and the label.
TEST(KeyringCredentialStore, StoresOneLabelledItemUnderTheSchema) {
  SecretCredentialStore store;
  const std::string account = unique_account("auth:token");
  ASSERT_TRUE(store.write(kService, account, "one"));
  ASSERT_TRUE(store.write(kService, account, "two"));

  auto service = plain_service();
  ASSERT_NE(service, nullptr);
  ErrorSlot error;
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(query, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  ObjectListPtr items(secret_service_search_sync(
      service.get(), nullptr, query,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      error.out()));
  g_hash_table_unref(query);
  ASSERT_FALSE(error) << error.message();
  ASSERT_EQ(g_list_length(items.get()), 1u);

  auto* item = static_cast<SecretItem*>(items->data);
  CharPtr label(secret_item_get_label(item));
  EXPECT_STREQ(label.get(), ("Orvane Tutor Desktop (" + account + ")").c_str());
  CharPtr schema(secret_item_get_schema_name(item));
  EXPECT_STREQ(schema.get(), "com.orvane.tutor.Credential");
  GHashTable* attributes = secret_item_get_attributes(item);
  EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attributes, "service")),
               "Orvane Tutor Desktop");
  EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attributes, "account")),
               account.c_str());
  g_hash_table_unref(attributes);

  ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  ASSERT_NE(collection, nullptr);
  const std::string collection_path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()));
  EXPECT_TRUE(std::string(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)))
                  .starts_with(collection_path + "/"));
}

// A locked keyring is a failure, answered at once and without a prompt (the
// session bus has no prompter to start, so a prompt attempt would fail with
// another text). Unlocking it afterwards keeps the other tests independent
// of the order they run in.
TEST(KeyringCredentialStore, LockedKeyringFailsWithoutPrompting) {
  SecretCredentialStore store;
  const std::string account = unique_account("provider:openai");
  ASSERT_TRUE(store.write(kService, account, "kept"));

  auto service = plain_service();
  ASSERT_NE(service, nullptr);
  ErrorSlot error;
  ObjectPtr<SecretCollection> login(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  ASSERT_NE(login, nullptr);
  GList* objects = g_list_append(nullptr, login.get());
  const gint locked =
      secret_service_lock_sync(service.get(), objects, nullptr, nullptr, error.out());
  g_list_free(objects);
  ASSERT_FALSE(error) << error.message();
  ASSERT_EQ(locked, 1);

  const auto read = store.read(kService, account);
  const auto written = store.write(kService, account, "new");
  unlock_with_master_password(service.get(), "throwaway");

  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), kKeyringLocked);
  EXPECT_EQ(read.error().code, errc::kCredentialsLocked);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), kKeyringLocked);
  EXPECT_EQ(written.error().code, errc::kCredentialsLocked);
  EXPECT_EQ(store.read(kService, account).value(), "kept");
}

// Without a default collection there is nowhere to keep a secret (creating
// one would prompt): reading finds nothing, writing fails with its own text
// and code. The alias is put back before anything is checked.
TEST(KeyringCredentialStore, NoDefaultKeyringIsAFailureOfItsOwn) {
  auto service = plain_service();
  ASSERT_NE(service, nullptr);
  ErrorSlot found;
  ObjectPtr<SecretCollection> login(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, found.out()));
  ASSERT_NE(login, nullptr) << found.message();
  ErrorSlot unset;
  ASSERT_TRUE(secret_service_set_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, nullptr,
                                            nullptr, unset.out()))
      << unset.message();

  SecretCredentialStore store;
  const auto read = store.read(kService, unique_account("provider:openai"));
  const auto written = store.write(kService, unique_account("provider:openai"), "secret");
  ErrorSlot reset;
  ASSERT_TRUE(secret_service_set_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, login.get(),
                                            nullptr, reset.out()))
      << reset.message();

  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, std::nullopt);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), kNoDefaultKeyring);
  EXPECT_EQ(written.error().code, errc::kCredentialsNoKeyring);
}

TEST(NoKeyringCredentialStore, FailsWithTheBusError) {
  SecretCredentialStore store;
  const std::string expected =
      "The name org.freedesktop.secrets was not provided by any .service files";
  const auto read = store.read(kService, "auth:token");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), expected);
  EXPECT_EQ(read.error().code, errc::kCredentialsUnavailable);
  EXPECT_EQ(read.error().params, (ErrorParams{{"error", expected}}));
  const auto written = store.write(kService, "auth:token", "secret");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), expected);
  EXPECT_EQ(written.error().code, errc::kCredentialsUnavailable);
}

}  // namespace
}  // namespace orvane::platform
