// Loads an exported audit report in headless Chromium and prints the time to first render.
//
//   node bench/report_first_render.mjs PAGE.html
//
// Needs the browser tests' packages (npm ci --prefix tests/browser). Chart.js is not fetched.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../tests/browser/package.json'));
const { chromium } = require('playwright-core');

const page_file = path.resolve(process.argv[2]);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quelvane-render-'));
const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 900 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const page = await context.newPage();
await page.route('**/*', (route) =>
    route.request().url().startsWith('file:') ? route.continue() : route.abort());
const started = Date.now();
await page.goto('file://' + page_file, { waitUntil: 'load', timeout: 600000 });
const loaded = Date.now() - started;
const paint = await page.evaluate(() =>
    performance.getEntriesByType('paint').map((e) => [e.name, Math.round(e.startTime)]));
const size = fs.statSync(page_file).size / 1e6;
console.log(`page ${size.toFixed(1)} MB: load event after ${loaded} ms; paint ${JSON.stringify(paint)}`);
await context.close();
fs.rmSync(profile, { recursive: true, force: true });
