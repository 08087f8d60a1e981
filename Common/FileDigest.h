#pragma once
// Checksums of file data as it streams, in the algorithms servers offer for
// checking a transfer (HASH, XSHA256, XSHA1, XMD5).

#include <cstddef>
#include <memory>
#include <string>

namespace nsFTP {

enum class HashAlgorithm { None, Sha256, Sha1, Md5 };

// "SHA-256", "SHA-1", "MD5" ("" for None): the names HASH uses.
const wchar_t* HashName(HashAlgorithm algorithm);

class CFileDigest {
public:
    explicit CFileDigest(HashAlgorithm algorithm);
    ~CFileDigest();
    CFileDigest(const CFileDigest&) = delete;
    CFileDigest& operator=(const CFileDigest&) = delete;

    void Update(const void* data, std::size_t size);
    // Reads size bytes of the descriptor from its start into the digest
    // (what a resumed transfer had before); false when they cannot be read.
    bool UpdateFromFile(int fd, long long size);
    // The digest in lower-case hex; the digest cannot be updated after.
    std::wstring Hex();
    HashAlgorithm Algorithm() const { return algorithm; }

private:
    struct Context;
    HashAlgorithm algorithm;
    std::unique_ptr<Context> context;
};

} // namespace nsFTP
