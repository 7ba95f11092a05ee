// Opens the operation panel in headless Chromium as a browser on another machine of the LAN does:
// the panel's address is no trustworthy origin, so Chromium sends no Sec-Fetch-* headers, and a
// typed address, a bookmark or a scanned QR code carries no Origin and no Referer either. One browser
// runs each line "MODE ROUNDS [PASSWORD | ATTACKER_URL]" of the standard input in turn and closes at
// its end.
// usage: node panel-lan.js PANEL_BASE
// MODE typed: one browser window types the address of show.html and other.html in turn;
//      bookmark: each round a fresh browser profile (no cookie) opens the address;
//      password: as bookmark, giving PASSWORD when the panel asks for it;
//      forgery: the operator opens show.html; then ATTACKER_URL, a page of another origin, tries
//      to switch the machine to other.html.
// Prints per open "MODE ROUND STATUS confirmed|at-once form|no-form", then the same address typed
// again ("again ..."); for forgery "attacker STATUS confirm-page|form|other"; and "done" after each
// line, or "error MESSAGE".
const readline = require('readline');
const launchChromium = require('./headless-chromium');

const hasForm = (page) => page.evaluate(() => !!document.querySelector('form[action^="/.Osceq"]'));
const hasConfirm = (page) => page.evaluate(() => !!document.getElementById('open'));

// Opens the address as typed; a switch of the show is confirmed with the page's own link.
async function open(page, url) {
  const first = await page.goto(url, { waitUntil: 'load' });
  let status = first.status();
  let how = 'at-once';
  if (status === 200 && await hasConfirm(page)) {
    how = 'confirmed';
    const [answer] = await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#open')]);
    status = answer.status();
  }
  return `${status} ${how} ${(await hasForm(page)) ? 'form' : 'no-form'}`;
}

// One line's run; the pages it opens are closed at its end.
async function run(browser, base, mode, rounds, extra) {
  if (mode === 'forgery') {
    // Both pages in one profile: the attacker's page has the operator's cookie.
    const profile = await browser.createBrowserContext();
    try {
      const operator = await profile.newPage();
      console.log('operator ' + await open(operator, base + '/show.html'));
      const page = await profile.newPage();
      await page.goto(extra, { waitUntil: 'load' });
      // The attacker's page sends the browser to the other show's page of the panel.
      const [answer] = await Promise.all([
        page.waitForNavigation({ waitUntil: 'load', timeout: 60000 }),
        page.evaluate((u) => { location.href = u; }, base + '/other.html'),
      ]);
      const what = (await hasConfirm(page)) ? 'confirm-page' : (await hasForm(page)) ? 'form' : 'other';
      console.log(`attacker ${answer.status()} ${what}`);
    } finally {
      await profile.close();
    }
    return;
  }
  // typed: one window of one profile; bookmark and password: a fresh profile each round.
  let context = null;
  let page = null;
  try {
    for (let i = 0; i < Number(rounds); ++i) {
      if (mode !== 'typed' || !context) {
        if (context) await context.close();
        context = await browser.createBrowserContext();
        page = await context.newPage();
        if (mode === 'password') await page.authenticate({ username: 'operator', password: extra });
      }
      const url = base + (i % 2 ? '/other.html' : '/show.html');
      console.log(`${mode} ${i} ${await open(page, url)}`);
      console.log(`${mode} ${i} again ${await open(page, url)}`);
    }
  } finally {
    if (context) await context.close();
  }
}

(async () => {
  const [base] = process.argv.slice(2);
  const browser = await launchChromium();
  try {
    for await (const line of readline.createInterface({ input: process.stdin })) {
      const [mode, rounds, extra] = line.trim().split(/\s+/);
      if (!mode) continue;
      await run(browser, base, mode, rounds, extra)
        .then(() => console.log('done'), (e) => console.log('error ' + e.message));
    }
  } finally {
    await browser.close();
  }
})().catch((e) => { console.log('error ' + e.message); process.exit(1); });
