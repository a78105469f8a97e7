// The email scan results page in headless Chromium: pages written by the program from hostile
// hand-made records (with their evidence files) and from a real mail corpus run through the
// extraction step.
import { test, before, after, beforeEach, afterEach, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchChromium, onlyFiles, watchedPage, workFolder } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const writer = process.env.QUELVANE_WRITE_SCAN_REPORT;
const realMail = path.join(process.env.QUELVANE_REAL_DATA || path.join(here, '../data/real'), 'mail');

const folder = workFolder('quelvane-scan-');
const work = folder.path;
let context;
const fileRequests = [];

before(async () => {
    assert.ok(writer, 'QUELVANE_WRITE_SCAN_REPORT names the report writer');
    context = await launchChromium(work);
    // The page needs no network: only file addresses go through, and each is recorded.
    // A missing element fails its case at once rather than after the default half minute.
    context.setDefaultTimeout(10000);
    await onlyFiles(context, (url) => {
        if (url.startsWith('file:')) fileRequests.push(url);
    });
});

after(async () => {
    await context?.close();
    folder.remove();
});

function writeReports(...args) {
    const out = fs.mkdtempSync(path.join(work, 'out-'));
    const log = execFileSync(writer, [args[0], out, ...args.slice(1)], { encoding: 'utf8' });
    return { out, log };
}

async function open(out) {
    const page = await watchedPage(context);
    await page.goto(pathToFileURL(path.join(out, 'email_scan_results.html')).href);
    return page;
}

const rowTexts = (page) => page.$$eval('.email-table tbody tr', (rows) => rows.map((tr) => ({
    cls: tr.className,
    index: tr.dataset.emailIndex,
    cells: [...tr.cells].map((td) => td.innerText),
})));

const modalShown = (page) => page.$eval('#emailModal', (m) => getComputedStyle(m).display !== 'none');

describe('hostile records', () => {
    let out;
    let page;
    before(() => {
        ({ out } = writeReports('hostile'));
    });
    // Each case starts from a freshly loaded page.
    beforeEach(async () => {
        page = await open(out);
    });
    afterEach(async () => {
        await page.close();
    });

    test('summary, date order, row classes and literal cells; nothing injected runs', async () => {
        assert.equal(await page.textContent('.summary'),
            'Total Emails: 6 | With Sensitive Matches: 2 | With Scan Errors: 2');
        const rows = await rowTexts(page);
        assert.deepEqual(rows.map((r) => r.cls), ['email-row normal', 'email-row scan_error',
            'email-row normal', 'email-row normal', 'email-row sensitive', 'email-row sensitive']);
        assert.deepEqual(rows.map((r) => r.index), ['0', '1', '2', '3', '4', '5']);
        assert.deepEqual(rows.map((r) => r.cells[0]), ['1', '2', '3', '4', '5', '6']);
        assert.deepEqual(rows.map((r) => r.cells[1]), ['2024-03-04 08:00', '2024-03-05 12:00',
            '2024-03-05 12:00', '2024-03-05 13:00', '2024-03-05 14:07', '2024-03-05 09:30']);
        assert.deepEqual(rows.map((r) => r.cells[2]), [
            'bad \uFFFD byte',
            'He said "hi" \\ and \'bye\' & <b>left</b> \u{1F600}',
            'z'.repeat(60),
            'Path missing',
            "</script><script>window.injected = 'subject';</script>",
            'a'.repeat(60) + '...',
        ]);
        assert.equal(rows[5].cells[3],
            'k1(1), k2(2), k3(3), k4(4), k5(5)\nk6(6), k7(7), k8(8), k9(9), k10(10)\nk11(11)');
        assert.equal(rows[4].cells[3], 'payroll(9), 4111(1), secret(4), 2024(1)');
        assert.equal(rows[0].cells[3], '0');
        assert.equal(await page.evaluate(() => typeof window.injected), 'undefined');
        assert.equal(await page.evaluate(() => emailData.length), 6);
        assert.deepEqual(page.errors, []);
        assert.deepEqual(page.alerts, []);
    });

    test('a row click opens its details, shown literally, in map order', async () => {
        await page.click('tr[data-email-index="4"]');
        assert.ok(await modalShown(page));
        const info = await page.$$eval('#modalContent .email-info p', (ps) => ps.map((p) => p.innerText));
        assert.deepEqual(info, [
            "Subject: </script><script>window.injected = 'subject';</script>",
            'Date: 2024-03-05 14:07:09',
            'From: <img src=x onerror="window.injected=\'author\'">',
            'To: a@x, b@x',
            'Total Keyword Matches: 15',
        ]);
        assert.equal(await page.$eval('#modalContent .email-info span', (s) => getComputedStyle(s).color),
            'rgb(255, 0, 0)');
        const matches = await page.$$eval('#modalContent .matches-table tbody tr',
            (trs) => trs.map((tr) => [...tr.cells].map((td) => td.innerText)));
        assert.deepEqual(matches, [
            ['Email Body', 'payroll (2), 4111 (1)', '3'],
            ['my file.txt', 'payroll (1)', '1'],
            ['#1.txt', 'secret (3)', '3'],
            ['r\u00e9sum\u00e9 \u00fc.txt', 'secret (1)', '1'],
            ['100%?.txt', '2024 (1)', '1'],
            ['lost.pdf', 'payroll (5)', '5'],
            ['__proto__', 'payroll (1)', '1'],
        ]);
        assert.deepEqual(await page.$$eval('#modalContent .errors-section li', (lis) => lis.map((li) => li.innerText)),
            ['lost.pdf: <b>not</b> a PDF']);
        assert.equal(await page.evaluate(() => typeof window.injected), 'undefined');
        assert.equal(await page.$$eval('#modalContent img, #modalContent script', (els) => els.length), 0);
    });

    test('the content box keeps the pop-up open, the overlay and the cross close it', async () => {
        await page.click('tr[data-email-index="1"]');
        await page.click('#modalContent h3');
        assert.ok(await modalShown(page));
        await page.mouse.click(5, 5);
        assert.ok(!(await modalShown(page)));
        await page.click('tr[data-email-index="1"]');
        await page.click('.close');
        assert.ok(!(await modalShown(page)));
    });

    test('quotes, backslashes and missing values in the pop-up; alerts without paths', async () => {
        await page.click('tr[data-email-index="1"]');
        const info = await page.$$eval('#modalContent .email-info p', (ps) => ps.map((p) => p.innerText));
        assert.deepEqual(info, [
            'Subject: He said "hi" \\ and \'bye\' & <b>left</b> \u{1F600}',
            'Date: Tue, 5 Mar 2024 12:00:00 garbage',
            'From: Unknown',
            'To: N/A',
            'Total Keyword Matches: 0',
        ]);
        assert.equal(await page.$eval('#modalContent .email-info span', (s) => getComputedStyle(s).color),
            'rgb(0, 128, 0)');
        assert.equal(await page.$$eval('#modalContent .matches-table', (t) => t.length), 0);
        assert.deepEqual(await page.$$eval('#modalContent .errors-section li', (lis) => lis.map((li) => li.innerText)),
            ['x.docx: broken', 'y.xlsx: broken']);
        // How a reader read a source (pages read by OCR), shown literally.
        assert.deepEqual(await page.$$eval('#modalContent .notes-section li', (lis) => lis.map((li) => li.innerText)),
            ['scan <b>1</b>.pdf: pages 2, 3 read by OCR']);
        page.alerts.length = 0;
        await page.click('#modalContent .open-email-btn');
        await page.mouse.click(5, 5);
        await page.click('tr[data-email-index="4"]');
        await page.click('#modalContent .file-link >> text=lost.pdf');
        await page.click('#modalContent .file-link >> text=__proto__');
        assert.deepEqual(page.alerts,
            ['Email file path not available', 'File path not available', 'File path not available']);
    });

    test('records that cannot be encoded or built show their replacements', async () => {
        await page.click('tr[data-email-index="0"]');
        assert.equal(await page.$eval('#modalContent .email-info p', (p) => p.innerText),
            'Subject: JSON serialization error');
        assert.match(await page.$eval('#modalContent .errors-section li', (li) => li.innerText),
            /^JSON error: \[json\.exception\.type_error\.316\] invalid UTF-8 byte/);
        await page.mouse.click(5, 5);
        await page.click('tr[data-email-index="3"]');
        assert.equal(await page.$eval('#modalContent .email-info p', (p) => p.innerText),
            'Subject: Error processing email data');
        assert.equal(await page.$eval('#modalContent .errors-section li', (li) => li.innerText),
            'Error processing email: no path specified');
    });

    test('file links open the saved files by their relative address', async () => {
        await page.click('tr[data-email-index="4"]');
        const files = {
            'my file.txt': ['attachments_1 x/my file.txt', 'blank in the name'],
            '#1.txt': ['attachments_1 x/#1.txt', 'hash in the name'],
            'r\u00e9sum\u00e9 \u00fc.txt': ['attachments_1 x/r\u00e9sum\u00e9 \u00fc.txt', 'accents in the name'],
            '100%?.txt': ['attachments_1 x/100%?.txt', 'percent and question mark'],
        };
        for (const [source, [relative, text]] of Object.entries(files)) {
            const popupOpened = page.waitForEvent('popup');
            await page.click(`#modalContent .file-link >> text="${source}"`);
            const popup = await popupOpened;
            await popup.waitForLoadState();
            assert.equal(popup.url(), pathToFileURL(path.join(out, relative)).href, source);
            assert.equal((await popup.textContent('body')).trim(), text, source);
            await popup.close();
        }
        // The message copy: a relative address beside the page.
        const popupOpened = page.waitForEvent('popup');
        await page.click('#modalContent .open-email-btn');
        const popup = await popupOpened;
        await popup.waitForLoadState('commit');
        assert.ok(fileRequests.includes(pathToFileURL(path.join(out, 'Payroll_1 x.eml')).href), fileRequests.join('\n'));
        await popup.close();
        assert.deepEqual(page.errors, []);
    });
});

describe('real mail corpus', () => {
    let out;
    let page;
    let report;
    before(async () => {
        ({ out } = writeReports('real', realMail));
        const text = fs.readFileSync(path.join(out, 'keyword_scan_report.json'), 'utf8');
        assert.match(text, /^[\x00-\x7f]*$/, 'the JSON report is ASCII only');
        report = JSON.parse(text);
        page = await open(out);
    });

    // The shared order: zoned dates by instant, zone-less ones by their clock read as UTC.
    function dateKey(text) {
        const m = text.match(/^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)(?:\.(\d{6}))?(?:([+-])(\d\d):(\d\d))?$/);
        assert.ok(m, text);
        const seconds = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) / 1000;
        const offset = m[8] ? (m[8] === '-' ? -1 : 1) * (+m[9] * 3600 + +m[10] * 60) : 0;
        return BigInt(seconds - offset) * 1000000n + BigInt(m[7] || 0);
    }

    test('every record appears once, in the shared date order', async () => {
        assert.ok(report.length >= 10, `${report.length} records`);
        const expected = report.map((r, i) => ({ r, i, key: dateKey(r.date) }))
            .sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : a.i - b.i)).map((e) => e.r);
        const rows = await rowTexts(page);
        assert.equal(rows.length, report.length);
        assert.deepEqual(rows.map((r) => r.cells[1]), expected.map((r) => r.date.slice(0, 16)));
        const data = await page.evaluate(() => emailData.map((e) => [e.delivery_time, e.author]));
        assert.deepEqual(data, expected.map((r) => [r.delivery_time, r.author]));
        assert.deepEqual(await page.textContent('.summary'),
            `Total Emails: ${report.length} | With Sensitive Matches: ${report.filter((r) => r.total_matches > 0).length}` +
            ` | With Scan Errors: ${report.filter((r) => r.scan_errors.length > 0).length}`);
        assert.deepEqual(page.errors, []);
    });

    test('every relative path names a saved file beside the page', async () => {
        const paths = await page.evaluate(() => emailData.flatMap((e) => e.file_paths.map((p) => p[1])));
        assert.ok(paths.length >= report.length);
        for (const relative of paths) {
            assert.ok(!path.isAbsolute(relative), relative);
            assert.ok(fs.existsSync(path.join(out, relative)), relative);
        }
    });

    test('the pop-up of a matched message lists its sources', async () => {
        const index = await page.evaluate(() => emailData.findIndex((e) => e.sensitive_matches.length > 0));
        assert.ok(index >= 0);
        await page.click(`tr[data-email-index="${index}"]`);
        const expected = await page.evaluate((i) => emailData[i].sensitive_matches.map((s) => s[0]), index);
        assert.deepEqual(await page.$$eval('#modalContent .file-link', (ls) => ls.map((l) => l.innerText)), expected);
        await page.mouse.click(5, 5);
        assert.ok(!(await modalShown(page)));
    });
});
