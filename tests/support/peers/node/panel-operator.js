// New operators in one headless Chromium, each in a browser context of its own (no cookie, no cache):
// for each line "SECONDS [PASSWORD]" read from the standard input, one opens BASE/show.html (typing
// PASSWORD once when the panel asks for it), waits as the browser does for the page to come (a busy
// answer reloads itself), then polls "/.osceq" from the page every 250 ms for SECONDS and sends the
// form's first value once. The browser closes at the end of the input.
// usage: node panel-operator.js BASE
// Prints per line "in MS STATUSES" (time until the form page was shown, and the statuses on the way),
// "polls N over1s K longest MS", "post STATUS" and "done", or "error MESSAGE".
const readline = require('readline');
const launchChromium = require('./headless-chromium');

async function newOperator(browser, base, seconds, password) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(60000);  // hang guards
    if (password) await page.authenticate({ username: 'operator', password });
    const statuses = [];
    page.on('response', (r) => { if (r.request().isNavigationRequest()) statuses.push(r.status()); });
    const start = Date.now();
    await page.goto(base + '/show.html', { waitUntil: 'load' });
    const hasForm = () => page.evaluate(() => !!document.querySelector('form[action^="/.Osceq"]'));
    while (!(await hasForm()) && Date.now() - start < 60000)
      await page.waitForNavigation({ waitUntil: 'load' }).catch(() => {});
    console.log(`in ${Date.now() - start} ${statuses.join(',')}`);
    const times = await page.evaluate(async (ms) => {
      const out = [];
      const end = Date.now() + ms;
      while (Date.now() < end) {
        const t = performance.now();
        const r = await fetch('/.osceq', { cache: 'no-store' }).catch(() => null);
        if (r) await r.text();
        out.push([performance.now() - t, r ? r.status : 0]);
        await new Promise((done) => setTimeout(done, 250));
      }
      return out;
    }, Number(seconds) * 1000);
    const slow = times.filter(([t, s]) => t > 1000 || s !== 200).length;
    const longest = Math.round(Math.max(...times.map(([t]) => t)));
    console.log(`polls ${times.length} over1s ${slow} longest ${longest}`);
    const sent = page.waitForResponse((r) => r.url().includes('/.Osceq'));
    await page.evaluate(() => document.querySelector('form[action^="/.Osceq"]').submit());
    console.log('post ' + (await sent).status());
    console.log('done');
  } finally {
    await context.close();
  }
}

(async () => {
  const [base] = process.argv.slice(2);
  const browser = await launchChromium();
  try {
    for await (const line of readline.createInterface({ input: process.stdin })) {
      const [seconds, password] = line.trim().split(/\s+/);
      if (!seconds) continue;
      await newOperator(browser, base, seconds, password).catch((e) => console.log('error ' + e.message));
    }
  } finally {
    await browser.close();
  }
})().catch((e) => { console.log('error ' + e.message); process.exit(1); });
