/*
 * Reads and writes one secret per service and account pair in the Secret Service's default
 * collection through libsecret, never showing a prompt. Each call first runs connect(), which
 * opens a proxy of the NoPromptService subtype, whose prompt methods all fail, and fetches the
 * default collection, failing if it is locked. read searches that collection by the schema's two
 * attributes and returns the first item's secret as UTF-8 text. write creates the item, replacing
 * any item with the same attributes. store_error maps a libsecret GError to the program's error
 * codes.
 */
#include "platform/linux/secret_credential_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "platform/linux/glib_ptr.h"

namespace orvane::platform {
namespace {

using glib::ErrorSlot;
using glib::HashTablePtr;
using glib::ObjectListPtr;
using glib::ObjectPtr;

// ---- a SecretService whose prompts always fail
//
// libsecret performs any prompt the service returns (unlocking, creating a
// collection, a confirmation some stores ask for on every write) through these
// two class methods. Overriding them is the documented way to change that;
// failing them here is what keeps every call of this store non-interactive.

struct NoPromptService {
  // The parent instance must come first so GObject casts between this and SecretService hold; the
  // class struct below follows the same rule.
  SecretService parent;
};
struct NoPromptServiceClass {
  SecretServiceClass parent_class;
};

// Generates no_prompt_service_get_type(), which connect() hands to libsecret, and needs the
// class_init and init functions defined below.
G_DEFINE_TYPE(NoPromptService, no_prompt_service, SECRET_TYPE_SERVICE)

GVariant* refuse_prompt_sync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*,
                             GError** error) {
  // The refusal carries the locked code with kPromptRefused as its message; store_error checks the
  // text first to tell it from a plain locked collection.
  g_set_error_literal(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, kPromptRefused.data());
  return nullptr;
}

void refuse_prompt_async(SecretService* self, SecretPrompt*, const GVariantType*,
                         GCancellable* cancellable, GAsyncReadyCallback callback,
                         gpointer user_data) {
  // The task completes at once with the refusal; the error reaches the caller's callback through
  // it and is read out by refused_prompt_finish.
  ObjectPtr<GTask> task(g_task_new(self, cancellable, callback, user_data));
  g_task_return_new_error(task.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "%s",
                          kPromptRefused.data());
}

GVariant* refused_prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

void no_prompt_service_class_init(NoPromptServiceClass* klass) {
  // Replacing all three slots covers both the blocking and the asynchronous ways libsecret may run
  // a prompt.
  klass->parent_class.prompt_sync = refuse_prompt_sync;
  klass->parent_class.prompt_async = refuse_prompt_async;
  klass->parent_class.prompt_finish = refused_prompt_finish;
}

void no_prompt_service_init(NoPromptService*) {}

// ---- the schema and its attributes

const SecretSchema* credential_schema() {
  // Built once on first use; the nullptr-named entry ends the attribute list. Without
  // SECRET_SCHEMA_DONT_MATCH_NAME the schema name also filters searches.
  static const SecretSchema schema = {"com.orvane.tutor.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// The attribute table borrows the two texts: they must outlive it.
HashTablePtr attributes(const std::string& service, const std::string& account) {
  // No destroy functions are given, so the table frees neither keys nor values; the keys are
  // string literals.
  HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"),
                      const_cast<char*>(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"),
                      const_cast<char*>(account.c_str()));
  return table;
}

struct SecretValueUnref {
  void operator()(SecretValue* value) const {
    if (value != nullptr) secret_value_unref(value);
  }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// The store's own text, with a code where the page tells the failure apart: a
// locked item or collection, and the prompt this store refuses.
Error store_error(const ErrorSlot& error) {
  std::string text = error.message();
  // Compared before the code check, because refused prompts also carry SECRET_ERROR_IS_LOCKED and
  // would otherwise be reported as locked.
  if (text == kPromptRefused) return Error(errc::kCredentialsRefused, std::move(text));
  if (g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
    return Error(errc::kCredentialsLocked, std::move(text));
  }
  return Error(std::move(text));
}

Error locked() {
  return Error(errc::kCredentialsLocked, std::string(kKeyringLocked));
}

// A fresh connection to the service with a transfer session open, and its
// default collection, unlocked. A missing default collection is nullptr.
struct Connection {
  ObjectPtr<SecretService> service;
  ObjectPtr<SecretCollection> collection;
};

Result<Connection> connect() {
  ErrorSlot error;
  Connection connection;
  // Passing the NoPromptService type makes libsecret build the proxy as that subtype, so any
  // prompt goes to the refusing methods.
  connection.service.reset(static_cast<SecretService*>(secret_service_open_sync(
      no_prompt_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out())));
  // With no secret service on the bus the bus message lands here, as both the text and the "error"
  // parameter.
  if (error || connection.service == nullptr) {
    std::string text = error.message();
    return fail(errc::kCredentialsUnavailable, text, {{"error", text}});
  }
  // An unset default alias gives nullptr with no error; SECRET_COLLECTION_NONE skips loading the
  // collection's items.
  connection.collection.reset(
      secret_collection_for_alias_sync(connection.service.get(), SECRET_COLLECTION_DEFAULT,
                                       SECRET_COLLECTION_NONE, nullptr, error.out()));
  if (error) return fail(store_error(error));
  // Checked here so read and write both fail at once with kKeyringLocked instead of reaching a
  // call that would prompt.
  if (connection.collection != nullptr &&
      secret_collection_get_locked(connection.collection.get())) {
    return fail(locked());
  }
  return connection;
}

}  // namespace

Result<std::optional<std::string>> SecretCredentialStore::read(std::string_view service,
                                                               std::string_view account) {
  auto connection = connect();
  if (!connection) return fail(connection.error());
  // Nothing can have been stored without a default collection.
  if (connection->collection == nullptr) return std::optional<std::string>();

  const std::string service_text(service);
  const std::string account_text(account);
  // The two strings are declared first so they outlive the table that borrows them.
  const HashTablePtr query = attributes(service_text, account_text);
  ErrorSlot error;
  const ObjectListPtr items(
      secret_collection_search_sync(connection->collection.get(), credential_schema(), query.get(),
                                    SECRET_SEARCH_LOAD_SECRETS, nullptr, error.out()));
  if (error) return fail(store_error(error));
  // An empty result list is nullptr: nothing is stored for this pair.
  if (items == nullptr) return std::optional<std::string>();

  // Only the first match is read; writes replace items with the same attributes.
  auto* item = static_cast<SecretItem*>(items->data);
  if (secret_item_get_locked(item)) return fail(locked());
  SecretValuePtr value(secret_item_get_secret(item));
  if (value == nullptr) {
    // The search may leave the secret unloaded; it is fetched once here and taken again.
    if (!secret_item_load_secret_sync(item, nullptr, error.out())) return fail(store_error(error));
    value.reset(secret_item_get_secret(item));
  }
  if (value == nullptr) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // Validated over the exact length; an empty secret, length 0, passes and reads back as an empty
  // string.
  if (!g_utf8_validate_len(bytes, length, nullptr)) return fail(std::string(kSecretNotText));
  return std::optional<std::string>(std::string(bytes, length));
}

Result<void> SecretCredentialStore::write(std::string_view service, std::string_view account,
                                          std::string_view secret) {
  auto connection = connect();
  if (!connection) return fail(connection.error());
  // Creating the default collection would prompt for its password.
  if (connection->collection == nullptr) {
    // Reported with its own code, apart from locked or unavailable.
    return fail(errc::kCredentialsNoKeyring, std::string(kNoDefaultKeyring));
  }

  const std::string service_text(service);
  const std::string account_text(account);
  // For account "provider:openai" the label is "Orvane Tutor Desktop (provider:openai)"; only the
  // attributes address the item.
  const std::string label = "Orvane Tutor Desktop (" + account_text + ")";
  const HashTablePtr fields = attributes(service_text, account_text);
  // The explicit length stores exactly the view's bytes, so an empty view stores an empty secret.
  const SecretValuePtr value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  ErrorSlot error;
  // SECRET_ITEM_CREATE_REPLACE overwrites an item that already has these attributes, so rewriting
  // an entry never leaves two.
  const ObjectPtr<SecretItem> item(secret_item_create_sync(
      connection->collection.get(), credential_schema(), fields.get(), label.c_str(), value.get(),
      SECRET_ITEM_CREATE_REPLACE, nullptr, error.out()));
  if (error || item == nullptr) return fail(store_error(error));
  return {};
}

}  // namespace orvane::platform
