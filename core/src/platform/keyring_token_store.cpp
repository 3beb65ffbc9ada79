/*
 * Reads, writes and deletes the token's keyring item through libsecret's blocking calls. Each
 * operation first opens the service and its default collection, then searches by target alone; a
 * write creates its item before that search, with target and user name. Library objects sit in
 * owning pointers that give their references back on every return, and each library error becomes
 * the same kFailure.
 */
#include "platform/keyring_token_store.h"

#include <libsecret/secret.h>

#include <cstring>
#include <memory>

namespace brenmar {

namespace {

constexpr char kSchemaName[] = "com.brenmar.ui.Token";
constexpr char kTargetAttribute[] = "target";
constexpr char kUserAttribute[] = "user";

const SecretSchema* token_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s;
    // libsecret reads the attribute list up to the first null name, so the zeroed remainder is
    // what ends it after the two entries set below.
    std::memset(&s, 0, sizeof s);
    s.name = kSchemaName;
    // With no flags the schema name is stored with an item and matched in searches, so a changed
    // kSchemaName would no longer find items written before.
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = kTargetAttribute;
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    s.attributes[1].name = kUserAttribute;
    s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

struct ObjectUnref {
  void operator()(void* p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct TableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, TableUnref>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// Releases each item as well as the list's links, so an item pointer taken from the list is valid
// only while the list is held.
struct ListUnref {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ListUnref>;  // empty: no item

// Frees a GError on every path; the failure is the store's.
struct ErrorSlot {
  // Must be null when its address is passed to a library call. The loops below can reuse one slot
  // because they return as soon as it is set.
  GError* error = nullptr;
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() { g_clear_error(&error); }
  bool failed() const { return error != nullptr; }
};

// GHashTable takes non-const pointers; the tables built here have no free functions, so the text
// is neither changed nor freed through them.
gpointer text_pointer(const char* text) {
  return const_cast<char*>(text);
}

// The table borrows its keys and values, so `target` and `*user` must outlive it; the callers pass
// it to blocking calls and drop it right after. A null `user` leaves that attribute out, which
// makes a search match items of every user name.
Attributes attributes(const std::string& target, const std::string* user) {
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), text_pointer(kTargetAttribute), text_pointer(target.c_str()));
  if (user != nullptr) g_hash_table_insert(table.get(), text_pointer(kUserAttribute), text_pointer(user->c_str()));
  return table;
}

struct Keyring {
  ObjectPtr<SecretService> service;
  ObjectPtr<SecretCollection> collection;
};

constexpr PlatformFailure kFailure{kFailureCredentialStore};

// The Secret Service and its default collection, which must be there and unlocked.
std::expected<Keyring, PlatformFailure> open_default_collection() {
  ErrorSlot slot;
  ObjectPtr<SecretService> service(
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &slot.error));
  if (!service || slot.failed()) return std::unexpected(kFailure);
  ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &slot.error));
  // A missing default collection comes back as null without an error, so both are checked.
  if (!collection || slot.failed()) return std::unexpected(kFailure);
  // Failing here, before a search, keeps a locked keyring from being reported by read_token as one
  // that holds no token.
  if (secret_collection_get_locked(collection.get())) return std::unexpected(kFailure);
  return Keyring{std::move(service), std::move(collection)};
}

// The items whose target is `target`: the first one, or with SECRET_SEARCH_ALL every
// one. No unlock flag: a locked item is not returned and nothing prompts.
std::expected<ItemList, PlatformFailure> find_items(const Keyring& keyring, const std::string& target,
                                                    SecretSearchFlags flags) {
  ErrorSlot slot;
  ItemList items(secret_collection_search_sync(keyring.collection.get(), token_schema(),
                                               attributes(target, nullptr).get(), flags, nullptr, &slot.error));
  // No match is a null list too, so only the error tells a failed search from an empty one.
  if (slot.failed()) return std::unexpected(kFailure);
  return items;
}

// The item's user attribute, or "" when it has none.
std::string user_of(SecretItem* item) {
  Attributes stored(secret_item_get_attributes(item));
  const auto* user = stored ? static_cast<const char*>(g_hash_table_lookup(stored.get(), kUserAttribute)) : nullptr;
  // The text belongs to the table, which is released on return, hence the copy.
  return user == nullptr ? std::string() : std::string(user);
}

}  // namespace

KeyringTokenStore::KeyringTokenStore(std::string service, std::string user_name)
    : TokenStore(std::move(service)), user_name_(std::move(user_name)) {}

TokenRead KeyringTokenStore::read_token() {
  auto keyring = open_default_collection();
  if (!keyring) return std::unexpected(keyring.error());
  auto found = find_items(*keyring, service(), SECRET_SEARCH_LOAD_SECRETS);
  if (!found) return std::unexpected(found.error());
  // No item is a successful read with an empty result, distinct from a failure.
  if (!*found) return std::optional<SecretText>();
  auto* item = static_cast<SecretItem*>((*found)->data);
  Value value(secret_item_get_secret(item));
  // The search was asked to load secrets, but an item can still come without one; it is then
  // loaded once by itself, and a secret still absent is a failure.
  if (!value) {
    ErrorSlot slot;
    if (!secret_item_load_secret_sync(item, nullptr, &slot.error) || slot.failed()) return std::unexpected(kFailure);
    value.reset(secret_item_get_secret(item));
    if (!value) return std::unexpected(kFailure);
  }
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  SecretBytes bytes;
  // Copied by length, since `data` belongs to `value` and goes when that is released.
  if (data != nullptr) bytes.assign(data, data + length);
  return stored_token_from_text(std::move(bytes));
}

std::expected<void, PlatformFailure> KeyringTokenStore::write_token(std::string_view token) {
  auto keyring = open_default_collection();
  if (!keyring) return std::unexpected(keyring.error());
  // The length is passed because a string_view need not end in NUL.
  Value value(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
  if (!value) return std::unexpected(kFailure);
  ErrorSlot slot;
  // REPLACE overwrites only an item with the same attributes, here target and user name; one with
  // another user name stays and is removed by the loop below. As the new item is stored first, a
  // failure in that later step is reported with the new token already in the keyring.
  ObjectPtr<SecretItem> item(secret_item_create_sync(keyring->collection.get(), token_schema(),
                                                     attributes(service(), &user_name_).get(), service().c_str(),
                                                     value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &slot.error));
  if (!item || slot.failed()) return std::unexpected(kFailure);
  // The target names the one entry: an entry of it written under another user name
  // (by a build of another service domain) would otherwise be read in its place.
  auto all = find_items(*keyring, service(), SECRET_SEARCH_ALL);
  if (!all) return std::unexpected(all.error());
  for (GList* l = all->get(); l != nullptr; l = l->next) {
    auto* other = static_cast<SecretItem*>(l->data);
    // Spares the item just written. An item without a user attribute reads as "" and is deleted
    // unless user_name_ is itself empty.
    if (user_of(other) == user_name_) continue;
    if (!secret_item_delete_sync(other, nullptr, &slot.error) || slot.failed()) return std::unexpected(kFailure);
  }
  return {};
}

std::expected<void, PlatformFailure> KeyringTokenStore::delete_token() {
  auto keyring = open_default_collection();
  if (!keyring) return std::unexpected(keyring.error());
  auto found = find_items(*keyring, service(), SECRET_SEARCH_ALL);
  if (!found) return std::unexpected(found.error());
  ErrorSlot slot;
  // With no items the loop does not run and the call succeeds, so deleting an absent token is no
  // error. A failure stops the loop, and items deleted before it stay deleted.
  for (GList* l = found->get(); l != nullptr; l = l->next) {
    if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &slot.error) || slot.failed()) {
      return std::unexpected(kFailure);
    }
  }
  return {};
}

}  // namespace brenmar
