#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// SHA-256 digests, fed in pieces as the bytes go by (OpenSSL's EVP interface).
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // The digest of everything fed so far as 64 lower-case hexadecimal digits; the object then
    // starts over.
    std::string hex_digest();
    // The number of bytes fed since the object (last) started.
    std::uint64_t size() const { return size_; }

  private:
    struct Context;
    std::unique_ptr<Context> context_;
    std::uint64_t size_ = 0;
};

// A file's size and SHA-256 digest.
struct FileDigest {
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits

    bool operator==(const FileDigest&) const = default;
};

// The file read once from start to end; throws file_io::FileError.
FileDigest digest_file(const std::filesystem::path& path);
