/*
 * Returns at once when there is no keyring, when the store already records the question, or when
 * no loaded site keeps a password in its record. Otherwise it checks that the keyring can be
 * reached, records that the question was asked, asks, and on Yes moves the passwords, then reports
 * how many stayed behind.
 */
#include "sites/KeyringMigration.h"

#include "connection/Utilities.h"
#include "platform/EventPump.h"
#include "platform/Keyring.h"
#include "platform/MessageService.h"
#include "platform/SettingsStore.h"

void OfferKeyringMigration(SiteList& sites) {
    platform::CSettingsStore& store = sites.Store();
    platform::CKeyring* keyring = platform::Keyring();
    if (!keyring || store.QueryDword(SettingsKeyPath, KeyringMigrationValue)) {
        return;
    }
    sites.LoadSites();
    if (!sites.HasMaskedPasswords()) {
        return;
    }
    bool reachable = false;
    // The availability check runs through RunOffWindowThread, and its answer comes back through
    // reachable.
    platform::RunOffWindowThread([&] { reachable = keyring->Available(); });
    if (!reachable) {
        return; // asked at a start that can reach one
    }
    // The question is marked as asked before it is shown, so a No is not asked again at a later
    // start.
    store.SetDword(SettingsKeyPath, KeyringMigrationValue, 1);
    if (platform::ShowMessage(
            L"The passwords of your saved sites are kept in the settings file, masked but not "
            L"encrypted. Move them into the desktop's keyring?",
            platform::ProgramCaption(), platform::MbYesNo | platform::MbIconQuestion) !=
        platform::IdYes) {
        return;
    }
    const SiteList::Moved moved = sites.MovePasswordsToKeyring();
    // Passwords that moved stay moved; only the failures are reported, with the last error's text.
    if (moved.failed > 0) {
        platform::ShowMessage(std::to_wstring(moved.failed) +
                                  L" passwords could not be moved into the keyring and stay "
                                  L"in the settings file, masked:\n" +
                                  moved.error,
                              platform::ProgramCaption(), platform::MbIconWarning);
    }
}
