/*
 * Builds a scan record from a message's headers and works out when the message was delivered.
 * record_from_headers decodes From, To/Cc/Bcc, Date and Subject, using "N/A" for missing values
 * and the local time now for a date that cannot be parsed. delivery_time_of prefers the date after
 * the last ';' of the Received header that headers.raw returns, falls back to Date, and converts
 * the result to a UTC instant in microseconds.
 */
#include "extraction/run/message_record.h"

#include <QDateTime>
#include <chrono>
#include <vector>

#include "extraction/mime/mime_message.h"
#include "extraction/run/rfc5322_date.h"

namespace {

// The header decoded for display; empty and `present` false when the message has none.
std::string header_value(const MessageHeaders& headers, std::string_view name, bool& present) {
    const auto raw = headers.raw(name);
    present = raw.has_value();
    return present ? decode_header_text(*raw) : std::string();
}

// The local time now as a zone-less clock value, to the microsecond.
MessageDate local_now() {
    const QDateTime now = QDateTime::currentDateTime();
    const int64_t local_ms = now.toMSecsSinceEpoch() + int64_t{now.offsetFromUtc()} * 1000;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count() %
                        1000;
    return MessageDate{local_ms * 1000 + micros, std::nullopt};
}

std::string joined_recipients(const MessageHeaders& headers) {
    std::vector<std::string> recipients;
    bool present = false;
    for (const char* name : {"To", "Cc", "Bcc"}) {
        std::string value = header_value(headers, name, present);
        if (!value.empty()) {
            recipients.push_back(std::move(value));
        }
    }
    if (recipients.empty()) {
        return "N/A";
    }
    std::string joined;
    for (size_t i = 0; i < recipients.size(); ++i) {
        joined += (i ? ", " : "") + recipients[i];
    }
    return joined;
}

}  // namespace

EmailScanResult record_from_headers(const MessageHeaders& headers, std::string message_id) {
    EmailScanResult record;
    record.message_id = std::move(message_id);
    bool present = false;
    record.author = header_value(headers, "From", present);
    if (!present) {
        record.author = "N/A";
    }
    record.recipients = joined_recipients(headers);
    const auto raw_date = headers.raw("Date");
    const std::string date_text = raw_date ? header_bytes_to_utf8(*raw_date) : "N/A";
    // The parsed date is used only when a Date header exists; otherwise the record gets the time
    // now, with the raw text or "N/A" for display.
    if (auto parsed = parse_rfc5322_date(date_text); parsed && raw_date) {
        record.date = *parsed;
        record.delivery_time = parsed->clock_text();
    } else {
        record.date = local_now();
        record.delivery_time = date_text;
    }
    record.subject = header_value(headers, "Subject", present);
    if (!present) {
        record.subject = "N/A";
    }
    return record;
}

std::string delivery_source_text(DeliverySource source) {
    switch (source) {
        case DeliverySource::received:
            return "Received header";
        case DeliverySource::date:
            return "Date header";
        case DeliverySource::none:
            break;
    }
    // DeliverySource::none gives an empty string.
    return {};
}

namespace {

// A header's date as a UTC instant; folds and a trailing comment such as "(PDT)" are allowed.
std::optional<int64_t> utc_of(std::string_view raw) {
    std::string text;
    for (const char c : raw) {
        const bool blank = c == '\r' || c == '\n' || c == '\t' || c == ' ';
        // Collapses runs of CR, LF, tab and space into single spaces and drops leading blanks,
        // e.g. "Mon,\r\n\t1 Jan" becomes "Mon, 1 Jan".
        if (!blank || (!text.empty() && text.back() != ' ')) {
            text += blank ? ' ' : c;
        }
    }
    std::optional<MessageDate> date = parse_rfc5322_date(text);
    if (!date) {
        // Retries on the text before the last '(' so that a trailing comment does not block
        // parsing.
        if (const size_t comment = text.rfind('('); comment != std::string::npos) {
            date = parse_rfc5322_date(text.substr(0, comment));
        }
    }
    if (!date) {
        return std::nullopt;
    }
    // Subtracting the offset gives UTC: 10:00 at +0200 becomes 08:00, and a date without an offset
    // is taken as UTC.
    return date->clock_micros - int64_t{date->offset_seconds.value_or(0)} * 1000000;
}

}  // namespace

DeliveryTime delivery_time_of(const MessageHeaders& headers) {
    // Only the text after the last ';' of Received is parsed; when that fails, Date is tried
    // instead.
    if (const auto received = headers.raw("Received")) {
        if (const size_t semicolon = received->rfind(';'); semicolon != std::string_view::npos) {
            if (const auto utc = utc_of(received->substr(semicolon + 1))) {
                return {utc, DeliverySource::received};
            }
        }
    }
    if (const auto date = headers.raw("Date")) {
        if (const auto utc = utc_of(*date)) {
            return {utc, DeliverySource::date};
        }
    }
    return {};
}
