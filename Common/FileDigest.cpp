/*
 * Wraps one OpenSSL EVP digest context. The constructor picks the algorithm and starts the digest,
 * Update and UpdateFromFile feed it bytes, and Hex finishes it once and formats the result.
 * HashName gives the name HASH uses for each algorithm.
 */
#include "Common/FileDigest.h"

#include <cerrno>
#include <openssl/evp.h>
#include <unistd.h>
#include <vector>

namespace nsFTP {

const wchar_t* HashName(HashAlgorithm algorithm) {
    switch (algorithm) {
    case HashAlgorithm::Sha256:
        return L"SHA-256";
    case HashAlgorithm::Sha1:
        return L"SHA-1";
    case HashAlgorithm::Md5:
        return L"MD5";
    case HashAlgorithm::None:
        break;
    }
    // None, and any value outside the enum, gives the empty name.
    return L"";
}

// Owns the EVP context so that the header needs no OpenSSL types; the unique_ptr frees it along
// with the CFileDigest.
struct CFileDigest::Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

CFileDigest::CFileDigest(HashAlgorithm chosen)
    : algorithm(chosen), context(std::make_unique<Context>()) {
    // Anything other than Sha1 or Md5, None included, is digested as SHA-256.
    const EVP_MD* md = chosen == HashAlgorithm::Sha1  ? EVP_sha1()
                       : chosen == HashAlgorithm::Md5 ? EVP_md5()
                                                      : EVP_sha256();
    EVP_DigestInit_ex(context->context, md, nullptr);
}

CFileDigest::~CFileDigest() = default;

void CFileDigest::Update(const void* data, std::size_t size) {
    EVP_DigestUpdate(context->context, data, size);
}

// pread works at explicit offsets from 0, so the descriptor's own file position is left as it was.
// A size of 0 or less returns true without reading. A file shorter than size makes pread return 0
// and the call return false.
bool CFileDigest::UpdateFromFile(int fd, long long size) {
    std::vector<char> block(256 * 1024);
    long long at = 0;
    while (at < size) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<long long>(size - at, static_cast<long long>(block.size())));
        const ssize_t got = ::pread(fd, block.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        Update(block.data(), static_cast<std::size_t>(got));
        at += got;
    }
    return true;
}

// Each byte becomes two digits, high nibble first: 0x3c gives "3c", so a 32-byte SHA-256 digest
// gives 64 characters.
std::wstring CFileDigest::Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context->context, digest, &length);
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

} // namespace nsFTP
