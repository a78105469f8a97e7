// The large form of the page. Its table, operation trees and timeline are drawn here from the
// data above when their panel is first shown: the first piece at once, the rest a piece at a time
// in the background. Every piece after the first stands in a container the browser lays out only
// near the viewport; once a panel is drawn it is whole in the document, so finding in the page
// finds every entry. An entry's tooltip is attached when it is first pointed at, and its details
// are looked up by its row (data-row, the row's place in reportRows).
leanPage = (function () {
    const column = (name) => reportColumns.indexOf(name);
    const OPERATION = column('Operation');
    const CREATION_DATE = column('CreationDate');
    const CLIENT_IP = column('ClientIPAddress');
    const RECORD_ID = column('RecordId');
    const CONNECTORS = ['├──', '└──', '│   ├──', '│   └──', '    ├──', '    └──'];
    const TITLE_CLASSES = ['folder-title', 'subject-title', 'rule-title', 'param-title', 'item-id',
        'info-title', 'error-title'];
    const ITEM_ID = 4;
    const TABLE_PIECE = 50;  // body rows; even, so that the row stripes run on
    const TREE_PIECE = 200;  // entries

    const cell = (row, index) => (index < 0 ? null : reportRows[row][index]);
    const orNA = (value) => (value === null ? 'N/A' : value);
    const dateOf = (row) => orNA(cell(row, CREATION_DATE));
    const operationOf = (row) => {
        const operation = cell(row, OPERATION);
        return operation === null ? 'Unknown' : operation;
    };
    const markup = /[&<>"']/;
    const text = (value) => (markup.test(value) ? escapeHtml(value) : value);

    // reportEntries[row]: [mail access type + 1 or 0, subject + 1 or 0 (indices in reportTexts),
    // flags (1: a Sync access; 2: the Timeline has lines of its own), number of Digested lines,
    // the Digested lines, then the Timeline's own lines]. A line is its text's index × 64 +
    // connector × 8 + title class.
    function tooltipText(row, dateSuffix) {
        const entry = reportEntries[row];
        let tip = 'Operation: ' + operationOf(row) + '\nCreation Date: ' + dateOf(row) + dateSuffix +
            '\nClient IP: ' + orNA(cell(row, CLIENT_IP));
        if (entry[0] > 0) {
            tip += '\nMail Access Type: ' + reportTexts[entry[0] - 1];
        }
        if (entry[1] > 0) {
            tip += '\nSubject: ' + reportTexts[entry[1] - 1];
        }
        return tip + '\nRecord ID: ' + orNA(cell(row, RECORD_ID));
    }

    // The row's cells that are not missing as one JSON object, as the full form's
    // data-fulldetails holds them.
    function detailsJson(element) {
        const at = element.getAttribute('data-row');
        if (at === null) {
            return null;
        }
        const cells = reportRows[Number(at)];
        const members = [];
        for (let i = 0; i < reportColumns.length; i++) {
            if (cells[i] !== null) {
                members.push(JSON.stringify(reportColumns[i]) + ': ' + JSON.stringify(cells[i]));
            }
        }
        return '{' + members.join(', ') + '}';
    }

    function tableRowHtml(n) {
        let html = '<tr><td>' + (n + 1) + '</td>';
        for (let c = 0; c < reportTableColumns.length; c++) {
            const rows = reportTableColumns[c];
            if (n >= rows.length) {
                html += '<td></td>';
                continue;
            }
            const row = rows[n];
            const tint = reportTableNames[c] === 'MailItemsAccessed' && (reportEntries[row][2] & 1);
            html += (tint ? '<td class="sync-tint"' : '<td class=""') +
                ' onclick="showDetails(this)" data-row="' + row + '">' + text(dateOf(row)) + '</td>';
        }
        return html + '</tr>\n';
    }

    // An entry's date line and the lines of its tree kind; returns the number of lines too.
    function entryHtml(row, last, timeline) {
        const entry = reportEntries[row];
        let html = '<div class="tree-line"><span class="connector">' + CONNECTORS[last ? 1 : 0] +
            '</span><span class="date-title" style="cursor: pointer;" onclick="showDetails(this)" ' +
            'data-row="' + row + '">' + text(dateOf(row)) + '</span>';
        if (timeline) {
            html += '<span style="margin-left: 10px; color: #666; font-size: 0.9em;">(' +
                text(operationOf(row)) + ')</span>';
        }
        html += '</div>\n';
        const own = timeline && (entry[2] & 2);
        const from = own ? 4 + entry[3] : 4;
        const to = own ? entry.length : 4 + entry[3];
        const prefix = last ? '    ' : '│   ';
        for (let i = from; i < to; i++) {
            const code = entry[i];
            const titleClass = code % 8;
            const title = reportTexts[Math.floor(code / 64)];
            html += '<div class="tree-line"><span class="connector">' + prefix +
                CONNECTORS[Math.floor(code / 8) % 8] + '</span><span class="' +
                TITLE_CLASSES[titleClass] + '">' + (titleClass === ITEM_ID ? '...' : '') + text(title) +
                '</span></div>\n';
        }
        return [html, 1 + to - from];
    }

    // ---- Drawing a piece at a time --------------------------------------------------------

    const drawings = [];  // panels with pieces left, each { shown(), next() → more left }
    let timer = 0;

    function drawSome() {
        timer = 0;
        const until = performance.now() + 15;
        while (drawings.length > 0 && performance.now() < until) {
            const drawing = drawings.find((d) => d.shown()) || drawings[0];
            if (!drawing.next()) {
                drawings.splice(drawings.indexOf(drawing), 1);
            }
        }
        if (drawings.length > 0) {
            timer = setTimeout(drawSome, 0);
        }
    }

    function start(drawing) {
        if (drawing.next()) {
            drawings.push(drawing);
            if (!timer) {
                timer = setTimeout(drawSome, 0);
            }
        }
    }

    const isShown = (element) => element.closest('.tab-content').classList.contains('active') &&
        (!element.closest('.operation-tab-content') ||
            element.closest('.operation-tab-content').classList.contains('active'));

    // The Filtered Table: the first piece in the page's table, which sets the column widths; the
    // later pieces in tables of their own that take those widths.
    const table = document.querySelector('#tableTab table');
    const widths = new CSSStyleSheet();
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, widths];
    let tableStarted = false;

    // The row numbers get the room the widest of them needs, as in one whole table.
    let numberRule = '';

    function matchColumnWidths() {
        const heads = table.tHead.rows[0].cells;
        let rules = numberRule + '.table-chunk { width: ' + table.getBoundingClientRect().width + 'px; }\n';
        for (let i = 0; i < heads.length; i++) {
            rules += '.table-chunk col:nth-child(' + (i + 1) + ') { width: ' +
                heads[i].getBoundingClientRect().width + 'px; }\n';
        }
        widths.replaceSync(rules);
    }

    function drawTable() {
        if (tableStarted) {
            matchColumnWidths();
            return;
        }
        tableStarted = true;
        let bodyRows = 0;
        reportTableColumns.forEach((rows) => { bodyRows = Math.max(bodyRows, rows.length); });
        numberRule = '#tableTab > table td:first-child { min-width: ' + String(bodyRows).length + 'ch; }\n';
        widths.replaceSync(numberRule);
        const columns = '<colgroup>' + '<col>'.repeat(reportTableColumns.length + 1) + '</colgroup>';
        const panel = document.getElementById('tableTab');
        let next = 0;
        let rowHeight = 0;
        start({
            shown: () => panel.classList.contains('active'),
            next: () => {
                const end = Math.min(bodyRows, next + TABLE_PIECE);
                let html = '';
                for (let n = next; n < end; n++) {
                    html += tableRowHtml(n);
                }
                if (next === 0) {
                    table.tBodies[0].insertAdjacentHTML('beforeend', html);
                    rowHeight = end > 0 ? table.tBodies[0].getBoundingClientRect().height / end : 0;
                    matchColumnWidths();
                } else {
                    panel.insertAdjacentHTML('beforeend', '<div class="table-chunk" ' +
                        'style="contain-intrinsic-height: auto ' + Math.ceil((rowHeight || 60) * (end - next)) +
                        'px"><table>' + columns + '<tbody>\n' + html + '</tbody></table></div>');
                }
                next = end;
                return next < bodyRows;
            },
        });
    }

    // A tree of entries, drawn into its .tree-ascii container.
    function drawTree(container, rows, timeline) {
        let next = 0;
        let lineHeight = 0;
        start({
            shown: () => isShown(container),
            next: () => {
                const end = Math.min(rows.length, next + TREE_PIECE);
                let html = '';
                let lines = 0;
                for (let i = next; i < end; i++) {
                    const [entry, count] = entryHtml(rows[i], i === rows.length - 1, timeline);
                    html += entry;
                    lines += count;
                }
                const size = next === 0 ? '' : ' style="contain-intrinsic-height: auto ' +
                    Math.ceil((lineHeight || 16) * lines) + 'px"';
                container.insertAdjacentHTML('beforeend', '<div class="tree-chunk"' + size + '>\n' + html +
                    '</div>\n');
                if (next === 0 && lines > 0) {
                    lineHeight = container.lastElementChild.getBoundingClientRect().height / lines;
                }
                next = end;
                return next < rows.length;
            },
        });
    }

    const operationPanels = document.getElementsByClassName('operation-tab-content');
    const treesStarted = new Set();

    function drawOperation(panel) {
        if (treesStarted.has(panel)) {
            return;
        }
        treesStarted.add(panel);
        const group = Array.prototype.indexOf.call(operationPanels, panel);
        drawTree(panel.querySelector('.tree-ascii'), reportGroups[group], false);
    }

    function draw(tabName) {
        if (tabName === 'tableTab') {
            drawTable();
        } else if (tabName === 'digestedTab') {
            const active = document.querySelector('.operation-tab-content.active');
            if (active) {
                drawOperation(active);
            }
        } else if (tabName === 'timelineTab') {
            const container = document.querySelector('#timelineTab .tree-ascii');
            if (container && !treesStarted.has(container)) {
                treesStarted.add(container);
                drawTree(container, reportTimeline, true);
            }
        }
    }

    // The tooltip appears when an entry is first pointed at, hidden for one style pass so that it
    // fades in as the full form's does.
    document.addEventListener('mouseover', function (event) {
        const element = event.target instanceof Element ? event.target.closest('[data-row]') : null;
        if (!element || element.hasAttribute('data-tooltip')) {
            return;
        }
        const row = Number(element.getAttribute('data-row'));
        element.classList.add('tooltip-new');
        element.setAttribute('data-tooltip', tooltipText(row, element.tagName === 'TD' ? reportNote : ''));
        getComputedStyle(element, '::before').opacity;
        element.classList.remove('tooltip-new');
    });

    let resizing = 0;
    window.addEventListener('resize', function () {
        if (!resizing) {
            resizing = requestAnimationFrame(function () {
                resizing = 0;
                if (tableStarted && document.getElementById('tableTab').classList.contains('active')) {
                    matchColumnWidths();
                }
            });
        }
    });

    // csvData, as the full form's constant: the view as CSV, made when first asked for.
    let csvText = null;
    function csvField(value) {
        if (value === null) {
            return '';
        }
        return /[,"\r\n]/.test(value) ? '"' + value.replace(/"/g, '""') + '"' : value;
    }
    Object.defineProperty(window, 'csvData', {
        get: function () {
            if (csvText === null) {
                const lines = [reportColumns.map(csvField).join(',')];
                for (let row = 0; row < reportRows.length; row++) {
                    lines.push(reportRows[row].map(csvField).join(','));
                }
                csvText = lines.join(reportLineEnd) + reportLineEnd;
            }
            return csvText;
        },
    });

    return { draw, drawOperation, detailsJson, tooltipText };
})();
leanPage.draw('tableTab');

// The message identifiers of the operation group at `group` (Digested Information's order).
function operationIds(group) {
    return reportGroupIds[group].map(function (index) { return reportTexts[index]; });
}
