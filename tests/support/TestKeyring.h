#pragma once
// A real Secret Service for the tests: a D-Bus session bus of the test's
// own (dbus-daemon) and gnome-keyring-daemon on it, with a login keyring
// unlocked by a test password, both in a temporary folder and stopped by
// their process ids. One per test process, made on first use: the process
// talks to one session bus for its whole life (GLib keeps that connection).

#include <filesystem>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace testsupport {

class CTestKeyring {
public:
    // The one of this process; throws when it cannot be started.
    static CTestKeyring& Shared();

    // The keyring's files (gnome-keyring keeps the items encrypted there).
    std::filesystem::path KeyringFolder() const { return dir / "data/keyrings"; }

private:
    CTestKeyring();
    CTempDir dir;
    CChildProcess bus;
    CChildProcess keyring;
};

} // namespace testsupport
