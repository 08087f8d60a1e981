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
        job.dialog.PostCurrentPath(item->sourcePath);
        CFailureRecord record(client);
        if (!job.connection.RenameRemote(item->sourcePath,
                                         JoinRemotePath(job.targetDirectory, item->targetPath))) {
            failures.Add(item->sourcePath, record.Reason());
        }
        job.dialog.PostPosition(index);
    }
    EndJob(job, failures);
}
