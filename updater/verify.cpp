// SHA-256 and RSA signature checks through bcrypt.dll, whose functions are looked up once: the
// explorer still starts on systems without it, and there every check fails.
#include "updater/verify.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstring>

namespace updater {
namespace {

using OpenProvider = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using CloseProvider = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);
using CreateHash = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using HashData = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using FinishHash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using DestroyHash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);
using ImportKeyPair = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_KEY_HANDLE, LPCWSTR, BCRYPT_KEY_HANDLE*, PUCHAR,
                                        ULONG, ULONG);
using VerifySignature = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE, VOID*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using DestroyKey = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE);
using GenRandom = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

// Function pointers into bcrypt.dll, each left null when its export is not found; `loaded` says
// whether hashing and signature checks can run at all.
struct Bcrypt {
    OpenProvider open = nullptr;
    CloseProvider close = nullptr;
    CreateHash createHash = nullptr;
    HashData hashData = nullptr;
    FinishHash finishHash = nullptr;
    DestroyHash destroyHash = nullptr;
    ImportKeyPair importKey = nullptr;
    VerifySignature verify = nullptr;
    DestroyKey destroyKey = nullptr;
    GenRandom genRandom = nullptr;
    bool loaded = false;
};

// GetProcAddress yields null for a missing export, so the pointer stays null. The cast goes
// through void* to turn the generic procedure pointer into the typed one.
template <typename T>
void lookUp(HMODULE module, const char* name, T* function) {
    *function = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Bcrypt& bcrypt() {
    // Built once by a function-local static, so every caller shares one lookup. The module is
    // never freed here, so the pointers stay valid for the whole process.
    static const Bcrypt functions = [] {
        Bcrypt b;
        HMODULE module = LoadLibraryA("bcrypt.dll");
        if (!module) return b;
        lookUp(module, "BCryptOpenAlgorithmProvider", &b.open);
        lookUp(module, "BCryptCloseAlgorithmProvider", &b.close);
        lookUp(module, "BCryptCreateHash", &b.createHash);
        lookUp(module, "BCryptHashData", &b.hashData);
        lookUp(module, "BCryptFinishHash", &b.finishHash);
        lookUp(module, "BCryptDestroyHash", &b.destroyHash);
        lookUp(module, "BCryptImportKeyPair", &b.importKey);
        lookUp(module, "BCryptVerifySignature", &b.verify);
        lookUp(module, "BCryptDestroyKey", &b.destroyKey);
        lookUp(module, "BCryptGenRandom", &b.genRandom);
        // genRandom is left out on purpose: hashing and verification still work without it.
        // randomBytes tests that pointer itself before calling it.
        b.loaded = b.open && b.close && b.createHash && b.hashData && b.finishHash && b.destroyHash && b.importKey &&
                   b.verify && b.destroyKey;
        return b;
    }();
    return functions;
}

// Owns one algorithm provider handle and closes it on scope exit; `handle` stays null when opening
// fails. It calls `open` unguarded, so it may only be built after `loaded` has been checked.
struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    explicit Provider(LPCWSTR algorithm) {
        if (bcrypt().open(&handle, algorithm, nullptr, 0) != 0) handle = nullptr;
    }
    ~Provider() {
        if (handle) bcrypt().close(handle, 0);
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
};

}  // namespace

// ok_ turns true only when both the provider and the hash object exist. If only the provider
// opened, provider_ is already set so the destructor still closes it.
Sha256Hasher::Sha256Hasher() {
    const Bcrypt& b = bcrypt();
    if (!b.loaded) return;
    BCRYPT_ALG_HANDLE provider = nullptr;
    if (b.open(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return;
    provider_ = provider;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (b.createHash(provider, &hash, nullptr, 0, nullptr, 0, 0) != 0) return;
    hash_ = hash;
    ok_ = true;
}

Sha256Hasher::~Sha256Hasher() {
    if (hash_) bcrypt().destroyHash(hash_);
    if (provider_) bcrypt().close(provider_, 0);
}

void Sha256Hasher::add(const char* data, size_t size) {
    // In pieces, so that a length never has to fit a ULONG in one go.
    for (size_t at = 0; ok_ && at < size; at += 1u << 20) {
        const size_t piece = std::min<size_t>(size - at, 1u << 20);
        ok_ = bcrypt().hashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(data + at)),
                                static_cast<ULONG>(piece), 0) == 0;
    }
}

bool Sha256Hasher::finish(Sha256* digest) {
    if (!ok_) return false;
    // Clearing ok_ before finishing makes a second finish, or any later add, a no-op that returns
    // false.
    ok_ = false;  // a hash finishes once
    return bcrypt().finishHash(hash_, digest->data(), static_cast<ULONG>(digest->size()), 0) == 0;
}

// Sizes above 0xFFFFFFFF are refused because the length is passed as a ULONG. The null algorithm
// handle together with the flag selects the system's default generator.
bool randomBytes(uint8_t* bytes, size_t size) {
    const Bcrypt& b = bcrypt();
    constexpr ULONG kSystemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG
    return b.genRandom && size <= 0xFFFFFFFFu &&
           b.genRandom(nullptr, bytes, static_cast<ULONG>(size), kSystemPreferredRng) == 0;
}

// An empty string adds nothing and still finishes, giving the digest of zero bytes.
bool sha256Of(const std::string& bytes, Sha256* digest) {
    Sha256Hasher hasher;
    hasher.add(bytes.data(), bytes.size());
    return hasher.finish(digest);
}

void HeldFile::close() {
    if (handle) CloseHandle(handle);
    handle = nullptr;
}

// Once opened, the handle is stored in `held` on every path, including read failures. The caller's
// HeldFile keeps the file locked against writers until it is closed or destroyed. Reading goes in
// 64 KiB pieces, so file size is not limited.
bool holdAndHash(const std::string& path, HeldFile* held, Sha256* digest) {
    // Read sharing only: nobody may write, rename or delete the file while it is held.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    held->handle = file;
    Sha256Hasher hasher;
    std::vector<char> piece(1u << 16);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &read, nullptr)) return false;
        if (read == 0) break;
        hasher.add(piece.data(), read);
    }
    return hasher.finish(digest);
}

bool writeWholeFile(const std::string& path, const std::string& bytes) {
    // Clears attributes such as read-only, so that CREATE_ALWAYS can replace an existing file.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size();) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 20));
        DWORD written = 0;
        ok = WriteFile(file, bytes.data() + at, piece, &written, nullptr) && written == piece;
        at += piece;
    }
    CloseHandle(file);
    // A short or failed write removes the partial file, so no truncated content is left at the
    // path.
    if (!ok) DeleteFileA(path.c_str());
    return ok;
}

bool readWholeFile(const std::string& path, std::string* bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    // The 512 MiB cap keeps the size within one DWORD for the single ReadFile below. An empty file
    // skips ReadFile and succeeds with an empty string.
    bool ok = GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) <= 512ull * 1024 * 1024;
    if (ok) {
        bytes->assign(static_cast<size_t>(size.QuadPart), '\0');
        DWORD read = 0;
        ok = bytes->empty() || (ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &read, nullptr) &&
                                read == bytes->size());
    }
    CloseHandle(file);
    return ok;
}

// This loads the whole file into memory, so it inherits readWholeFile's 512 MiB limit, unlike the
// streaming holdAndHash.
bool sha256OfFile(const std::string& path, Sha256* digest) {
    std::string bytes;
    return readWholeFile(path, &bytes) && sha256Of(bytes, digest);
}

bool verifySignature(const std::string& message, const std::string& signature, const std::vector<uint8_t>& modulus) {
    const Bcrypt& b = bcrypt();
    // An RSA signature is exactly as long as the modulus, for example 256 bytes for a 2048-bit
    // key, so any other length is rejected before any cryptographic work.
    if (!b.loaded || modulus.empty() || signature.size() != modulus.size()) return false;
    Sha256 digest;
    if (!sha256Of(message, &digest)) return false;
    Provider provider(BCRYPT_RSA_ALGORITHM);
    if (!provider.handle) return false;
    // The exponent 65537 in big-endian bytes.
    static const uint8_t kExponent[] = {0x01, 0x00, 0x01};
    // The public blob is laid out as header, then exponent, then modulus. The prime lengths stay
    // zero because no private part is supplied.
    std::vector<uint8_t> blob(sizeof(BCRYPT_RSAKEY_BLOB));
    BCRYPT_RSAKEY_BLOB header = {};
    header.Magic = BCRYPT_RSAPUBLIC_MAGIC;
    // Example: a 256-byte modulus gives a BitLength of 2048.
    header.BitLength = static_cast<ULONG>(modulus.size() * 8);
    header.cbPublicExp = sizeof kExponent;
    header.cbModulus = static_cast<ULONG>(modulus.size());
    std::memcpy(blob.data(), &header, sizeof header);
    blob.insert(blob.end(), kExponent, kExponent + sizeof kExponent);
    blob.insert(blob.end(), modulus.begin(), modulus.end());
    BCRYPT_KEY_HANDLE key = nullptr;
    if (b.importKey(provider.handle, nullptr, BCRYPT_RSAPUBLIC_BLOB, &key, blob.data(), static_cast<ULONG>(blob.size()),
                    0) != 0)
        return false;
    // Naming SHA-256 here makes bcrypt check that the padded signature carries a SHA-256 digest
    // marker, not just matching digest bytes.
    BCRYPT_PKCS1_PADDING_INFO padding = {BCRYPT_SHA256_ALGORITHM};
    const NTSTATUS status = b.verify(key, &padding, digest.data(), static_cast<ULONG>(digest.size()),
                                     reinterpret_cast<PUCHAR>(const_cast<char*>(signature.data())),
                                     static_cast<ULONG>(signature.size()), BCRYPT_PAD_PKCS1);
    // The key is released before returning. The provider is closed afterwards by its destructor.
    // When the import fails, no key exists, so none is destroyed.
    b.destroyKey(key);
    return status == 0;
}

}  // namespace updater
