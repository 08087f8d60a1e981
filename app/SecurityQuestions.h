#pragma once
// The questions the program asks before a connection gives up protection
// the site wants "if available", on the window thread while the logon's
// worker waits.

#include "Common/DowngradeQuestion.h"
#include "sites/Site.h"

// Asks the user; any thread.
nsFTP::DowngradeAnswer AskDowngrade(nsFTP::Downgrade what, const Site& site);
