// Times exported audit reports in headless Chromium: the load event, the first and a later
// switch to each tab, the switch to the largest operation sub-tab, and opening a details pop-up
// from the Filtered Table and from the Timeline. A switch or a pop-up is timed in the page, from
// the click to the end of the frame that shows the result.
//
//   node bench/report_in_chromium.mjs PAGE.html...
//   node bench/report_in_chromium.mjs --bench build/bench/bench_audit_report 1000 10000 50000
//
// The second form first runs the report benchmark for each row count (which prints the page's
// size and writing speed) and then times the page it leaves. Needs the browser tests' packages
// (npm ci --prefix tests/browser); Chart.js is answered from the npm package at its pinned address.
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const browserTests = path.join(here, '../tests/browser');
const require = createRequire(path.join(browserTests, 'package.json'));
const { chromium } = require('playwright-core');
const chartJsFile = path.join(browserTests, 'node_modules/chart.js/dist/chart.umd.js');
const chartJsUrl = fs.readFileSync(path.join(here, '../forensics_app/audit/report/chart_js.h'), 'utf8')
    .match(/"(https:\/\/[^"]+)"/)[1];

function pagesToTime(args) {
    if (args[0] !== '--bench') {
        return args.map((file) => path.resolve(file));
    }
    const [, bench, ...rows] = args;
    return rows.map((count) => {
        const printed = execFileSync(bench, [count], { encoding: 'utf8' });
        process.stdout.write(printed);
        return printed.match(/^page: (.*)$/m)[1];
    });
}

// Clicks the element of `kind` and resolves, in the page, when the next frame is done.
const timedClick = ({ kind, label }) => {
    const lookups = {
        tab: () => [...document.querySelectorAll('.tab-button')].find((b) => b.textContent === label),
        subTab: () => [...document.querySelectorAll('.operation-tab-button')].find((b) => b.textContent === label),
        tableDate: () => [...document.querySelectorAll('#tableTab tbody tr:first-child td')]
            .find((td, i) => i > 0 && td.textContent !== ''),
        timelineDate: () => document.querySelector('#timelineTab .date-title'),
    };
    const target = lookups[kind]();
    if (!target) {
        return Promise.resolve(NaN);
    }
    const started = performance.now();
    target.click();
    return new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => {
        resolve(performance.now() - started);
    }, 0)));
};

const hideDetails = () => { document.getElementById('detailsModal').style.display = 'none'; };

async function timePage(context, file) {
    const page = await context.newPage();
    await page.route('**/*', (route) => {
        const url = route.request().url();
        if (url === chartJsUrl) {
            return route.fulfill({ path: chartJsFile, contentType: 'application/javascript; charset=utf-8',
                headers: { 'Access-Control-Allow-Origin': '*' } });
        }
        return url.startsWith('file:') ? route.continue() : route.abort();
    });
    const opening = Date.now();
    await page.goto('file://' + file, { waitUntil: 'load', timeout: 3600000 });
    const gotoWall = Date.now() - opening;
    // Ready: the end of the first frame after the load event, when the page answers input.
    const loaded = await page.evaluate(() => new Promise((resolve) => {
        requestAnimationFrame(() => setTimeout(() => {
            const nav = performance.getEntriesByType('navigation')[0];
            const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
            resolve({ load: nav.loadEventStart, fcp: paint ? paint.startTime : NaN, ready: performance.now() });
        }, 0));
    }));
    const largest = await page.evaluate(() => {
        // The operation with the most entries: the longest column of the Filtered Table's header.
        const names = [...document.querySelectorAll('.operation-tab-button')].map((b) => b.textContent);
        return names.includes('MailItemsAccessed') ? 'MailItemsAccessed' : names.at(-1);
    });
    // In-page time from the click to the end of its frame, and the wall time around it (which
    // also holds any work the page had still queued).
    const click = async (kind, label) => {
        const started = Date.now();
        const inPage = await page.evaluate(timedClick, { kind, label });
        return { inPage, wall: Date.now() - started };
    };
    const t = {};
    // Pointing at a date of the Filtered Table: the wall time to the end of the next frame.
    const box = await page.evaluate(() => {
        const cell = [...document.querySelectorAll('#tableTab tbody tr:first-child td')]
            .find((td, i) => i > 0 && td.textContent !== '');
        const r = cell.getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    const pointing = Date.now();
    await page.mouse.move(box.x, box.y);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
    t.hover = { inPage: Date.now() - pointing, wall: Date.now() - pointing };
    await page.mouse.move(1, 1);
    t.popupTable = await click('tableDate');
    await page.evaluate(hideDetails);
    t.digested = await click('tab', 'Digested Information');
    t.subTab = await click('subTab', largest);
    t.timeline = await click('tab', 'Timeline');
    t.popupTimeline = await click('timelineDate');
    await page.evaluate(hideDetails);
    t.breakdown = await click('tab', 'IP Breakdown');
    t.table = await click('tab', 'Filtered Table');
    t.digestedAgain = await click('tab', 'Digested Information');
    t.timelineAgain = await click('tab', 'Timeline');
    t.popupTableAgain = await click('tableDate');
    await page.evaluate(hideDetails);
    const heap = await page.evaluate(() => performance.memory ? performance.memory.usedJSHeapSize : NaN);
    const closing = Date.now();
    await page.close();
    return { ...loaded, ...t, heap, gotoWall, closeWall: Date.now() - closing };
}

const files = pagesToTime(process.argv.slice(2));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quelvane-render-'));
const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 900 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--enable-precise-memory-info'],
});
const ms = (v) => {
    if (typeof v === 'object') {
        return Number.isNaN(v.inPage) ? '-' : `${Math.round(v.inPage)} ms (${v.wall})`;
    }
    return Number.isNaN(v) ? '-' : `${Math.round(v)} ms`;
};
for (const file of files) {
    const r = await timePage(context, file);
    const size = fs.statSync(file).size / 1e6;
    console.log(`${path.basename(file)} (${size.toFixed(1)} MB): load event ${ms(r.load)}, ` +
        `ready ${ms(r.ready)}, first contentful paint ${ms(r.fcp)}, JS heap ${(r.heap / 1e6).toFixed(0)} MB; ` +
        `wall: opening ${r.gotoWall} ms, closing ${r.closeWall} ms`);
    console.log(`  first switch: Digested ${ms(r.digested)}, sub-tab ${ms(r.subTab)}, ` +
        `Timeline ${ms(r.timeline)}, IP Breakdown ${ms(r.breakdown)}, Filtered Table ${ms(r.table)}`);
    console.log(`  again: Digested ${ms(r.digestedAgain)}, Timeline ${ms(r.timelineAgain)}; ` +
        `pop-up: Filtered Table ${ms(r.popupTable)}, Timeline ${ms(r.popupTimeline)}, ` +
        `Filtered Table again ${ms(r.popupTableAgain)}; pointing at a date ${r.hover.wall} ms`);
    console.log('  (in-page time from click to the end of its frame; wall time in ms in brackets)');
}
await context.close();
fs.rmSync(profile, { recursive: true, force: true });
