#pragma once
// The program's decision about server certificates: the trust kept in the
// settings store, and the certificate question asked on the window thread
// while the connecting worker waits. Installed for as long as it lives.

#include "connection/CertificateTrust.h"

namespace platform {
class CSettingsStore;
}

class CCertificateService {
public:
    explicit CCertificateService(platform::CSettingsStore& store);
    ~CCertificateService();
    CCertificateService(const CCertificateService&) = delete;
    CCertificateService& operator=(const CCertificateService&) = delete;

private:
    CCertificateTrust trust;
};
