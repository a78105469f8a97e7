// The exposure report in headless Chromium: a page written from hand-made rows whose every text
// tries to escape, and one written by a run of the real readpst on the real Enron mailbox.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium, onlyFiles, watchedPage, workFolder } from './chromium.mjs';

const writer = process.env.QUELVANE_WRITE_EXPOSURE_REPORT;
const enronPst = process.env.QUELVANE_ENRON_PST;
const folder = workFolder('quelvane-exposure-');
const work = folder.path;
let context;
const requests = [];

before(async () => {
    assert.ok(writer, 'QUELVANE_WRITE_EXPOSURE_REPORT names the report writer');
    context = await launchChromium(work);
    context.setDefaultTimeout(10000);
    // The page is self-contained: every request is recorded, and none but its own file may go.
    await onlyFiles(context, (url) => requests.push(url));
});

after(async () => {
    await context?.close();
    folder.remove();
});

function write(...args) {
    const out = fs.mkdtempSync(path.join(work, 'out-'));
    execFileSync(writer, [args[0], out, ...args.slice(1)], { encoding: 'utf8' });
    return out;
}

async function open(out) {
    const page = await watchedPage(context);
    requests.length = 0;
    const url = pathToFileURL(path.join(out, 'exposure_report.html')).href;
    await page.goto(url);
    page.url_ = url;
    return page;
}

const panelRows = (page, id) => page.$$eval(`#${id} tbody tr`, (rows) =>
    rows.filter((tr) => !tr.hidden).map((tr) => [...tr.cells].map((td) => td.innerText)));

const lines = (page, selector) => page.$$eval(`${selector} li`, (items) =>
    items.map((li) => li.textContent));

describe('hostile rows', () => {
    let out;
    let page;
    before(async () => {
        out = write('hostile');
        page = await open(out);
    });
    after(async () => page?.close());

    test('every hostile text is shown literally and nothing injected runs', async () => {
        assert.equal(await page.evaluate(() => typeof window.injected), 'undefined');
        assert.deepEqual(page.errors, []);
        assert.deepEqual(page.alerts, []);
        assert.deepEqual(requests, [page.url_]);
        // No element came from the data: the only scripts, images and frames are the page's own.
        assert.equal(await page.$$eval('script', (s) => s.length), 2);
        assert.equal(await page.$$eval('img, svg, iframe, b, i, em', (e) => e.length), 0);

        const found = await panelRows(page, 'found');
        assert.equal(found.length, 1);
        const [basis, id, subject, folder, date, delivered, first, last, recordIds, auditFolders,
            users, logonTypes, addresses, network, sessions, clients, keywords, snippets,
            attachments, evidence, digest] = found[0];
        assert.equal(basis, 'read by Bind');
        assert.equal(delivered, '2024-03-06T06:00:00 UTC (Date header)');
        assert.equal(recordIds, `rec-<"><img src=x onerror="window.injected='id'">@x>`);
        assert.equal(auditFolders, '\\Inbox\\<svg onload="window.injected=\'folder\'">');
        assert.equal(users, '');
        assert.equal(logonTypes, '');
        assert.equal(id, '<"><img src=x onerror="window.injected=\'id\'">@x>');
        assert.equal(subject, "</script><script>window.injected = 'subject';</script>");
        assert.equal(folder, 'box/<svg onload="window.injected=\'pst\'">');
        assert.equal(date, '2024-03-05 01:00:00');
        assert.equal(first, 'first seen 2024-03-05T00:00:00 UTC (or earlier)');
        assert.equal(last, 'last seen 2024-03-05T00:00:00 UTC');
        assert.equal(addresses, '203.0.113.7');
        assert.equal(network, '');  // written without an address source
        assert.equal(sessions, "</SCRIPT><script>window.injected='session'</script>");
        assert.equal(clients, 'Client=<b onmouseover=alert(1)>bold</b>');
        assert.equal(keywords, '3: payroll (2); <b> (1)');
        assert.equal(snippets, 'payroll in Email Body: the payroll </td></tr><tr><td>x\n'
            + '<b> in Email Body: literal <b> tag');
        assert.equal(attachments, '<script>alert(1)</script>.pdf\n'
            + 'not searched: <script>alert(1)</script>.pdf: encrypted <em>PDF</em>');
        assert.equal(evidence, "<i>copy</i>'s.eml");
        assert.equal(digest, 'a'.repeat(64));
    });

    test('headline, coverage and the other classes', async () => {
        assert.deepEqual(await lines(page, 'ul.headline'), [
            'Accessed items: 5 (2 identifiers handed over)',
            'Found in the PST: 1 (0 of them several times)',
            'Not found in the PST: 1',
            'Presumed read by Sync: 1 other messages',
            'Presumed read (throttled window): 0 other messages',
            'Sent by the intruder: 0 other messages',
            'Presumed forwarded: 0 other messages',
            'Actions of the chosen contexts: 0',
            'Cannot be matched: no Message-ID in the log: 1',
            'Identifiers read only by contexts not chosen: 0',
            'Messages of synchronised folders that arrived after the last Sync: 0',
            'Messages with keyword hits: 1',
            'Attachments not searchable: 1',
        ]);
        const coverage = await lines(page, 'ul.coverage');
        assert.ok(coverage.includes(
            '  lokay-m@enron.com: from 2024-03-05T03:00:00 UTC to 2024-03-06T03:00:00 UTC'),
            coverage.join('\n'));
        assert.ok(coverage.includes("  gap </ul><script>window.injected='gap'</script>"));

        await page.click('button[data-panel="not-found"]');
        assert.ok(await page.isVisible('#not-found'));
        assert.ok(!(await page.isVisible('#found')));
        const missing = await panelRows(page, 'not-found');
        assert.deepEqual(missing.map((r) => [r[0], r[4], r[5], r[6], r[9]]), [[
            '<gone&amp;\'"@x>', '\\Deleted <!-- Items', '2001:db8::1', '',
            '<iframe src="javascript:window.injected=\'gone\'"></iframe>']]);

        await page.click('button[data-panel="sync"]');
        const sync = await panelRows(page, 'sync');
        assert.deepEqual(sync.map((r) => [r[0], r[2], r[3], r[12], r[19]]),
            [['presumed by Sync; presumed read (throttled window)', 'Sent & "quoted"',
                'box/<b>Sent</b>', '<img src=x onerror="window.injected=\'address\'">',
                'sent.eml']]);
        assert.equal(await page.evaluate(() => typeof window.injected), 'undefined');
    });

    test('scope, contexts, items without a Message-ID and other mailboxes stay inert', async () => {
        const scope = await lines(page, 'ul.scope');
        assert.equal(scope[0], 'Mailbox: lokay-m@enron.com.');
        assert.ok(scope.includes('Mailbox root: box (given by the analyst)'), scope.join('\n'));
        const contexts = await page.$$eval('table.contexts tbody tr', (rows) =>
            rows.map((tr) => [...tr.cells].map((td) => td.innerText)));
        assert.deepEqual(contexts.map((r) => [r[0], r[1], r[2], r[3]]), [
            ["</SCRIPT><script>window.injected='session'</script>", 'yes', '203.0.113.7',
                'Client=<b onmouseover=alert(1)>bold</b>'],
            ['s-1', 'yes', '2001:db8::1\n203.0.113.7', 'Client=OWA'],
            ['s-sync', 'yes', '<img src=x onerror="window.injected=\'address\'">',
                'Client=Outlook'],
        ]);
        // The first context's sign-in, joined by address: a line, the rest of its fields shown
        // below it, and every field in the line's title.
        const signins = await page.$$eval('table.contexts tbody tr', (rows) =>
            rows.map((tr) => [...tr.cells[10].querySelectorAll('li')]
                .map((li) => [li.firstChild.textContent, li.title,
                    li.querySelector('.signin-more')?.textContent])));
        assert.deepEqual(signins[0].map((s) => s[0]), [
            '2024-03-04T23:30:00 <img src=x onerror="window.injected=\'signin-app\'">, '
            + '203.0.113.7, Success (address)']);
        const title = signins[0][0][1].split('\n');
        assert.equal(title[0], 'Joined by: address');
        assert.ok(title.includes("User agent: </td></tr><script>window.injected='agent'</script>"),
            title.join('\n'));
        assert.ok(title.includes('Device: <b>device</b>'), title.join('\n'));
        assert.equal(signins[0][0][2],
            "user agent: </td></tr><script>window.injected='agent'</script>; device: <b>device</b>");
        assert.deepEqual(signins.slice(1), [[], []]);
        // The sign-in no context matched, listed on its own.
        const unmatched = await page.$$eval('table.unmatched-signins tbody tr', (rows) =>
            rows.map((tr) => [...tr.cells].map((td) => td.innerText)));
        assert.deepEqual(unmatched.map((r) => [r[0], r[2], r[4], r[5], r[6], r[7]]), [[
            '2024-03-04T19:00:00 UTC', '<img src=x onerror="window.injected=\'signin-app\'">',
            "</td></tr><script>window.injected='agent'</script>", '2001:db8::1',
            '<svg onload="window.injected=\'location\'">', '<b>device</b>']]);
        await page.click('button[data-panel="unmatchable"]');
        assert.deepEqual(await panelRows(page, 'unmatchable'), [[
            '<i>rec</i>', '\\<svg onload="window.injected=\'u\'">', '2024-03-05T03:00:00 UTC',
            '<b>12</b>', "<script>window.injected='item'</script>"]]);
        await page.click('button[data-panel="other-mailboxes"]');
        assert.deepEqual(await panelRows(page, 'other-mailboxes'), [[
            "<script>window.injected='mailbox'</script>@x", '1',
            "<o@x><script>window.injected='other'</script>"]]);
        assert.equal(await page.$$eval('img, svg, iframe, b, i, em', (e) => e.length), 0);
        assert.equal(await page.evaluate(() => typeof window.injected), 'undefined');
        assert.deepEqual(page.errors, []);
        assert.deepEqual(page.alerts, []);
    });

    test('the script data holds the same texts as exposure_report.json', async () => {
        const json = JSON.parse(fs.readFileSync(path.join(out, 'exposure_report.json'), 'utf8'));
        const data = await page.evaluate(() => window.exposureData);
        assert.deepEqual(data, json);
        assert.equal(data.messages[0].subject,
            "</script><script>window.injected = 'subject';</script>");
        // Inside the page every "<" of the data is written as \u003c.
        const html = fs.readFileSync(path.join(out, 'exposure_report.html'), 'utf8');
        const literal = html.slice(html.indexOf('id="exposure-data">'), html.indexOf('</script>'));
        assert.ok(!literal.slice(1).includes('<'));
    });

    test('the filter keeps the rows holding its text', async () => {
        await page.click('button[data-panel="found"]');
        await page.fill('#filter', 'NO SUCH TEXT');
        assert.equal((await panelRows(page, 'found')).length, 0);
        await page.fill('#filter', 'CLIENT=<B');  // any letter case
        assert.equal((await panelRows(page, 'found')).length, 1);
        await page.fill('#filter', '');
        assert.equal((await panelRows(page, 'found')).length, 1);
    });
});

describe('the real Enron mailbox', { skip: !enronPst || !fs.existsSync(enronPst) }, () => {
    let page;
    before(async () => {
        page = await open(write('enron', enronPst));
    });
    after(async () => page?.close());

    test('every class, the Sync folder, the throttled window and the coverage statement', async () => {
        assert.deepEqual(page.errors, []);
        assert.deepEqual(requests, [page.url_]);
        assert.deepEqual(await lines(page, 'ul.headline'), [
            'Accessed items: 8 (7 identifiers handed over)',
            'Found in the PST: 4 (0 of them several times)',
            'Not found in the PST: 2',
            'Presumed read by Sync: 2 other messages',
            'Presumed read (throttled window): 65 other messages',
            'Sent by the intruder: 0 other messages',
            'Presumed forwarded: 0 other messages',
            'Actions of the chosen contexts: 0',
            'Cannot be matched: no Message-ID in the log: 0',
            'Identifiers read only by contexts not chosen: 0',
            'Messages of synchronised folders that arrived after the last Sync: 0',
            'Messages with keyword hits: 2',
            'Attachments not searchable: 1',  // the two .doc files are read now
        ]);
        const coverage = await lines(page, 'ul.coverage');
        assert.equal(coverage[1], 'MailItemsAccessed records: 5 (4 Bind, 1 Sync).');
        assert.ok(coverage.includes(
            '  lokay-m@enron.com: from 2024-03-06T00:00:00 UTC to 2024-03-07T00:00:00 UTC'));
        // The address data's date (and the warning when it is old) close the statement.
        const data = coverage.findIndex((line) => line.startsWith('Address data: '));
        assert.ok(data > 1, coverage.join('\n'));
        assert.ok(coverage.slice(data + 1).every((line) => line.startsWith('Warning: ')),
            coverage.join('\n'));

        const found = await panelRows(page, 'found');
        const bySubject = Object.fromEntries(found.map((r) => [r[2], r]));
        assert.deepEqual(Object.keys(bySubject).sort(), ['Check out page 7!', 'Job Opportunity?',
            'Sending customer information from ENVISION', 'TRIP INFO']);
        assert.equal(bySubject['TRIP INFO'][3], 'lokay-m/MLOKAY (Non-Privileged)/Personal');
        assert.equal(bySubject['TRIP INFO'][12], '203.0.113.7');
        assert.equal(bySubject['TRIP INFO'][13], 'known \u00B7 documentation');
        assert.match(bySubject['TRIP INFO'][16], /^6: /);  // five in the body, one in its .doc
        assert.match(bySubject['TRIP INFO'][17], /tahoe|transwestern/i);
        // Every message of the mailbox was delivered before the throttled window's end.
        assert.ok(found.every((r) => r[0] === 'read by Bind; presumed read (throttled window)'));
        assert.match(bySubject['Check out page 7!'][20], /^[0-9a-f]{64}$/);
        assert.equal(bySubject['TRIP INFO'][5], '2001-02-07T05:09:00 UTC (Date header)');
        assert.equal(bySubject['TRIP INFO'][8],
            '5a0c1d2e-0001');

        await page.click('button[data-panel="not-found"]');
        const missing = await panelRows(page, 'not-found');
        assert.deepEqual(missing.map((r) => [r[0], r[4], r[5], r[6]]), [
            ['<deleted-before-export.4711@mail.enron.com>', '\\Deleted Items', '203.0.113.7',
                'known \u00B7 documentation'],
            ['<moved-to-another-mailbox.0815@mail.enron.com>', '\\Inbox', '81.2.69.144',
                'GB \u00B7 AS20712 Andrews & Arnold Ltd'],
        ]);
        await page.click('button[data-panel="sync"]');
        const sync = await panelRows(page, 'sync');
        assert.deepEqual(sync.map((r) => r[2]).sort(),
            ['Accepted: Updated: Finalize Transwestern Presentations', 'Cirque du Soleil - Dralion']);
        assert.ok(sync.every((r) => r[3] === 'lokay-m/MLOKAY (Non-Privileged)/Sent Items'
            && r[16] === 'not scanned'));
        await page.click('button[data-panel="throttled"]');
        const throttled = await panelRows(page, 'throttled');
        assert.equal(throttled.length, 65);
        assert.ok(throttled.every((r) => r[0] === 'presumed read (throttled window)'
            && r[8] === '5a0c1d2e-0005'));
        await page.click('button[data-panel="other-mailboxes"]');
        assert.deepEqual(await panelRows(page, 'other-mailboxes'),
            [['ceo@enron.com', '1', '<elsewhere.0001@mail.enron.com>']]);
        const scope = await lines(page, 'ul.scope');
        assert.ok(scope.includes('Mailbox root: lokay-m/MLOKAY (Non-Privileged) '
            + "(found from the audit's folder names)"), scope.join('\n'));
        assert.ok(scope.some((line) => line.startsWith('Throttled window 2024-03-06T00:00:00 UTC')
            && line.endsWith('a selected context had a record within it')), scope.join('\n'));
    });
});

describe("the intruder's actions on the real Enron mailbox", { skip: !enronPst || !fs.existsSync(enronPst) }, () => {
    let page;
    before(async () => {
        page = await open(write('actions', enronPst));
    });
    after(async () => page?.close());

    test('the rule name, search and app name the intruder chose show as text and run nothing',
        async () => {
            assert.deepEqual(page.errors, []);
            assert.deepEqual(page.alerts, []);
            assert.deepEqual(requests, [page.url_]);
            assert.equal(await page.textContent('#actions h2'), 'What the intruder did');
            const actions = await page.$$eval('#actions table.actions tbody tr', (rows) =>
                rows.map((tr) => [...tr.cells].map((td) => td.innerText)));
            assert.deepEqual(actions.map((r) => r[1]), ['SearchQueryInitiatedExchange', 'SoftDelete',
                'New-InboxRule', 'Add-MailboxPermission', 'Consent to application.',
                'UpdateInboxRules', 'Remove-InboxRule', 'Set-Mailbox', 'Send']);
            assert.equal(actions[0][2], "searched for 'wire transfer </script><b>bold</b>'");
            assert.ok(actions[2][2].startsWith("rule '<img src=x onerror=alert(1)>'s rule' forwards"),
                actions[2][2]);
            assert.ok(actions[4][2].includes("'Mail Sync <script>alert(2)</script>'"), actions[4][2]);
            assert.equal(actions[4][4], 'tenant');
            // No element came from the data: the only scripts are the page's own.
            assert.equal(await page.$$eval('script', (s) => s.length), 2);
            assert.equal(await page.$$eval('img, svg, iframe, b, i, em', (e) => e.length), 0);
            assert.equal(await page.evaluate(() => typeof window.injected), 'undefined');

            await page.click('button[data-panel="sent"]');
            assert.ok(await page.isVisible('#sent'));
            const sent = await panelRows(page, 'sent');
            assert.deepEqual(sent.map((r) => r[2]), ['Cirque du Soleil - Dralion']);
            await page.click('button[data-panel="forwarded"]');
            assert.ok(await page.isVisible('#forwarded'));
            assert.equal((await panelRows(page, 'forwarded')).length, 7);
            assert.deepEqual(page.errors, []);
            assert.deepEqual(page.alerts, []);
        });
});
