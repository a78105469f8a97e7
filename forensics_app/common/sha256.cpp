/*
 * Computes SHA-256 through OpenSSL's EVP digest interface, with the context kept behind a pointer
 * so that the header needs no OpenSSL types; digest_file streams a file through one hasher.
 */
#include "common/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "common/file_io.h"

struct Sha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {

void start(EVP_MD_CTX* ctx) {
    // EVP_MD_CTX_new returns null when it fails, so a failed allocation is reported here as well.
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

}  // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    start(context_->ctx);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    // Empty input changes neither the digest nor the count, so no call is made.
    if (bytes.empty()) {
        return;
    }
    if (EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 update failed");
    }
    size_ += bytes.size();
}

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->ctx, digest, &length) != 1) {
        throw std::runtime_error("SHA-256 final failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    // Re-initialising after finalising lets the same object hash a new input.
    start(context_->ctx);
    size_ = 0;
    return hex;
}

FileDigest digest_file(const std::filesystem::path& path) {
    Sha256 hash;
    file_io::read_in_pieces(path, [&hash](std::string_view piece) { hash.update(piece); });
    FileDigest digest;
    // Read before hex_digest, which resets the count to zero.
    digest.size = hash.size();
    digest.sha256 = hash.hex_digest();
    return digest;
}
