/*
 * Holds the report page's fixed style sheet and the two fixed halves of its script, which the
 * generated initializeCharts goes between. The head switches top-level and operation tabs,
 * downloads text as a file, defines ten chart fill and border colours, and turns an address into
 * an id token. Opening breakdownTab runs initializeCharts after 100 ms, and does so on every
 * opening. The tail saves csvData as a CSV file and runs the entry details dialog that the
 * data-fulldetails attributes feed. It also closes either dialog on a backdrop click and escapes
 * text for innerHTML.
 */
#include "audit/report/page_assets.h"

// Tooltips are drawn purely in CSS: the [data-tooltip]::before rule shows the attribute's text,
// and white-space: pre-wrap turns its "\n" separators into lines. Cells are position: relative, so
// each tooltip sits just below its own cell. The modal's z-index of 200 lifts dialogs above the
// tooltips at 100. The ip-section, ip-info, chart-container, operation-list and timezone-info
// rules style the markup that the IP Breakdown panel writes.
const std::string_view kReportStyleSheet = R"CSS(
body { font-family: 'Segoe UI', Tahoma, Geneva, Verdana, sans-serif; margin: 20px; background-color: #F5F5F5; color: #333333; }
h1 { color: #333333; text-align: center; margin-bottom: 20px; }
.header-container { display: flex; justify-content: center; align-items: center; margin-bottom: 30px; }
.header-container h1 { margin: 0; }
.timezone-note { text-align: center; font-style: italic; color: #333333; margin-bottom: 20px; font-size: 0.9em; }
.action-button { margin-left: 20px; padding: 8px 15px; background-color: #607D8B; color: white; border: none; border-radius: 5px; cursor: pointer; font-size: 0.9em; transition: background-color 0.2s; }
.action-button:hover { background-color: #546E7A; }
.tab-container { margin-bottom: 20px; }
.tab-buttons { display: flex; border-bottom: 1px solid #CCCCCC; background-color: #F5F5F5; border-radius: 8px 8px 0 0; }
.tab-button { padding: 12px 24px; background-color: transparent; border: none; cursor: pointer; font-size: 1em; border-bottom: 3px solid transparent; transition: all 0.3s ease; color: #333333; }
.tab-button.active { background-color: #FFFFFF; border-bottom-color: #607D8B; color: #607D8B; font-weight: bold; }
.tab-button:hover { background-color: #E0E0E0; }
.tab-content { display: none; background-color: #FFFFFF; padding: 20px; border-radius: 0 0 8px 8px; box-shadow: 0 4px 8px rgba(0,0,0,0.1); }
.tab-content.active { display: block; }
.operation-tabs-container { margin-top: 20px; }
.operation-tab-buttons { display: flex; flex-wrap: wrap; gap: 5px; border-bottom: 1px solid #CCCCCC; background-color: #F5F5F5; padding: 10px; border-radius: 6px 6px 0 0; }
.operation-tab-button { padding: 8px 16px; background-color: transparent; border: 1px solid #CCCCCC; border-radius: 4px; cursor: pointer; font-size: 0.9em; transition: all 0.2s ease; white-space: nowrap; color: #333333; }
.operation-tab-button.active { background-color: #607D8B; color: white; border-color: #607D8B; }
.operation-tab-button:hover { background-color: #E0E0E0; }
.operation-tab-button.active:hover { background-color: #546E7A; }
.operation-tab-contents { border: 1px solid #CCCCCC; border-top: none; background-color: #FFFFFF; border-radius: 0 0 6px 6px; }
.operation-tab-content { display: none; padding: 20px; }
.operation-tab-content.active { display: block; }
.operation-header { display: flex; justify-content: space-between; align-items: center; margin-bottom: 20px; padding-bottom: 10px; gap: 20px; border-bottom: 2px solid #CCCCCC; }
.operation-header h3 { margin: 0; color: #333333; font-size: 1.3em; }
.operation_description { width: 100%; text-align: left; display: flex; position: relative; }
.operation_description p.operation_description_trigger { display: flex; flex-direction: row; align-items: center; justify-content: center; padding: 0.5em; border-radius: 50%; background-color: #007bff0f; cursor: pointer; width: 30px; height: 30px; margin: 0px; }
.operation_description p.operation_description_text { position: absolute; width: 380px; background-color: white; opacity: 0; left: 56px; top: -1em; transition: opacity 0.3s ease; z-index: 100; padding: 1em; }
.operation_description .operation_description_trigger:hover + p { opacity: 1; }
.export-ids-btn { padding: 6px 12px; background-color: #28a745; color: white; border: none; border-radius: 4px; cursor: pointer; font-size: 0.8em; transition: background-color 0.2s; }
.export-ids-btn:hover { background-color: #218838; }
.tree-container { background-color: #f8f9fa; border-radius: 6px; padding: 1px; border: 1px solid #e9ecef; }
.tree-ascii { font-family: 'Courier New', 'Monaco', monospace; font-size: 0.85em; line-height: 1.1; }
.tree-line { margin: 0; padding: 1px 0; display: flex; align-items: flex-start; }
.connector { color: #6c757d; font-weight: bold; min-width: fit-content; margin-right: 6px; }
.date-title { font-weight: bold; color: #495057; background-color: #e8f4fd; padding: 2px 6px; border-radius: 3px; border-left: 3px solid #007bff; position: relative; }
.folder-title { color: #6f42c1; font-weight: 600; background-color: #f8f0ff; padding: 1px 0px; border-radius: 2px; }
.subject-title { color: #20c997; background-color: #e8f5e8; padding: 1px 4px; border-radius: 2px; }
.rule-title { color: #fd7e14; font-weight: 600; background-color: #fff3cd; padding: 1px 4px; border-radius: 2px; }
.param-title { color: #0dcaf0; background-color: #e1f7ff; padding: 1px 4px; border-radius: 2px; }
.item-id { color: #dc3545; font-family: 'Courier New', monospace; background-color: #f8d7da; padding: 1px 4px; border-radius: 2px; }
.info-title { color: #6c757d; background-color: #f1f3f4; padding: 1px 4px; border-radius: 2px; }
.error-title { color: #dc3545; font-style: italic; background-color: #f8d7da; padding: 1px 4px; border-radius: 2px; }
.no-data { color: #6c757d; font-style: italic; text-align: center; padding: 40px; }
table { width: 100%; border-collapse: collapse; box-shadow: 0 4px 8px rgba(0,0,0,0.1); background-color: #fff; border-radius: 8px; }
th, td { border: 1px solid #ddd; padding: 12px 15px; text-align: center; vertical-align: top; position: relative; word-wrap: break-word; max-width: 250px; cursor: pointer; }
th { background-color: #34495e; color: #ecf0f1; font-weight: bold; text-transform: uppercase; font-size: 0.9em; }
tr:nth-child(even) { background-color: #f6f9fc; }
tr:hover { background-color: #e8f0f3; }
.ip-section { background-color: #fff; border-radius: 8px; box-shadow: 0 4px 8px rgba(0,0,0,0.1); margin-bottom: 25px; padding: 20px; display: flex; align-items: flex-start; gap: 30px; flex-wrap: wrap; }
.ip-info { flex: 1; min-width: 250px; }
.ip-info h3 { color: #34495e; margin-top: 0; border-bottom: 2px solid #e0e0e0; padding-bottom: 10px; font-size: 1.3em; }
.ip-info p { margin: 8px 0; font-size: 1.05em; }
.timezone-info { font-size: 0.9em; color: #666; margin-top: 5px; }
.chart-container { flex: 1; min-width: 300px; max-width: 400px; height: 300px; }
.operation-list { list-style: none; padding: 0; margin-top: 15px; }
.operation-list li { margin-bottom: 5px; font-size: 0.95em; }
.operation-list li strong { display: inline-block; min-width: 100px; }
[data-tooltip]::before { content: attr(data-tooltip); position: absolute; top: calc(100% + 5px); left: 50%; transform: translateX(-50%); background-color: rgba(44, 62, 80, 0.95); color: #fff; padding: 10px 15px; border-radius: 6px; white-space: pre-wrap; z-index: 100; opacity: 0; visibility: hidden; transition: opacity 0.3s ease-in-out, visibility 0.3s ease-in-out; box-shadow: 0 5px 15px rgba(0,0,0,0.3); min-width: 280px; max-width: 400px; text-align: left; pointer-events: none; }
[data-tooltip]:hover::before { opacity: 1; visibility: visible; }
.modal { display: none; position: fixed; z-index: 200; left: 0; top: 0; width: 100%; height: 100%; overflow: auto; background-color: rgba(0,0,0,0.4); }
.modal-content { background-color: #fefefe; margin: 10% auto; padding: 20px; border: 1px solid #888; width: 80%; max-width: 700px; border-radius: 10px; box-shadow: 0 4px 8px 0 rgba(0,0,0,0.2), 0 6px 20px 0 rgba(0,0,0,0.19); position: relative; }
.modal-header { padding: 10px 0; border-bottom: 1px solid #eee; margin-bottom: 15px; text-align: center; }
.modal-header h2 { margin: 0; color: #34495e; }
.modal-body { line-height: 1.6; }
.modal-body p { margin: 5px 0; font-size: 0.95em; }
.modal-body strong { display: inline-block; min-width: 120px; color: #2c3e50; }
.modal-body pre { background-color: #eee; padding: 10px; border-radius: 5px; overflow-x: auto; white-space: pre-wrap; }
.modal-footer { padding-top: 15px; border-top: 1px solid #eee; margin-top: 20px; text-align: center; }
.close-button { color: #aaa; float: right; font-size: 28px; font-weight: bold; cursor: pointer; }
.close-button:hover, .close-button:focus { color: black; text-decoration: none; cursor: pointer; }
.sync-tint { background-color: #FFEEEE; }
)CSS";

const std::string_view kReportScriptHead = R"JS(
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
    document.getElementById(operationName).classList.add('active');
    evt.currentTarget.classList.add('active');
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

)JS";

// showDetails parses the clicked element's data-fulldetails JSON, then parses its AuditData value
// again as nested JSON. The subject comes from the first AffectedItems entry, or else from
// Item.Subject, and the mail access type comes from the MailAccessType entry of
// OperationProperties. Operation, CreationDate and ClientIPAddress are listed first, then the mail
// access type, then the other keys in object order with DateTime skipped. AuditData is
// pretty-printed with 2-space indent when it parsed and shown raw otherwise. Every value passes
// through escapeHtml before it reaches innerHTML. A failure in the outer parse still opens the
// dialog, showing an error text. Backdrop clicks close a dialog because the event target is then
// the modal element itself, not its content.
const std::string_view kReportScriptTail = R"JS(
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
)JS";
