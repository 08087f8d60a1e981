/*
 * Moves a job's items on the server by renaming each one into the target folder under its target
 * path, one after the other over the job's one connection. A failed rename is recorded with its
 * reason and the rest go on; cancelling stops before the next item.
 */
#include "transfer/TransferJobs.h"

#include "connection/ServerConnection.h"
#include "connection/Utilities.h"
#include "transfer/run/RunFiles.h"

void RunMove(TransferJob& job) {
    if (!BeginJob(job, true)) {
        return;
    }
    CJobFailures failures;
    nsFTP::CFTPClient& client = job.connection.Client();
    job.connection.MakeDirectory(job.targetDirectory, false);
    std::size_t index = 0;
    for (TransferItem* item = job.list->FirstItem(false); item;
         item = job.list->NextItem(false), ++index) {
        if (job.dialog.IsCancelRequested()) {
            break;
        }
        job.dialog.PostCurrentPath(item->SourcePath());
        CFailureRecord record(client);
        if (!job.connection.RenameRemote(item->SourcePath(),
                                         JoinRemotePath(job.targetDirectory, item->TargetPath()))) {
            failures.Add(item->SourcePath(), record.Reason());
        }
        job.dialog.PostPosition(index);
    }
    EndJob(job, failures);
}
