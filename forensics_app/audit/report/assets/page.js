// Set by the large form of the page, whose panels the script draws from data (see below).
let leanPage = null;

function openTab(evt, tabName) {
    const contents = document.getElementsByClassName('tab-content');
    for (let i = 0; i < contents.length; i++) {
        contents[i].classList.remove('active');
    }
    const buttons = document.getElementsByClassName('tab-button');
    for (let i = 0; i < buttons.length; i++) {
        buttons[i].classList.remove('active');
    }
    document.getElementById(tabName).classList.add('active');
    evt.currentTarget.classList.add('active');
    if (leanPage) {
        leanPage.draw(tabName);
    }
    if (tabName === 'breakdownTab') {
        setTimeout(initializeCharts, 100);
    }
}

function openOperationTab(evt, operationName) {
    const contents = document.getElementsByClassName('operation-tab-content');
    for (let i = 0; i < contents.length; i++) {
        contents[i].classList.remove('active');
    }
    const buttons = document.getElementsByClassName('operation-tab-button');
    for (let i = 0; i < buttons.length; i++) {
        buttons[i].classList.remove('active');
    }
    const panel = document.getElementById(operationPanelId(operationName));
    panel.classList.add('active');
    evt.currentTarget.classList.add('active');
    if (leanPage) {
        leanPage.drawOperation(panel);
    }
}

// The id of an operation's panel: "op-" and the name's UTF-8 bytes, ASCII letters, digits and
// '-' as they are and every other byte as '_' and two hex digits. No two names share an id, and
// none is one of the page's own ids.
function operationPanelId(operationName) {
    const bytes = new TextEncoder().encode(String(operationName));
    let id = 'op-';
    for (let i = 0; i < bytes.length; i++) {
        const b = bytes[i];
        const keep = (b >= 48 && b <= 57) || (b >= 65 && b <= 90) || (b >= 97 && b <= 122) || b === 45;
        id += keep ? String.fromCharCode(b) : '_' + (b < 16 ? '0' : '') + b.toString(16);
    }
    return id;
}

function downloadText(text, type, fileName) {
    const blob = new Blob([text], { type: type });
    const link = document.createElement('a');
    if (link.download === undefined) {
        return;
    }
    const url = URL.createObjectURL(blob);
    link.setAttribute('href', url);
    link.setAttribute('download', fileName);
    link.style.visibility = 'hidden';
    document.body.appendChild(link);
    link.click();
    document.body.removeChild(link);
    setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
}

function exportIds(operation, ids) {
    downloadText(ids.join('\n'), 'text/plain;charset=utf-8;', operation + '_ids.txt');
}

const chartColors = [
    'rgba(255, 99, 132, 0.7)', 'rgba(54, 162, 235, 0.7)', 'rgba(255, 206, 86, 0.7)',
    'rgba(75, 192, 192, 0.7)', 'rgba(153, 102, 255, 0.7)', 'rgba(255, 159, 64, 0.7)',
    'rgba(199, 199, 199, 0.7)', 'rgba(83, 102, 169, 0.7)', 'rgba(214, 96, 126, 0.7)',
    'rgba(140, 193, 82, 0.7)'
];
const chartBorderColors = [
    'rgba(255, 99, 132, 1)', 'rgba(54, 162, 235, 1)', 'rgba(255, 206, 86, 1)',
    'rgba(75, 192, 192, 1)', 'rgba(153, 102, 255, 1)', 'rgba(255, 159, 64, 1)',
    'rgba(199, 199, 199, 1)', 'rgba(83, 102, 169, 1)', 'rgba(214, 96, 126, 1)',
    'rgba(140, 193, 82, 1)'
];

// The element-id form of an address: every byte of its UTF-8 text other than an ASCII letter,
// digit or '_' becomes '_'.
function ipToken(ip) {
    const bytes = new TextEncoder().encode(String(ip));
    let token = '';
    for (let i = 0; i < bytes.length; i++) {
        const b = bytes[i];
        const keep = (b >= 48 && b <= 57) || (b >= 65 && b <= 90) || (b >= 97 && b <= 122) || b === 95;
        token += keep ? String.fromCharCode(b) : '_';
    }
    return token;
}

function downloadCSV() {
    downloadText(csvData, 'text/csv;charset=utf-8;', 'filtered_audit_log.csv');
}

function showDetails(element) {
    const modal = document.getElementById('detailsModal');
    const title = document.getElementById('modalTitle');
    const body = document.getElementById('modalBody');
    // The full form carries the details on the element; the large form looks its row up.
    const raw = element.getAttribute('data-fulldetails') || (leanPage && leanPage.detailsJson(element));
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
