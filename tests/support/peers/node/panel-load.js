// Puts the operation panel of a running program under a bounded load in headless Chromium, then
// moves one slider and sends the form.
// usage: node panel-load.js BASE_URL PAGE ADDRESS VALUE REQUESTS [STRANGERS [PASSWORD]]
// Opens BASE_URL/PAGE (giving PASSWORD when the panel asks), fetches "/.osceq", the page and
// "/.monitor" REQUESTS times in all (eight at a time, from the page, so with its session), then
// sets the slider named ADDRESS to VALUE. Before it sends the form, STRANGERS requests without a
// cookie (and with a wrong password when one is given) come from 50 other loopback addresses,
// sixteen at a time. Prints "answered N of M" (requests that got any HTTP answer), "statuses ..."
// (status: count), "strangers answered N of M" with "stranger statuses ...", "post STATUS" and
// "done".
const http = require('http');
const launchChromium = require('./headless-chromium');

// One request without a cookie from a loopback source address: its status, 0 without an answer.
function stranger(base, path, from, auth) {
  return new Promise((resolve) => {
    const url = new URL(base + path);
    const headers = auth ? { Authorization: 'Basic ' + Buffer.from('x:' + auth).toString('base64') } : {};
    const req = http.request({ host: url.hostname, port: url.port, path: url.pathname, localAddress: from,
      headers, agent: false, timeout: 20000 }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('timeout', () => req.destroy());
    req.on('error', () => resolve(0));
    req.end();
  });
}

async function strangers(base, pageName, total, password) {
  const statuses = {};
  let answered = 0;
  for (let i = 0; i < total; i += 16) {
    const batch = [];
    for (let j = i; j < Math.min(total, i + 16); ++j)
      batch.push(stranger(base, '/' + pageName, '127.0.0.' + (100 + j % 50), password ? 'wrong' + j : ''));
    for (const status of await Promise.all(batch)) {
      if (status) ++answered;
      statuses[status] = (statuses[status] || 0) + 1;
    }
  }
  console.log('strangers answered ' + answered + ' of ' + total);
  console.log('stranger statuses ' + Object.entries(statuses).map(([s, n]) => s + ':' + n).join(' '));
}

(async () => {
  const [base, pageName, address, value, requests, strangerCount, password] = process.argv.slice(2);
  const browser = await launchChromium({ viewport: { width: 480, height: 800, deviceScaleFactor: 1 } });
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(60000);  // hang guards
    if (password) await page.authenticate({ username: 'operator', password });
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
    await page.waitForSelector(slider);
    await page.$eval(slider, (s, v) => {
      s.value = v;
      s.dispatchEvent(new Event('input', { bubbles: true }));
    }, value);
    // The operator's session was opened before the strangers came; the form is sent in it.
    if (Number(strangerCount) > 0) await strangers(base, pageName, Number(strangerCount), password);
    const sent = page.waitForResponse((r) => r.url().includes('/.Osceq'));
    await page.click('#params input[type=submit]');
    console.log('post ' + (await sent).status());
    console.log('done');
  } finally {
    await browser.close();
  }
})().catch((e) => { console.log('error ' + e.message); process.exit(1); });
