#pragma once
// Passwords older versions kept in the site records (masked, not
// encrypted) move into the desktop's keyring: offered once, at the first
// start that reaches a keyring.

#include "sites/SiteList.h"

// The settings value that says the question was asked.
inline const wchar_t* const KeyringMigrationValue = L"Keyring Migration";

// Asks (through the message service) and moves the passwords when the user
// agrees; does nothing without a keyring, without masked passwords, or when
// it was asked before. Loads the sites.
void OfferKeyringMigration(SiteList& sites);
