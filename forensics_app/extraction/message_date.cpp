/*
 * Formats a message date's clock value as date and time text.
 */
#include "extraction/message_date.h"

#include "common/date_time.h"

std::string MessageDate::clock_text() const {
    return format_datetime(clock_micros, ' ');
}
