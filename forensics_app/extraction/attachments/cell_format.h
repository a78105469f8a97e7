#pragma once

#include <string>
#include <string_view>

// How the spreadsheet readers show numbers, dates and times.
namespace attachment_readers {

// How the readers show a number, given whether its cell format is a date or time format.
struct DateFormat {
    bool date = false;
    bool time = false;
};
// Built-in format ids that Excel shows as dates or times.
DateFormat builtin_date_format(int format_id);
// The date and time parts that a format code shows (its first section; quoted text, escapes and
// bracketed colours or locales are ignored; [h], [m] and [s] are elapsed times).
DateFormat date_format_of_code(std::string_view format_code);
// A number as text. Integral values show all their digits: those that a double holds exactly
// (up to 2^53 in magnitude), and any that the file wrote as digits (`written` is the number as
// the file wrote it, when it did; a card number of 16 digits thus shows in full). Other numbers
// show up to 15 significant digits. With a date format, the serial shows as YYYY-MM-DD,
// HH:MM:SS or both (1900 or 1904 date system).
std::string format_cell_number(double value, DateFormat format, bool date1904,
                               std::string_view written = {});

}  // namespace attachment_readers
