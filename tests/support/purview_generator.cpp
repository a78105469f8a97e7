/*
 * Writes a generated audit export of `rows` lines, all drawn from one std::mt19937 seeded by
 * `seed`, so the same seed gives the same bytes. write_purview_export builds the CSV line by line;
 * audit_data assembles each row's JSON cell, drawing from the generator for addresses, identifiers
 * and counts, while csv_field and json_string quote text. Because every helper draws from the
 * shared generator in a fixed order, adding or moving a draw changes every row after it.
 */
#include "support/purview_generator.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string_view>

namespace {

// MailItemsAccessed fills five of the sixteen entries, so about five rows in sixteen are that
// operation.
const char* const kOperations[] = {"MailItemsAccessed",
                                   "MailItemsAccessed",
                                   "MailItemsAccessed",
                                   "MailItemsAccessed",
                                   "MailItemsAccessed",
                                   "Send",
                                   "New-InboxRule",
                                   "UserLoggedIn",
                                   "FileAccessed",
                                   "SoftDelete",
                                   "HardDelete",
                                   "MoveToDeletedItems",
                                   "Update",
                                   "Create",
                                   "FolderBind",
                                   "Set-Mailbox"};

// Subjects hold commas, quotes, a line feed and non-ASCII text, to test quoting and encoding
// downstream.
const char* const kSubjects[] = {"Q3 payroll, bonuses and \"confidential\" figures",
                                 "Re: Wire transfer – urgent",
                                 "Rechnung Nr. 4711 für Müller & Söhne",
                                 "東京オフィスの会議",
                                 "Password reset\nsecond line",
                                 "Invoice #2024-118, due today",
                                 "FW: Merger plans (do not forward)",
                                 "Lunch?"};

// Picks one of 48 fixed addresses: n below 36 gives IPv4 with a distinct first octet 10 + 5n, the
// other twelve IPv6.
std::string ip_address(std::mt19937& rng) {
    const unsigned n = rng() % 48;
    if (n < 36) {
        return std::to_string(10 + n * 5) + "." + std::to_string(n * 7 % 256) + "." +
               std::to_string(n * 13 % 256) + "." + std::to_string(1 + n);
    }
    return "2001:db8:" + std::to_string(n) + "::" + std::to_string(n % 7 + 1);
}

// Only the dash positions and the 32 hex digits follow the usual identifier shape; no version bits
// are set.
std::string uuid(std::mt19937& rng) {
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 36; ++i) {
        id += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : hex[rng() % 16];
    }
    return id;
}

// Escapes only quotes and line feeds, the only characters in kSubjects that need it.
void json_string(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    out += '"';
}

// The field order and every rng() call matter: each draw here shifts the values of all later rows.
std::string audit_data(std::mt19937& rng, const std::string& op, const std::string& time,
                       const std::string& user, const std::string& id) {
    std::string j = "{\"CreationTime\":\"" + time + "\",\"Id\":\"" + id + "\",\"Operation\":\"" +
                    op +
                    "\",\"OrganizationId\":\"df233d94-fed3-4436-bf9a-a799fb85a159\","
                    "\"RecordType\":50,\"ResultStatus\":\"Succeeded\",\"UserKey\":\"" +
                    user + "\",\"UserType\":0,\"Version\":1,\"Workload\":\"Exchange\",";
    const std::string ip = ip_address(rng);
    // Logons and inbox rules carry ClientIP with a port, bracketed for IPv6 with port 443,
    // otherwise 1024 to 61023; other operations get a bare ClientIPAddress.
    if (op == "UserLoggedIn" || op == "New-InboxRule") {
        const bool v6 = ip.find(':') != std::string::npos;
        j += "\"ClientIP\":\"" +
             (v6 ? "[" + ip + "]:443" : ip + ":" + std::to_string(rng() % 60000 + 1024)) + "\",";
    } else {
        j += "\"ClientIPAddress\":\"" + ip + "\",";
    }
    j += "\"UserId\":\"" + user +
         "\",\"AppId\":\"00000002-0000-0ff1-ce00-000000000000\",\"ClientInfoString\":\"Client=OWA;"
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/120.0.0.0 Safari/537.36\",\"ExternalAccess\":false,\"InternalLogonType\":0,"
         "\"LogonType\":0,\"LogonUserSid\":\"S-1-5-21-3546785960-1203985437-2938492843-" +
         std::to_string(rng() % 100000) + "\",\"MailboxGuid\":\"" + uuid(rng) +
         "\",\"MailboxOwnerUPN\":\"" + user +
         "\",\"OrganizationName\":\"contoso.onmicrosoft.com\",\"OriginatingServer\":"
         "\"DM6PR11MB4" +
         std::to_string(rng() % 1000) + " (15.20.7000.000)\",";
    // One draw in four gives Sync; one or two folders hold one to four items each, and
    // OperationCount equals the folder count.
    if (op == "MailItemsAccessed") {
        j += "\"OperationProperties\":[{\"Name\":\"MailAccessType\",\"Value\":\"";
        j += rng() % 4 == 0 ? "Sync" : "Bind";
        j += "\"},{\"Name\":\"IsThrottled\",\"Value\":\"False\"}],\"Folders\":[";
        const unsigned folders = 1 + rng() % 2;
        for (unsigned f = 0; f < folders; ++f) {
            j += f ? "," : "";
            j += "{\"FolderItems\":[";
            const unsigned items = 1 + rng() % 4;
            for (unsigned i = 0; i < items; ++i) {
                j += i ? "," : "";
                j += "{\"InternetMessageId\":\"<" + uuid(rng).substr(0, 20) +
                     "@DM6PR11MB4.namprd11.prod.outlook.com>\",\"SizeInBytes\":" +
                     std::to_string(rng() % 90000 + 1000) + "}";
            }
            j += "],\"Id\":\"LgAAAAB" + uuid(rng) + "\",\"Path\":\"\\\\Inbox\"}";
        }
        j += "],\"OperationCount\":" + std::to_string(folders);
    } else if (op == "New-InboxRule" || op == "Set-Mailbox") {
        j += "\"Parameters\":[{\"Name\":\"Name\",\"Value\":\"rule " + std::to_string(rng() % 99) +
             "\"},{\"Name\":\"MoveToFolder\",\"Value\":\"RSS Feeds\"},{\"Name\":\"MarkAsRead\","
             "\"Value\":\"True\"},{\"Name\":\"StopProcessingRules\",\"Value\":\"True\"}]";
    } else {
        j += "\"AffectedItems\":[{\"Id\":\"" + uuid(rng) + "\",\"InternetMessageId\":\"<" +
             uuid(rng).substr(0, 16) +
             "@mail.contoso.com>\",\"ParentFolder\":{\"Name\":\"Inbox\","
             "\"Path\":\"\\\\Inbox\"},\"Subject\":";
        json_string(j, kSubjects[rng() % std::size(kSubjects)]);
        j += "}],\"Item\":{\"Subject\":";
        json_string(j, kSubjects[rng() % std::size(kSubjects)]);
        j += "}";
    }
    j += ",\"SessionId\":\"" + uuid(rng) + "\"}";
    return j;
}

// Always quotes, doubling each quote, so commas and line breaks in AuditData stay within one
// field.
void csv_field(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

}  // namespace

void write_purview_export(const std::string& path, uint64_t rows, uint32_t seed) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
    std::mt19937 rng(seed);
    std::string line =
        "RecordId,CreationDate,RecordType,Operation,UserId,AuditData,AssociatedAdminUnits,"
        "AssociatedAdminUnitsNames\r\n";
    const char* const users[] = {"DebraB@contoso.onmicrosoft.com", "alex.w@contoso.com",
                                 "j.doe@contoso.com", "finance@contoso.com"};
    for (uint64_t r = 0; r < rows; ++r) {
        const std::string op = kOperations[rng() % std::size(kOperations)];
        // Each row is 7 to 11 seconds after the one before, so times increase. For r = 0 and
        // jitter 0: days 19675, day 20, month 7, year 2023, giving 2023-07-20T22:13:20 and
        // 7/20/2023 11:13:20 PM.
        const uint64_t second = 1'700'000'000 + r * 7 + rng() % 5;
        const uint64_t days = second / 86400;
        // A rough civil date is enough for generated data: months of 28 days in 2023-2024.
        const unsigned day = days % 28 + 1, month = days / 28 % 12 + 1;
        const unsigned year = 2023 + days / 336 % 2;
        char time[40];
        std::snprintf(time, sizeof time, "%04u-%02u-%02uT%02u:%02u:%02u", year, month, day,
                      unsigned(second / 3600 % 24), unsigned(second / 60 % 60),
                      unsigned(second % 60));
        char us_date[40];
        std::snprintf(us_date, sizeof us_date, "%u/%u/%u %u:%02u:%02u %s", month, day, year,
                      unsigned(second / 3600 % 12 + 1), unsigned(second / 60 % 60),
                      unsigned(second % 60), second / 3600 % 24 < 12 ? "AM" : "PM");
        const std::string id = uuid(rng);
        const std::string user = users[rng() % std::size(users)];
        line += id + "," + us_date + ",50," + op + "," + user + ",";
        // One row in 200 leaves AuditData empty and one in 200 holds JSON cut short.
        const unsigned shape = rng() % 200;
        if (shape == 0) {
            // missing AuditData
        } else if (shape == 1) {
            csv_field(line, "{\"CreationTime\":\"2024-01-01T00:00:00\",\"Broken\":");
        } else {
            csv_field(line, audit_data(rng, op, time, user, id));
        }
        line += ",,\r\n";
        // Writes in chunks past 1 MiB so memory stays bounded for large row counts.
        if (line.size() > (1u << 20)) {
            std::fwrite(line.data(), 1, line.size(), file);
            line.clear();
        }
    }
    std::fwrite(line.data(), 1, line.size(), file);
    // fclose failure is reported like fopen failure, since buffered bytes may not have reached the
    // file.
    if (std::fclose(file) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}
