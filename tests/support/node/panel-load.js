// Puts the operation panel of a running program under a bounded load in headless Chromium, then
// moves one slider and sends the form.
// usage: node panel-load.js BASE_URL PAGE ADDRESS VALUE REQUESTS
// Opens BASE_URL/PAGE, fetches "/.osceq", the page and "/.monitor" REQUESTS times in all (eight at
// a time, from the page, so with its session), then sets the slider named ADDRESS to VALUE and
// sends the form. Prints "answered N of M" (requests that got any HTTP answer), "statuses ..."
// (status: count), "post STATUS" and "done".
const launchChromium = require('./headless-chromium');

(async () => {
  const [base, pageName, address, value, requests] = process.argv.slice(2);
  const browser = await launchChromium({ viewport: { width: 480, height: 800, deviceScaleFactor: 1 } });
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(30000);
    await page.goto(base + '/' + pageName, { waitUntil: 'load' });
    const result = await page.evaluate(async (pageName, total) => {
      const paths = ['/.osceq', '/' + pageName, '/.monitor'];
      const statuses = {};
      let answered = 0;
      for (let i = 0; i < total; i += 8) {
        const batch = [];
        for (let j = i; j < Math.min(total, i + 8); ++j) {
          const controller = new AbortController();
          const timer = setTimeout(() => controller.abort(), 20000);
          batch.push(fetch(paths[j % paths.length], { cache: 'no-store', signal: controller.signal })
            .then(async (r) => { await r.arrayBuffer(); return r.status; })
            .catch(() => 0)
            .finally(() => clearTimeout(timer)));
        }
        for (const status of await Promise.all(batch)) {
          if (status) ++answered;
          statuses[status] = (statuses[status] || 0) + 1;
        }
      }
      return { answered, statuses };
    }, pageName, Number(requests));
    console.log('answered ' + result.answered + ' of ' + requests);
    console.log('statuses ' + Object.entries(result.statuses).map(([s, n]) => s + ':' + n).join(' '));

    const slider = 'input.sld[name="' + address + '"]';
    await page.reload({ waitUntil: 'load' });
    if (!await page.$(slider)) {
      const names = await page.$$eval('input', (l) => l.map((e) => e.className + ':' + e.name));
      console.log('no slider; inputs ' + names.join(' '));
    }
    await page.waitForSelector(slider, { timeout: 5000 });
    await page.$eval(slider, (s, v) => {
      s.value = v;
      s.dispatchEvent(new Event('input', { bubbles: true }));
    }, value);
    const sent = page.waitForResponse((r) => r.url().includes('/.Osceq'));
    await page.click('#params input[type=submit]');
    console.log('post ' + (await sent).status());
    console.log('done');
  } finally {
    await browser.close();
  }
})().catch((e) => { console.log('error ' + e.message); process.exit(1); });
