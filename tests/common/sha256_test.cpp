/*
 * Checks Sha256 against known digests, with the input fed whole and in uneven pieces, and checks
 * digest_file against the same digests and sizes. It also checks that a missing file raises a
 * FileError whose action is open.
 */
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "common/file_io.h"
#include "support/test_paths.h"

using testing_support::TempDir;

namespace {

// Digests from FIPS 180-2, and one across several pieces of a file.
TEST(Sha256, KnownDigestsWholeAndInPieces) {
    const struct {
        std::string bytes;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        Sha256 whole;
        whole.update(c.bytes);
        // size counts every byte fed through update.
        EXPECT_EQ(whole.size(), c.bytes.size());
        EXPECT_EQ(whole.hex_digest(), c.digest);
        // In uneven pieces, and again from the start after a digest was taken.
        Sha256 pieces;
        pieces.update("left over from before");
        // Taking a digest starts the hash afresh, so the leftover text must not affect the next
        // digest.
        pieces.hex_digest();
        // Pieces of 7919 bytes do not line up with 64-byte blocks, so pieces end mid-block; for
        // empty input the loop never runs.
        for (size_t at = 0; at < c.bytes.size(); at += 7919) {
            pieces.update(std::string_view(c.bytes).substr(at, 7919));
        }
        EXPECT_EQ(pieces.hex_digest(), c.digest);

        TempDir dir;
        testing_support::write_bytes(dir / "file", c.bytes);
        EXPECT_EQ(digest_file(dir / "file"), (FileDigest{c.bytes.size(), c.digest}));
    }
}

TEST(Sha256, MissingFileIsAnOpenError) {
    TempDir dir;
    try {
        digest_file(dir / "absent");
        ADD_FAILURE() << "a missing file was digested";
    } catch (const file_io::FileError& e) {
        EXPECT_EQ(e.action(), file_io::FileError::Action::open);
    }
}

}  // namespace
