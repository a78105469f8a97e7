/*
 * Turns a finished import into the notices shown after loading. An information box appears when
 * duplicate records were dropped, followed by a single warning that lists every finding.
 */
#include "audit/ui/import_notices.h"

#include <QStringList>

#include "audit/audit_import.h"

std::vector<ImportNotice> import_notices(const AuditImport& loaded) {
    std::vector<ImportNotice> notices;
    if (loaded.duplicates_removed() > 0) {
        notices.push_back({ImportNotice::Kind::information, "Duplicate Records Removed",
                           QString::fromStdString(duplicates_summary(loaded))});
    }
    if (!loaded.findings.empty()) {
        QStringList lines;
        for (const std::string& finding : loaded.findings) {
            // Each finding gets a bullet prefix, and the lines are joined with newlines, so three
            // findings give three bulleted lines in one box.
            lines << QString::fromUtf8("\u2022 ") + QString::fromStdString(finding);
        }
        notices.push_back(
            {ImportNotice::Kind::warning, "Possible Gaps in the Evidence", lines.join('\n')});
    }
    return notices;
}
