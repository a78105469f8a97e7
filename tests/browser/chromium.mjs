// Headless Chromium for the browser suites: the system's Chromium started once per suite with a
// fresh profile in the suite's temporary folder, and the page helpers the suites share.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

// A temporary folder for a suite's pages and the browser's profile; `remove` deletes it unless
// KEEP_REPORTS=1 asks to leave the pages for a look by hand.
export function workFolder(prefix) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
    return {
        path: folder,
        remove: () => {
            if (!process.env.KEEP_REPORTS) fs.rmSync(folder, { recursive: true, force: true });
        },
    };
}

// Starts Chromium with its profile in `folder`. Options are playwright's (acceptDownloads, ...).
export function launchChromium(folder, options = {}) {
    return chromium.launchPersistentContext(fs.mkdtempSync(path.join(folder, 'profile-')), {
        executablePath: '/usr/bin/chromium',
        headless: true,
        viewport: { width: 1280, height: 900 },
        args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync'],
        ...options,
    });
}

// Hands every request's address to `seen`, then lets only file addresses through; anything
// else fails as if offline.
export function onlyFiles(context, seen) {
    return context.route('**/*', (route) => {
        const url = route.request().url();
        seen(url);
        return url.startsWith('file:') ? route.continue() : route.abort('internetdisconnected');
    });
}

// A new page that keeps its script errors (`page.errors`) and dismisses and keeps its alerts
// (`page.alerts`).
export async function watchedPage(context) {
    const page = await context.newPage();
    page.errors = [];
    page.alerts = [];
    page.on('pageerror', (e) => page.errors.push(e.message));
    page.on('dialog', async (dialog) => {
        page.alerts.push(dialog.message());
        await dialog.dismiss();
    });
    return page;
}
