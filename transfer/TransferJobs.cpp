#include "transfer/TransferJobs.h"

#include <csignal>
#include <mutex>

#include "connection/ServerConnection.h"

void RunJob(TransferJob& job) {
    // A download past the file-size limit must fail its write (EFBIG, told
    // like a full disk), not kill the program.
    static std::once_flag ignoreFileSizeSignal;
    std::call_once(ignoreFileSizeSignal, [] { ::signal(SIGXFSZ, SIG_IGN); });
    // The whole job owns the client: the keep-alive and the user interface
    // stay off it until the job ends.
    CServerConnection::CClientLease lease = job.connection.HoldClient();
    switch (job.mode) {
    case ModeUpload:
        RunUpload(job);
        break;
    case ModeDownload:
        RunDownload(job);
        break;
    case ModeDelete:
        RunDelete(job);
        break;
    case ModeMove:
        RunMove(job);
        break;
    }
}
