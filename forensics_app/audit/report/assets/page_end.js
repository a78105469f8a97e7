function downloadCSV() {
    downloadText(csvData, 'text/csv;charset=utf-8;', 'filtered_audit_log.csv');
}

function showDetails(element) {
    const modal = document.getElementById('detailsModal');
    const title = document.getElementById('modalTitle');
    const body = document.getElementById('modalBody');
    const raw = element.getAttribute('data-fulldetails');
    if (!raw) {
        console.error('No full details found for this element.');
        return;
    }
    try {
        const details = JSON.parse(raw);
        body.innerHTML = '';
        let subject = null;
        let mailAccessType = null;
        let auditData = null;
        if (Object.prototype.hasOwnProperty.call(details, 'AuditData')) {
            try {
                auditData = JSON.parse(details.AuditData);
                const affected = auditData ? auditData.AffectedItems : undefined;
                if (Array.isArray(affected) && affected.length > 0 && affected[0]) {
                    subject = affected[0].Subject;
                }
                if (!subject && auditData && auditData.Item && typeof auditData.Item === 'object') {
                    subject = auditData.Item.Subject;
                }
                const properties = auditData ? auditData.OperationProperties : undefined;
                if (Array.isArray(properties)) {
                    const found = properties.find(function (p) { return p && p.Name === 'MailAccessType'; });
                    if (found) {
                        mailAccessType = found.Value;
                    }
                }
            } catch (e) {
                console.warn('Could not parse AuditData for Subject/MailAccessType:', e);
                auditData = null;
            }
        }
        title.textContent = subject ? '"' + subject + '"' : 'Entry Details';
        let html = '';
        const field = function (key, value) {
            return '<p><strong>' + escapeHtml(key) + ':</strong> ' + escapeHtml(value) + '</p>';
        };
        ['Operation', 'CreationDate', 'ClientIPAddress'].forEach(function (key) {
            if (Object.prototype.hasOwnProperty.call(details, key)) {
                html += field(key, details[key]);
            }
        });
        if (mailAccessType) {
            html += field('Mail Access Type', mailAccessType);
        }
        Object.keys(details).forEach(function (key) {
            if (key === 'Operation' || key === 'CreationDate' || key === 'ClientIPAddress' ||
                key === 'DateTime') {
                return;
            }
            if (key === 'AuditData') {
                const shown = auditData !== null ? JSON.stringify(auditData, null, 2) : details[key];
                html += '<p><strong>' + escapeHtml(key) + ':</strong> </p><pre>' + escapeHtml(shown) + '</pre>';
                return;
            }
            html += field(key, details[key]);
        });
        body.innerHTML = html;
        modal.style.display = 'block';
    } catch (e) {
        console.error('Error parsing full details JSON:', e);
        body.innerHTML = '<p>Error loading details.</p>';
        title.textContent = 'Error Details';
        modal.style.display = 'block';
    }
}

function hideDetails() {
    document.getElementById('detailsModal').style.display = 'none';
}

function showComments() {
    document.getElementById('commentsModal').style.display = 'block';
}

function hideComments() {
    document.getElementById('commentsModal').style.display = 'none';
}

window.addEventListener('click', function (event) {
    if (event.target === document.getElementById('detailsModal')) {
        hideDetails();
    }
    if (event.target === document.getElementById('commentsModal')) {
        hideComments();
    }
});

function escapeHtml(text) {
    if (text === null || text === undefined) {
        return '';
    }
    return String(text)
        .replace(/&/g, '&amp;')
        .replace(/</g, '&lt;')
        .replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;')
        .replace(/'/g, '&#039;');
}
