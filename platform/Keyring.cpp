/*
 * Wraps libsecret's blocking calls in CKeyring. Each public call takes the mutex, gets the service
 * through Service, builds an attribute table from the entry and makes one store, lookup or clear
 * call. The service is kept after the first successful open and released in the destructor; a
 * failed open leaves it null, so the next call tries again. GError and hash-table results are held
 * in unique_ptrs so that every return path frees them.
 */
#include "platform/Keyring.h"

#include <atomic>
#include <libsecret/secret.h>
#include <memory>

#include "platform/TextCodec.h"

namespace platform {
namespace {

std::atomic<CKeyring*> installedKeyring{nullptr};

// Built once on first use. Only four attribute slots are filled; the others stay zeroed from s{},
// which ends the attribute list as libsecret expects.
const SecretSchema* SiteSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.pellix.ftp.Site";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"label", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"host", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER};
        s.attributes[3] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;
using Error = std::unique_ptr<GError, ErrorDeleter>;

// The entry's attributes as the schema has them (integers in decimal).
Attributes AttributesOf(const KeyringEntry& entry) {
    // Both keys and values are g_strdup copies, and g_free releases them when the table is
    // unreffed. This happens when the returned Attributes goes out of scope.
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    auto add = [&](const char* name, const std::string& value) {
        g_hash_table_insert(table.get(), g_strdup(name), g_strdup(value.c_str()));
    };
    add("label", ToUtf8(entry.label));
    add("host", ToUtf8(entry.host));
    add("port", std::to_string(entry.port));
    add("user", ToUtf8(entry.user));
    return table;
}

std::wstring ErrorText(const GError* error) {
    // A null error or message still gives readable text, so a failure never leaves the caller's
    // error empty.
    return error && error->message ? FromUtf8(error->message) : std::wstring(L"unknown error");
}

} // namespace

CKeyring::~CKeyring() {
    if (service) {
        g_object_unref(service);
    }
}

SecretService* CKeyring::Service(std::wstring& error) {
    if (service) {
        return service;
    }
    GError* raw = nullptr;
    // Stays null on failure, so a later call opens the service again instead of keeping the
    // failure.
    service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                       nullptr, &raw);
    // Owns whatever the call left in raw; a null pointer is simply not freed.
    Error failure(raw);
    if (!service) {
        error = L"The desktop's keyring cannot be reached: " + ErrorText(failure.get());
    }
    return service;
}

bool CKeyring::Available() {
    std::lock_guard guard(lock);
    std::wstring error;
    // The reason text is thrown away; only reachability matters here.
    return Service(error) != nullptr;
}

bool CKeyring::Store(const KeyringEntry& entry, const std::wstring& password, std::wstring& error) {
    std::lock_guard guard(lock);
    SecretService* secrets = Service(error);
    if (!secrets) {
        return false;
    }
    const std::string text = ToUtf8(password);
    std::unique_ptr<SecretValue, ValueDeleter> value(
        secret_value_new(text.c_str(), static_cast<gssize>(text.size()), "text/plain"));
    // The label the keyring shows its users. For label "Home", user "u", host "h" and port 21 it
    // ends in "Home (u@h:21)".
    const std::string itemLabel = "Pellix FTP: " + ToUtf8(entry.label) + " (" + ToUtf8(entry.user) +
                                  "@" + ToUtf8(entry.host) + ":" + std::to_string(entry.port) + ")";
    GError* raw = nullptr;
    // The temporary attribute table lives until the end of this full expression, so it stays valid
    // for the whole call.
    const bool stored = secret_service_store_sync(secrets, SiteSchema(), AttributesOf(entry).get(),
                                                  SECRET_COLLECTION_DEFAULT, itemLabel.c_str(),
                                                  value.get(), nullptr, &raw);
    Error failure(raw);
    if (!stored) {
        error = L"The password could not be stored in the desktop's keyring: " +
                ErrorText(failure.get());
    }
    return stored;
}

std::optional<std::wstring> CKeyring::Lookup(const KeyringEntry& entry, std::wstring& error) {
    std::lock_guard guard(lock);
    SecretService* secrets = Service(error);
    if (!secrets) {
        return std::nullopt;
    }
    GError* raw = nullptr;
    std::unique_ptr<SecretValue, ValueDeleter> value(secret_service_lookup_sync(
        secrets, SiteSchema(), AttributesOf(entry).get(), nullptr, &raw));
    Error failure(raw);
    // Checked before the value: a lookup that finds no item returns null without an error, which
    // goes on to the next check with error untouched.
    if (failure) {
        error = L"The password could not be read from the desktop's keyring: " +
                ErrorText(failure.get());
        return std::nullopt;
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Uses the returned length rather than a terminator, so the whole stored secret is kept.
    return FromUtf8(std::string(bytes, length));
}

bool CKeyring::Remove(const KeyringEntry& entry, std::wstring& error) {
    std::lock_guard guard(lock);
    SecretService* secrets = Service(error);
    if (!secrets) {
        return false;
    }
    GError* raw = nullptr;
    // The boolean result is ignored: false without an error means nothing matched, which counts as
    // success. Only a GError fails the call.
    secret_service_clear_sync(secrets, SiteSchema(), AttributesOf(entry).get(), nullptr, &raw);
    Error failure(raw);
    if (failure) {
        error = L"The password could not be removed from the desktop's keyring: " +
                ErrorText(failure.get());
        return false;
    }
    return true;
}

void SetKeyring(CKeyring* keyring) {
    // Release pairs with the acquire in Keyring(), so a thread that reads the pointer also sees
    // the object fully set up.
    installedKeyring.store(keyring, std::memory_order_release);
}

CKeyring* Keyring() {
    return installedKeyring.load(std::memory_order_acquire);
}

} // namespace platform
