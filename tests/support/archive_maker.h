/*
 * Writes archives into memory with libarchive for tests. make picks the format and filter from
 * Kind, writes each member as a regular file and returns the bytes. base64 encodes bytes for
 * embedding in a message part, and zip is shorthand for a plain zip. Write failures are recorded
 * as gtest expectations rather than thrown.
 */
#pragma once

// Archives made in the tests with libarchive's writer, so each case shows what it holds.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace archive_maker {

struct Member {
    std::string name;
    std::string bytes;
};

enum class Kind { zip, encrypted_zip, tar_gz, lone_gz, seven_zip };

// The archive's bytes.
inline std::string make(Kind kind, const std::vector<Member>& members) {
    archive* writer = archive_write_new();
    switch (kind) {
        case Kind::zip:
        case Kind::encrypted_zip:
            archive_write_set_format_zip(writer);
            break;
        case Kind::tar_gz:
            archive_write_set_format_pax_restricted(writer);
            archive_write_add_filter_gzip(writer);
            break;
        case Kind::lone_gz:
            archive_write_set_format_raw(writer);
            archive_write_add_filter_gzip(writer);
            break;
        case Kind::seven_zip:
            archive_write_set_format_7zip(writer);
            break;
    }
    // The encrypted zip uses the traditional zip encryption with a fixed passphrase.
    if (kind == Kind::encrypted_zip) {
        EXPECT_EQ(archive_write_set_options(writer, "zip:encryption=zipcrypt"), ARCHIVE_OK)
            << archive_error_string(writer);
        archive_write_set_passphrase(writer, "secret");
    }
    // Room for the archive: the members, with plenty over for headers.
    size_t room = 1 << 16;
    for (const Member& member : members) {
        room += member.bytes.size() + 512;
    }
    std::string out(room, '\0');
    size_t used = 0;
    EXPECT_EQ(archive_write_open_memory(writer, out.data(), out.size(), &used), ARCHIVE_OK);
    for (const Member& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(member.bytes.size()));
        EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
        EXPECT_EQ(archive_write_data(writer, member.bytes.data(), member.bytes.size()),
                  static_cast<la_ssize_t>(member.bytes.size()));
        archive_entry_free(entry);
    }
    // Closing flushes the last compressed data and trailers, which must happen before used is
    // read.
    archive_write_close(writer);
    archive_write_free(writer);
    out.resize(used);
    return out;
}

// Base64 in lines of 76 characters, as a message part carries it.
inline std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t chunk = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) {
            chunk |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        if (i + 2 < bytes.size()) {
            chunk |= static_cast<unsigned char>(bytes[i + 2]);
        }
        out += kAlphabet[(chunk >> 18) & 63];
        out += kAlphabet[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
        // Every 3 input bytes give 4 characters, so 57 bytes give 76, and the line break follows
        // the group that starts at byte 54 of each 57. As an example, "Ma" packs to 0x4d6100 and
        // encodes as "TWE=".
        if (i % 57 == 54) {
            out += "\r\n";
        }
    }
    return out;
}

inline std::string zip(const std::vector<Member>& members) {
    return make(Kind::zip, members);
}

}  // namespace archive_maker
