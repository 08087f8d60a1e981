#pragma once
// A job's plan: its list expanded into whole trees as the mode needs, the
// replace questions asked, the progress range set.

#include "transfer/TransferJob.h"

// False when the user refused a replacement (the job ends as cancelled).
bool PrepareJob(TransferJob& job);

// Tells once what a job leaves out: names no local file can have, local
// items that cannot be read or sent, folders too deep or too long to
// follow, and folders no connection was left to list.
void ReportLeftOut(const TransferList& list);
