// A page of another origin attacks the operation panel in headless Chromium while the operator's
// browser holds a panel session: fetches, form posts and a document opening aimed at the panel.
// usage: node panel-forgery.js PANEL_BASE ATTACKER_PAGE_URL
// Prints "operator STATUS", one "panel METHOD PATH STATUS" per answer the panel gave the attacker's
// requests, and "done".
const launchChromium = require('./headless-chromium');

(async () => {
  const [panel, attacker] = process.argv.slice(2);
  const browser = await launchChromium();
  try {
    // The operator logs in (opens the show's page).
    const operator = await browser.newPage();
    const first = await operator.goto(panel + '/show.html', { waitUntil: 'load' });
    console.log('operator ' + first.status());

    // The attacker's page, in the same browser.
    const page = await browser.newPage();
    const answers = [];
    page.on('response', (r) => {
      if (!r.url().startsWith(panel + '/')) return;
      answers.push('panel ' + r.request().method() + ' ' + new URL(r.url()).pathname + ' ' + r.status());
    });
    await page.goto(attacker, { waitUntil: 'load' });
    // Hang guards: a loaded machine can take many seconds for what takes a tenth of one alone.
    await page.waitForFunction(() => document.title === 'sent', { timeout: 60000 });
    // The two form posts answer in their frames.
    const deadline = Date.now() + 60000;
    while (answers.filter((a) => a.startsWith('panel POST')).length < 4 && Date.now() < deadline)
      await new Promise((r) => setTimeout(r, 100));
    for (const a of answers) console.log(a);
    console.log('done');
  } finally {
    await browser.close();
  }
})().catch((e) => { console.log('error ' + e.message); process.exit(1); });
