// The audit HTML report in headless Chromium: reports exported by the program from generated
// and real audit data, with Chart.js served from the npm package at its pinned address.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, watchedPage, workFolder } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const exporter = process.env.QUELVANE_EXPORT_AUDIT_REPORT;
const realCsv = path.join(process.env.QUELVANE_REAL_DATA || path.join(here, '../data/real'),
    'audit/huntress-ctf-2023_rogue-inbox_purview.csv');
const chartJsFile = path.join(here, 'node_modules/chart.js/dist/chart.umd.js');
// The offline address data that scripts/install-deps installs.
const ipData = process.env.QUELVANE_IP_DATA_DIR || '/usr/local/share/quelvane/ip-data';
const sourceDir = path.join(here, '../..');
// The pinned address, read from the one place the program keeps it.
const chartJsUrl = fs.readFileSync(path.join(sourceDir, 'forensics_app/audit/report/chart_js.h'), 'utf8')
    .match(/"(https:\/\/[^"]+)"/)[1];

const folder = workFolder('quelvane-report-');
const work = folder.path;
let context;

before(async () => {
    assert.ok(exporter, 'QUELVANE_EXPORT_AUDIT_REPORT names the export helper');
    context = await launchChromium(work, { acceptDownloads: true });
});

after(async () => {
    await context?.close();
    folder.remove();
});

function csvCell(text) {
    return text === null ? '' : '"' + text.replaceAll('"', '""') + '"';
}

function writeCsv(name, rows) {
    const lines = ['RecordId,Operation,AuditData'];
    for (const [id, op, data] of rows) {
        lines.push([csvCell(id), csvCell(op), csvCell(data === null ? null : JSON.stringify(data))].join(','));
    }
    const file = path.join(work, name);
    fs.writeFileSync(file, lines.join('\n') + '\n');
    return file;
}

let exportCount = 0;
function exportReport(csvFile, ...options) {
    const out = path.join(work, `report-${++exportCount}.html`);
    execFileSync(exporter, [csvFile, out, ...options]);
    return out;
}

// Opens a report; online, the pinned Chart.js address is answered from the npm package.
async function open(report, { online = true } = {}) {
    const page = await watchedPage(context);
    await page.route('**/*', (route) => {
        const url = route.request().url();
        if (online && url === chartJsUrl) {
            return route.fulfill({
                path: chartJsFile, contentType: 'application/javascript; charset=utf-8',
                headers: { 'Access-Control-Allow-Origin': '*' },
            });
        }
        return url.startsWith('file:') ? route.continue() : route.abort('internetdisconnected');
    });
    await page.goto('file://' + report);
    return page;
}

// The selector of an operation's panel in the Digested Information tab (id "op-" and the name's
// UTF-8 bytes, letters, digits and '-' as they are, every other byte '_' and two hex digits).
function panel(operation) {
    let id = 'op-';
    for (const b of Buffer.from(operation, 'utf8')) {
        const keep = (b >= 48 && b <= 57) || (b >= 65 && b <= 90) || (b >= 97 && b <= 122) || b === 45;
        id += keep ? String.fromCharCode(b) : '_' + b.toString(16).padStart(2, '0');
    }
    return `[id="${id}"]`;
}

async function download(page, click) {
    const [file] = await Promise.all([page.waitForEvent('download'), click()]);
    return { name: file.suggestedFilename(), text: fs.readFileSync(await file.path(), 'utf8') };
}

const hostileText = '</script><script>window.__pwned = 1</script><img src=x onerror="window.__pwned = 2">';
const mailItems = {
    CreationTime: '2024-03-01T09:05:00', ClientIPAddress: '2001:db8::1',
    OperationProperties: [{ Name: 'MailAccessType', Value: 'Sync' }],
    Item: { Subject: 'Quarterly <numbers>' },
    Folders: [{ Path: '\\Inbox', FolderItems: [{ InternetMessageId: '<m1@example.com>' }, { Id: 'a/b/c' }] }],
};
const generated = writeCsv('generated.csv', [
    ['s1', 'Send', { CreationTime: '2024-03-01T09:00:00', ClientIPAddress: '10.0.0.1',
        AffectedItems: [{ Subject: 'First', ParentFolder: { Path: '\\Sent Items' }, InternetMessageId: '<s1@x>' },
            { Subject: 'Second', ParentFolder: { Path: '\\Sent Items' }, InternetMessageId: '<s2@x>' }] }],
    ['m1', 'MailItemsAccessed', mailItems],
    ['s2', 'Send', { CreationTime: '2024-03-01T09:10:00', ClientIPAddress: '10.0.0.1' }],
    ['r1', 'New-InboxRule', { CreationTime: '2024-03-01T09:20:00', ClientIPAddress: '10.0.0.1',
        Parameters: [{ Name: 'Name', Value: 'fwd' }, { Name: 'ForwardTo', Value: 'x@evil.test' }] }],
    ['u1', null, { CreationTime: '2024-03-01T09:30:00', ClientIPAddress: '2001:db8::1' }],
    ['h1', '<img src=x onerror="window.__pwned = 3">', { CreationTime: '2024-03-01T09:40:00',
        ClientIPAddress: '<svg onload="window.__pwned = 4">', Item: { Subject: hostileText },
        Note: '</script><script>window.__pwned = 5</script>' }],
]);

describe('report exported from generated data', () => {
    let report;
    before(() => {
        report = exportReport(generated, '--title', 'Case <7>', '--comments', 'mail from <j.doe@example.com>\nsecond line',
            '--zone', 'Asia/Tokyo');
    });

    test('page text matches the documented fragments', async () => {
        const page = await open(report);
        assert.equal(await page.title(), 'Case <7>');
        assert.equal(await page.textContent('h1'), 'Case <7>');
        assert.equal(await page.textContent('.timezone-note'), 'All times displayed (UTC)');
        assert.deepEqual(await page.$$eval('.tab-button', (b) => b.map((x) => x.textContent)),
            ['Filtered Table', 'Digested Information', 'Timeline', 'IP Breakdown']);
        assert.deepEqual(await page.$$eval('#tableTab th', (t) => t.map((x) => x.textContent)),
            ['#', '<img src=x onerror="window.__pwned = 3">', 'MailItemsAccessed', 'New-InboxRule', 'Send']);
        const send = await page.$$eval(`${panel('Send')} .tree-line`, (l) => l.map((x) => x.textContent));
        assert.deepEqual(send, [
            '├──2024-03-01T09:00:00', '│   └──\\Sent Items', '│       ├──First', '│       └──Second',
            '└──2024-03-01T09:10:00']);
        const timeline = await page.$$eval('#timelineTab .tree-line', (l) => l.map((x) => x.textContent));
        assert.deepEqual(timeline.slice(0, 8), [
            '├──2024-03-01T09:00:00(Send)', '│   └──\\Sent Items', '│       ├──First', '│       └──Second',
            '├──2024-03-01T09:05:00(MailItemsAccessed)', '│   └──\\Inbox', '│       └──...c',
            '├──2024-03-01T09:10:00(Send)']);
        assert.equal(timeline.at(-3), '└──2024-03-01T09:40:00(<img src=x onerror="window.__pwned = 3">)');
        const lists = await page.$$eval('.operation-list', (l) => l.map((x) => x.innerText.trim().split('\n')));
        assert.deepEqual(lists[0], ['Send: 66.67%', 'New-InboxRule: 33.33%']);
        assert.deepEqual(lists[1], ['MailItemsAccessed: 50.0%']);
        assert.deepEqual(lists[2], ['<img src=x onerror="window.__pwned = 3">: 100.0%']);
        assert.equal(await page.textContent('#ip_10_0_0_1 .ip-info p'), 'First Seen:2024-03-01T09:00:00 UTC');
        assert.equal(await page.textContent('#ip_10_0_0_1 .timezone-info'), '2024-03-01T18:00:00 Asia/Tokyo');
        assert.deepEqual(page.errors, []);
        await page.close();
    });

    test('tabs and operation sub-tabs switch one at a time', async () => {
        const page = await open(report);
        const active = () => page.$$eval('.tab-content.active', (t) => t.map((x) => x.id));
        assert.deepEqual(await active(), ['tableTab']);
        for (const [label, id] of [['Timeline', 'timelineTab'], ['Digested Information', 'digestedTab'], ['Filtered Table', 'tableTab']]) {
            await page.click(`.tab-button:text-is("${label}")`);
            assert.deepEqual(await active(), [id]);
            assert.deepEqual(await page.$$eval('.tab-button.active', (b) => b.map((x) => x.textContent)), [label]);
        }
        await page.click('.tab-button:text-is("Digested Information")');
        const subActive = () => page.$$eval('.operation-tab-content.active', (t) => t.map((x) => x.querySelector('h3').textContent));
        assert.deepEqual(await subActive(), ['<img src=x onerror="window.__pwned = 3">']);
        await page.click('.operation-tab-button:text-is("Send")');
        assert.deepEqual(await subActive(), ['Send']);
        assert.deepEqual(await page.$$eval('.operation-tab-button.active', (b) => b.map((x) => x.textContent)), ['Send']);
        assert.ok(await page.isVisible(`${panel('Send')} .tree-ascii`));
        assert.ok(!(await page.isVisible(`${panel('MailItemsAccessed')} .tree-ascii`)));
        await page.close();
    });

    test('hovering a date shows its tooltip text', async () => {
        const page = await open(report);
        const cell = page.locator('#tableTab td[data-tooltip]', { hasText: '2024-03-01T09:05:00' });
        assert.equal(await cell.getAttribute('class'), 'sync-tint');
        assert.equal(await cell.getAttribute('data-tooltip'), [
            'Operation: MailItemsAccessed', 'Creation Date: 2024-03-01T09:05:00 (UTC)', 'Client IP: 2001:db8::1',
            'Mail Access Type: Sync', 'Subject: Quarterly <numbers>', 'Record ID: m1'].join('\n'));
        assert.equal(await cell.evaluate((el) => getComputedStyle(el, '::before').opacity), '0');
        await cell.hover();
        await page.waitForFunction((el) => getComputedStyle(el, '::before').opacity === '1', await cell.elementHandle());
        assert.equal(await cell.evaluate((el) => getComputedStyle(el, '::before').visibility), 'visible');
        await page.click('.tab-button:text-is("Timeline")');
        const date = page.locator('#timelineTab .date-title', { hasText: '2024-03-01T09:05:00' });
        assert.match(await date.getAttribute('data-tooltip'), /^Operation: MailItemsAccessed\nCreation Date: 2024-03-01T09:05:00\n/);
        await page.close();
    });

    test('the details and comments pop-ups', async () => {
        const page = await open(report);
        await page.click('#tableTab td:text-is("2024-03-01T09:05:00")');
        assert.ok(await page.isVisible('#detailsModal'));
        assert.equal(await page.textContent('#modalTitle'), '"Quarterly <numbers>"');
        const fields = await page.$$eval('#modalBody p strong', (s) => s.map((x) => x.textContent));
        assert.deepEqual(fields, ['Operation:', 'CreationDate:', 'ClientIPAddress:', 'Mail Access Type:', 'RecordId:', 'AuditData:']);
        assert.equal(await page.textContent('#modalBody pre'), JSON.stringify(mailItems, null, 2));
        await page.click('#detailsModal .modal-footer button');
        assert.ok(!(await page.isVisible('#detailsModal')));
        // The row without an operation is only in the trees; its details have no Operation.
        await page.click('.tab-button:text-is("Timeline")');
        await page.click('#timelineTab .date-title:text-is("2024-03-01T09:30:00")');
        assert.equal(await page.textContent('#modalTitle'), 'Entry Details');
        assert.deepEqual(await page.$$eval('#modalBody p strong', (s) => s.map((x) => x.textContent)),
            ['CreationDate:', 'ClientIPAddress:', 'RecordId:', 'AuditData:']);
        await page.mouse.click(5, 5);  // the dimmed backdrop
        assert.ok(!(await page.isVisible('#detailsModal')));

        await page.click('.action-button:text-is("View Comments")');
        assert.ok(await page.isVisible('#commentsModal'));
        assert.equal(await page.innerHTML('#commentsBody'), '<p>mail from &lt;j.doe@example.com&gt;<br>second line</p>');
        await page.click('#commentsModal .close-button');
        assert.ok(!(await page.isVisible('#commentsModal')));
        await page.close();
    });

    test('CSV and ID downloads', async () => {
        const page = await open(report);
        const csv = await download(page, () => page.click('.action-button:text-is("Download Filtered CSV")'));
        assert.equal(csv.name, 'filtered_audit_log.csv');
        const lines = csv.text.split('\n');
        assert.equal(lines[0], 'RecordId,Operation,AuditData,ClientIPAddress,CreationDate');
        assert.equal(lines.length, 8);
        assert.equal(lines[7], '');
        assert.ok(lines[5].startsWith('u1,,"{""CreationTime""'));
        assert.ok(lines[5].endsWith('",2001:db8::1,2024-03-01T09:30:00'));

        await page.click('.tab-button:text-is("Digested Information")');
        await page.click('.operation-tab-button:text-is("MailItemsAccessed")');
        const ids = await download(page, () => page.click(`${panel('MailItemsAccessed')} .export-ids-btn`));
        assert.deepEqual(ids, { name: 'MailItemsAccessed_ids.txt', text: '<m1@example.com>\na/b/c' });
        await page.click('.operation-tab-button:text-is("New-InboxRule")');
        const none = await download(page, () => page.click(`${panel('New-InboxRule')} .export-ids-btn`));
        assert.deepEqual(none, { name: 'New-InboxRule_ids.txt', text: '' });
        await page.close();
    });

    test('charts are drawn once, and a slice click scrolls to its address', async () => {
        const page = await open(report);
        await page.setViewportSize({ width: 1280, height: 400 });
        assert.equal(await page.evaluate(() => Object.keys(Chart.instances).length), 0);
        await page.click('.tab-button:text-is("IP Breakdown")');
        await page.waitForFunction(() => Object.keys(Chart.instances).length === 4);
        const canvases = ['chart_overall_ip_traffic', 'chart_10_0_0_1', 'chart_2001_db8__1', 'chart__svg_onload__window___pwned___4__'];
        assert.deepEqual(await page.$$eval('canvas', (c) => c.map((x) => x.id)), canvases);
        await page.click('.tab-button:text-is("Timeline")');
        await page.click('.tab-button:text-is("IP Breakdown")');
        await page.waitForTimeout(300);
        assert.equal(await page.evaluate(() => Object.keys(Chart.instances).length), 4);
        const titles = await page.evaluate(() => Object.values(Chart.instances).map((c) => c.options.plugins.title.text));
        assert.ok(titles.includes('Operation Distribution for 2001:db8::1'));

        await page.locator('#chart_overall_ip_traffic').scrollIntoViewIfNeeded();
        const point = await page.evaluate(() => {
            const canvas = document.getElementById('chart_overall_ip_traffic');
            const arc = canvas.chart.getDatasetMeta(0).data[1].tooltipPosition();
            const box = canvas.getBoundingClientRect();
            return { x: box.left + arc.x, y: box.top + arc.y };
        });
        await page.mouse.click(point.x, point.y);
        await page.waitForFunction(() => Math.abs(document.getElementById('ip_2001_db8__1').getBoundingClientRect().top) < 2);
        assert.ok(await page.evaluate(() => window.scrollY > 0));
        assert.deepEqual(page.errors, []);
        await page.close();
    });

    test('hostile data shows literally and runs no script', async () => {
        const page = await open(report);
        for (const label of ['Digested Information', 'Timeline', 'IP Breakdown', 'Filtered Table']) {
            await page.click(`.tab-button:text-is("${label}")`);
        }
        await page.waitForTimeout(300);
        await page.click('#tableTab td:text-is("2024-03-01T09:40:00")');
        assert.equal(await page.textContent('#modalTitle'), '"' + hostileText + '"');
        assert.match(await page.textContent('#modalBody pre'), /"Note": "<\/script><script>window.__pwned = 5<\/script>"/);
        await page.click('#detailsModal .close-button');
        assert.equal(await page.textContent('#ip__svg_onload__window___pwned___4__ h3'),
            'IP Address: <svg onload="window.__pwned = 4">');
        assert.equal(await page.evaluate(() => window.__pwned), undefined);
        assert.equal(await page.$$eval('img, svg', (e) => e.length), 0);
        assert.equal(await page.$$eval('script', (s) => s.length), 2);
        assert.deepEqual(page.errors, []);
        await page.close();
    });

    test('offline: everything but the charts works', async () => {
        const page = await open(report, { online: false });
        assert.equal(await page.evaluate(() => typeof Chart), 'undefined');
        await page.click('.tab-button:text-is("IP Breakdown")');
        await page.waitForTimeout(300);
        assert.equal(await page.$$eval('canvas', (c) => c.filter((x) => x.chart).length), 0);
        assert.ok(await page.isVisible('#ip_10_0_0_1 .operation-list'));
        await page.click('.tab-button:text-is("Digested Information")');
        await page.click('.operation-tab-button:text-is("Send")');
        await page.click(`${panel('Send')} .date-title:text-is("2024-03-01T09:10:00")`);
        assert.ok(await page.isVisible('#detailsModal'));
        await page.click('#detailsModal .modal-footer button');
        await page.click('.action-button:text-is("View Comments")');
        assert.ok(await page.isVisible('#commentsModal'));
        await page.click('#commentsModal .modal-footer button');
        const ids = await download(page, () => page.click(`${panel('Send')} .export-ids-btn`));
        assert.deepEqual(ids, { name: 'Send_ids.txt', text: '<s1@x>\n<s2@x>' });
        const csv = await download(page, () => page.click('.action-button:text-is("Download Filtered CSV")'));
        assert.equal(csv.text.split('\n').length, 8);
        assert.deepEqual(page.errors, []);
        await page.close();
    });
});

describe('report exported from the real Purview export', () => {
    test('a filtered view with local times still breaks down every address', async () => {
        const report = exportReport(realCsv, '--zone', 'Europe/Paris', '--local', '--ip', '70.37.71.50');
        const page = await open(report);
        assert.equal(await page.textContent('.timezone-note'), 'All times displayed (Displayed in Europe/Paris)');
        const csv = await download(page, () => page.click('.action-button:text-is("Download Filtered CSV")'));
        const [header, ...rows] = csv.text.trimEnd().split('\n');
        // The file's own CreationDate column keeps its place and holds the displayed times.
        assert.equal(header, 'RecordId,CreationDate,RecordType,Operation,UserId,AuditData,' +
            'AssociatedAdminUnits,AssociatedAdminUnitsNames,ClientIPAddress');
        assert.equal(rows.length, 4);
        assert.ok(rows.every((r) => /^[^,]+,2023-09-\d\dT\d\d:\d\d:\d\d,/.test(r) && r.endsWith(',70.37.71.50')));
        await page.click('.tab-button:text-is("IP Breakdown")');
        await page.waitForFunction(() => typeof Chart !== 'undefined' && Object.keys(Chart.instances).length === 4);
        assert.deepEqual(await page.$$eval('.ip-info h3', (h) => h.map((x) => x.textContent)),
            ['IP Address: 185.73.124.135', 'IP Address: 70.37.71.50', 'IP Address: 40.99.177.173']);
        assert.deepEqual(page.errors, []);
        await page.close();
    });

    test('every address shows its country, network owner and known-good mark', async () => {
        // The analyst's list names one of the two Microsoft addresses.
        const known = path.join(work, 'known-good.txt');
        fs.writeFileSync(known, '# our own tenant\n70.37.71.50\n');
        for (const form of [[], ['--full-markup-max-rows', '0']]) {
            const page = await open(exportReport(realCsv, '--ip-data', ipData, '--known-good', known, ...form));
            await page.click('.tab-button:text-is("IP Breakdown")');
            await page.waitForFunction(() => typeof Chart !== 'undefined' && Object.keys(Chart.instances).length === 4);
            assert.match(await page.textContent('#breakdownTab .ip-data-note'),
                /^Address data: country and network owner looked up offline, data of \d{4}-\d\d-\d\d \(ip-location-db [\d.]+\)\.$/);
            const sections = await page.$$eval('.ip-info', (infos) => infos.map((info) => [
                info.querySelector('h3').textContent, info.querySelector('.ip-context').textContent,
                info.querySelector('.ip-context').classList.contains('known-good')]));
            assert.deepEqual(sections, [
                ['IP Address: 185.73.124.135', 'Network: EE \u00b7 AS210734 IPHOSTER OU', false],
                ['IP Address: 70.37.71.50', 'Network: known \u00b7 US \u00b7 AS8075 Microsoft Corporation', true],
                ['IP Address: 40.99.177.173', 'Network: US \u00b7 AS8075 Microsoft Corporation', false],
            ]);
            // The overall legend adds the context; the slices keep the bare addresses, so their
            // tooltips and the click to an address's section stay as they were.
            const overall = await page.evaluate(() => {
                const chart = document.getElementById('chart_overall_ip_traffic').chart;
                return { legend: chart.legend.legendItems.map((item) => item.text), labels: chart.data.labels };
            });
            assert.deepEqual(overall.labels, ['185.73.124.135', '70.37.71.50', '40.99.177.173']);
            assert.deepEqual(overall.legend, [
                '185.73.124.135 \u2014 EE \u00b7 AS210734 IPHOSTER OU',
                '70.37.71.50 \u2014 known \u00b7 US \u00b7 AS8075 Microsoft Corporation',
                '40.99.177.173 \u2014 US \u00b7 AS8075 Microsoft Corporation',
            ]);
            assert.equal(await page.evaluate(() => {
                const chart = document.getElementById('chart_overall_ip_traffic').chart;
                return chart.options.plugins.tooltip.callbacks.label({ label: chart.data.labels[1], parsed: 4 });
            }), '70.37.71.50: 4 entries');
            // Reopening the tab draws no second legend suffix.
            await page.click('.tab-button:text-is("Filtered Table")');
            await page.click('.tab-button:text-is("IP Breakdown")');
            await page.waitForTimeout(300);
            assert.equal(await page.evaluate(() =>
                document.getElementById('chart_overall_ip_traffic').chart.legend.legendItems[2].text),
            '40.99.177.173 \u2014 US \u00b7 AS8075 Microsoft Corporation');
            assert.deepEqual(page.errors, []);
            await page.close();
        }
    });

    test('the whole export opens and every date opens its details', async () => {
        const report = exportReport(realCsv);
        const page = await open(report);
        const cells = await page.$$eval('#tableTab td[data-fulldetails]', (c) => c.length);
        assert.ok(cells > 100 && cells <= 219, `${cells} dated cells`);
        const failures = await page.evaluate(() => {
            let bad = 0;
            for (const el of document.querySelectorAll('[data-fulldetails]')) {
                showDetails(el);
                if (document.getElementById('modalTitle').textContent === 'Error Details') {
                    bad++;
                }
            }
            return bad;
        });
        assert.equal(failures, 0);
        assert.deepEqual(page.errors, []);
        await page.close();
    });
});

// Everything a reader can see or take from a page, after opening every tab and sub-tab: the
// table's cells, the trees, each entry's tooltip and details, and every download. The large form
// attaches a tooltip when its entry is first pointed at, so each entry is pointed at first.
async function everything(page) {
    for (const label of ['Digested Information', 'Timeline', 'IP Breakdown', 'Filtered Table']) {
        await page.click(`.tab-button:text-is("${label}")`);
    }
    await page.click('.tab-button:text-is("Digested Information")');
    for (const button of await page.$$('.operation-tab-button')) {
        await button.click();
    }
    await page.click('.tab-button:text-is("Filtered Table")');
    return page.evaluate(() => {
        const dated = [...document.querySelectorAll('#tableTab td[onclick], .date-title')];
        for (const element of dated) {
            element.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
        }
        const downloads = [];
        window.downloadText = (text, type, name) => downloads.push([name, type, text]);
        downloadCSV();
        for (const button of document.querySelectorAll('.export-ids-btn')) {
            button.click();
        }
        const details = dated.map((element) => {
            showDetails(element);
            const shown = [document.getElementById('modalTitle').textContent,
                document.getElementById('modalBody').innerHTML];
            hideDetails();
            return shown;
        });
        const lines = (root) => [...root.querySelectorAll('.tree-line')].map((line) =>
            [...line.children].map((span) => [span.className, span.getAttribute('style'), span.textContent]));
        return {
            table: [...document.querySelectorAll('#tableTab tr')].map((row) =>
                [...row.cells].map((cell) => [cell.tagName, cell.getAttribute('class'), cell.textContent])),
            operations: [...document.querySelectorAll('.operation-tab-content')].map((panel) =>
                [panel.id, panel.querySelector('.operation-header').innerHTML.replace(/onclick="[^"]*"/, ''),
                    lines(panel)]),
            timeline: lines(document.getElementById('timelineTab')),
            tooltips: dated.map((element) => element.getAttribute('data-tooltip')),
            details,
            downloads,
        };
    });
}

describe('the large form of the page shows what the full form shows', () => {
    for (const [name, csv] of [['generated data', generated], ['the real Purview export', realCsv]]) {
        test(name, async () => {
            const options = ['--title', 'Case <7>', '--comments', 'two\nlines', '--zone', 'Asia/Tokyo', '--local'];
            const full = await open(exportReport(csv, ...options));
            const large = await open(exportReport(csv, ...options, '--full-markup-max-rows', '0'));
            assert.equal(await full.$$eval('[data-fulldetails]', (e) => e.length) > 0, true);
            assert.equal(await large.$$eval('[data-fulldetails]', (e) => e.length), 0);
            const seen = await everything(full);
            assert.ok(seen.tooltips.length > 0 && seen.tooltips.every((t) => t && t.startsWith('Operation: ')));
            assert.deepEqual(await everything(large), seen);
            assert.deepEqual(full.errors, []);
            assert.deepEqual(large.errors, []);
            await full.close();
            await large.close();
        });
    }
});

describe('operation names that are element ids of the page', () => {
    const names = ['detailsModal', 'modalBody', 'modalTitle', 'timelineTab', 'breakdownTab', 'commentsModal',
        'commentsBody', 'tableTab', 'digestedTab', 'chart_overall_ip_traffic', 'a b', 'a_20b', 'op-Send'];
    const rows = names.map((name, i) => [`h${i}`, name, {
        CreationTime: `2024-03-01T10:${String(i).padStart(2, '0')}:00`, ClientIPAddress: '10.0.0.1',
        Item: { Subject: `Subject of ${name}`, ParentFolder: { Path: '\\Inbox' } }, InternetMessageId: `<${i}@x>` }]);
    rows.push(['s1', 'Send', { CreationTime: '2024-03-01T11:00:00', ClientIPAddress: '10.0.0.2' }]);
    const hostile = writeCsv('hostile-names.csv', rows);

    for (const [form, extra] of [['full form', []], ['large form', ['--full-markup-max-rows', '0']]]) {
        test(form, async () => {
            const page = await open(exportReport(hostile, '--comments', 'the comments', ...extra));
            // Every element id of the page is still the page's own.
            assert.deepEqual(await page.evaluate(() => ['detailsModal', 'modalBody', 'modalTitle', 'commentsModal',
                'commentsBody', 'tableTab', 'digestedTab', 'timelineTab', 'breakdownTab']
                .map((id) => document.getElementById(id).className)),
            ['modal', 'modal-body', '', 'modal', 'modal-body', 'tab-content active', 'tab-content', 'tab-content', 'tab-content']);
            const ids = await page.$$eval('.operation-tab-content', (p) => p.map((x) => x.id));
            assert.equal(new Set(ids).size, names.length + 1);
            assert.ok(ids.every((id) => id.startsWith('op-')));

            // The pop-up opens with its entry, its fields in the pop-up's own body.
            await page.click('#tableTab td:text-is("2024-03-01T10:00:00")');
            assert.ok(await page.isVisible('#detailsModal'));
            assert.equal(await page.textContent('#modalTitle'), '"Subject of detailsModal"');
            await page.click('#detailsModal .modal-footer button');
            await page.click('#tableTab td:text-is("2024-03-01T10:01:00")');
            assert.equal(await page.textContent('#modalTitle'), '"Subject of modalBody"');
            assert.match(await page.textContent('#modalBody'), /Operation: modalBody/);
            await page.click('#detailsModal .modal-footer button');
            await page.click('.action-button:text-is("View Comments")');
            assert.equal(await page.textContent('#commentsBody'), 'the comments');
            await page.click('#commentsModal .modal-footer button');

            // Every main tab shows its own panel.
            for (const [label, shown] of [['Timeline', '#timelineTab .tree-line'], ['IP Breakdown', '#ip_10_0_0_1'],
                ['Filtered Table', '#tableTab th'], ['Digested Information', '.operation-tab-buttons']]) {
                await page.click(`.tab-button:text-is("${label}")`);
                assert.ok(await page.isVisible(shown), label);
            }
            // Every sub-tab opens its own panel with its own tree.
            const buttons = await page.$$eval('.operation-tab-button', (b) => b.map((x) => x.textContent));
            assert.equal(buttons.length, names.length + 1);
            for (let i = 0; i < buttons.length; i++) {
                await page.click(`.operation-tab-button >> nth=${i}`);
                const active = await page.$$eval('.operation-tab-content.active', (p) => p.map((x) =>
                    [x.querySelector('h3').textContent, x.querySelectorAll('.date-title').length]));
                assert.deepEqual(active, [[buttons[i], 1]]);
                assert.ok(await page.isVisible('.operation-tab-content.active .date-title'));
            }
            assert.deepEqual(page.errors, []);
            await page.close();
        });
    }
});

describe('a report of 50,000 rows', () => {
    const rowCount = 50000;
    const operations = ['Send', 'New-InboxRule', 'FolderBind', 'MailItemsAccessed'];
    const time = (i) => new Date(Date.UTC(2024, 0, 1) + i * 1000).toISOString().slice(0, 19);
    const rows = [];
    for (let i = 0; i < rowCount; i++) {
        const operation = operations[i % operations.length];
        const data = { CreationTime: time(i), ClientIPAddress: `10.0.0.${i % 20}` };
        if (operation === 'Send') {
            data.AffectedItems = [{ Subject: `Sent, "${i}"`, ParentFolder: { Path: '\\Sent Items' }, InternetMessageId: `<s${i}@x>` }];
        } else if (operation === 'MailItemsAccessed') {
            data.OperationProperties = [{ Name: 'MailAccessType', Value: i % 3 === 0 ? 'Sync' : 'Bind' }];
            data.Item = { Subject: `Seen ${i}` };
            data.Folders = [{ Path: '\\Inbox', FolderItems: [{ InternetMessageId: `<m${i}@x>` }] }];
        } else if (operation === 'New-InboxRule') {
            data.Parameters = [{ Name: 'Name', Value: `rule ${i}` }];
        }
        rows.push([`r${i}`, operation, data]);
    }
    const field = (text) => (/[,"\r\n]/.test(text) ? '"' + text.replaceAll('"', '""') + '"' : text);
    const expectedCsv = 'RecordId,Operation,AuditData,ClientIPAddress,CreationDate\n' + rows.map(([id, op, data]) =>
        [id, op, field(JSON.stringify(data)), data.ClientIPAddress, data.CreationTime].join(',') + '\n').join('');
    let report;
    let page;
    before(async () => {
        report = exportReport(writeCsv('rows-50000.csv', rows));
        page = await open(report);
    });
    after(() => page?.close());

    test('opens, and a late entry shows its tooltip and details', async () => {
        assert.deepEqual(page.errors, []);
        // The Filtered Table is drawn a piece at a time after the page opens.
        await page.waitForFunction((n) => document.querySelectorAll('#tableTab tbody tr').length === n,
            rowCount / 4, { timeout: 120000 });
        const late = rowCount - 5;  // a MailItemsAccessed entry, a Sync access
        const cell = page.locator(`#tableTab td[data-row="${late}"]`);
        assert.equal(await cell.textContent(), time(late));
        await cell.scrollIntoViewIfNeeded();
        await cell.hover();
        await page.waitForFunction((el) => getComputedStyle(el, '::before').opacity === '1', await cell.elementHandle());
        assert.equal(await cell.getAttribute('data-tooltip'), [`Operation: MailItemsAccessed`,
            `Creation Date: ${time(late)} (UTC)`, `Client IP: 10.0.0.${late % 20}`, 'Mail Access Type: Sync',
            `Subject: Seen ${late}`, `Record ID: r${late}`].join('\n'));
        assert.equal(await cell.getAttribute('class'), 'sync-tint');
        await cell.click();
        assert.equal(await page.textContent('#modalTitle'), `"Seen ${late}"`);
        const fields = await page.$$eval('#modalBody p', (p) => p.map((x) => x.textContent));
        assert.ok(fields.includes(`RecordId: r${late}`));
        assert.ok(fields.includes('Mail Access Type: Sync'));
        await page.click('#detailsModal .modal-footer button');
    });

    test('the downloads are whole', async () => {
        const csv = await download(page, () => page.click('.action-button:text-is("Download Filtered CSV")'));
        assert.equal(csv.name, 'filtered_audit_log.csv');
        assert.ok(csv.text === expectedCsv, `CSV of ${csv.text.length} characters, ${expectedCsv.length} expected`);
        await page.click('.tab-button:text-is("Digested Information")');
        await page.click('.operation-tab-button:text-is("MailItemsAccessed")');
        const ids = await download(page, () => page.click(`${panel('MailItemsAccessed')} .export-ids-btn`));
        const expected = rows.filter((r) => r[1] === 'MailItemsAccessed').map((r) => `<m${r[0].slice(1)}@x>`);
        assert.equal(ids.name, 'MailItemsAccessed_ids.txt');
        assert.ok(ids.text === expected.join('\n'));
    });

    test('finding in the page finds a late entry of the shown panel', async () => {
        await page.click('.tab-button:text-is("Timeline")');
        await page.waitForFunction((n) => document.querySelectorAll('#timelineTab .date-title').length === n,
            rowCount, { timeout: 120000 });
        const late = rowCount - 10;
        const found = await page.evaluate((text) => {
            getSelection().removeAllRanges();
            if (!window.find(text)) {
                return null;
            }
            const span = getSelection().anchorNode.parentElement;
            return [span.closest('.tab-content').id, span.getAttribute('data-row'), span.getBoundingClientRect().height > 0];
        }, time(late));
        assert.deepEqual(found, ['timelineTab', String(late), true]);
        assert.deepEqual(page.errors, []);
    });
});
