#pragma once

#include <string>

#include "extraction/email_scan_result.h"
#include "extraction/mime/message_headers.h"

// The record of a matched message from its headers: From as the author, To, Cc and Bcc joined as
// the recipients, Date and Subject, each decoded for display; "N/A" stands in for a missing
// header. A Date that does not parse is kept as written in `delivery_time`, and the record is
// dated by the local time of processing instead.
EmailScanResult record_from_headers(const MessageHeaders& headers, std::string message_id);
