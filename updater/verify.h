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

// True when `signature` is the publisher's signature of `message` for the RSA key with this
// modulus (big-endian) and the exponent 65537.
bool verifySignature(const std::string& message, const std::string& signature, const std::vector<uint8_t>& modulus);

// The whole content of a file; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string* bytes);

}  // namespace updater
