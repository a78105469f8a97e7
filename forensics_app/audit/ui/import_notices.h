#pragma once

#include <QString>
#include <vector>

struct AuditImport;

// A box that follows "Success" after a load.
struct ImportNotice {
    enum class Kind { information, warning };
    Kind kind = Kind::information;
    QString title;
    QString text;
};

// In order: the records that appeared more than once and were kept once, then one warning that
// lists every possible gap in the evidence. Empty when there is nothing to tell.
std::vector<ImportNotice> import_notices(const AuditImport& loaded);
