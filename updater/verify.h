// Checks that make downloaded files trustworthy: SHA-256 digests and the publisher's RSA
// signature (PKCS #1 v1.5 over SHA-256), computed by Windows' own cryptography (bcrypt.dll,
// looked up at run time). Where it is unavailable every check fails, so nothing is trusted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "updater/logic/update_texts.h"

namespace updater {

bool sha256Of(const std::string& bytes, Sha256* digest);
bool sha256OfFile(const std::string& path, Sha256* digest);

// SHA-256 over bytes given in pieces, as they arrive. Any failure (also of bcrypt itself) makes
// `finish` return false.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;
    void add(const char* data, size_t size);
    bool finish(Sha256* digest);

private:
    void* provider_ = nullptr;
    void* hash_ = nullptr;
    bool ok_ = false;
};

// A file held open for reading with writing and deleting denied to everyone else, so that what
// was checked through it stays what is on disk until it is closed.
struct HeldFile {
    void* handle = nullptr;
    HeldFile() = default;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { close(); }
    void close();
};
// Opens `path` as a HeldFile and hashes its whole content through that handle.
bool holdAndHash(const std::string& path, HeldFile* held, Sha256* digest);

// Writes `bytes` as the whole content of a new file (any file at the path replaced), with no
// sharing while it is written; false (and no file left) on failure.
bool writeWholeFile(const std::string& path, const std::string& bytes);

// True when `signature` is the publisher's signature of `message` for the RSA key with this
// modulus (big-endian) and the exponent 65537.
bool verifySignature(const std::string& message, const std::string& signature, const std::vector<uint8_t>& modulus);

// Bytes from the system's cryptographic random source; false when it is unavailable.
bool randomBytes(uint8_t* bytes, size_t size);

// The whole content of a file; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string* bytes);

}  // namespace updater
