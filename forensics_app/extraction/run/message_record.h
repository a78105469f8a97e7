#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "extraction/email_scan_result.h"
#include "extraction/mime/message_headers.h"

// The record of a matched message from its headers: From as the author, To, Cc and Bcc joined as
// the recipients, Date and Subject, each decoded for display; "N/A" stands in for a missing
// header. A Date that does not parse is kept as written in `delivery_time`, and the record is
// dated by the local time of processing instead.
EmailScanResult record_from_headers(const MessageHeaders& headers, std::string message_id);

// Where a message's delivery time came from.
enum class DeliverySource { none, received, date };
// "Received header", "Date header"; empty for none.
std::string delivery_source_text(DeliverySource source);

// When a message reached the mailbox, in UTC microseconds: the date after the last ";" of the
// topmost Received field (the stamp of the server that handed it to the mailbox), else the Date
// header (on its own zone; a zone-less one read as UTC); nothing when neither parses.
struct DeliveryTime {
    std::optional<int64_t> utc;
    DeliverySource source = DeliverySource::none;
};
DeliveryTime delivery_time_of(const MessageHeaders& headers);
