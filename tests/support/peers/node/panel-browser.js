// Drives the operation panel in headless Chromium: opens the page, screenshots it, moves a slider
// and sends the form, then uploads a file through the form.
// usage: node panel-browser.js BASE_URL SCREENSHOT.png UPLOAD_FILE
// Prints "monitor X Y W H", "slider X Y W H" (CSS pixels of the screenshot), "csp-violation ..."
// for anything the page's Content-Security-Policy refused, and "done".
const launchChromium = require('./headless-chromium');

(async () => {
  const [base, shot, upload] = process.argv.slice(2);
  const browser = await launchChromium({ viewport: { width: 480, height: 800, deviceScaleFactor: 1 } });
  try {
    const page = await browser.newPage();
    // The page must satisfy the panel's Content-Security-Policy.
    page.on('console', (m) => {
      if (m.text().includes('Content Security Policy')) console.log('csp-violation ' + m.text());
    });
    await page.goto(base + '/show.html', { waitUntil: 'load' });
    await page.waitForFunction(() => {
      const img = document.getElementById('monitor-img');
      return img && img.complete && img.naturalWidth > 0;
    }, { timeout: 60000 });  // a hang guard
    const box = async (sel) => {
      const r = await page.$eval(sel, (e) => { const b = e.getBoundingClientRect(); return [b.x, b.y, b.width, b.height]; });
      return r.map(Math.round).join(' ');
    };
    console.log('monitor ' + await box('#monitor-img'));
    console.log('slider ' + await box('input.sld[name="/gain"]'));
    await page.screenshot({ path: shot });

    // Move the slider, then send the form.
    await page.$eval('input.sld[name="/gain"]', (s) => {
      s.value = '0.75';
      s.dispatchEvent(new Event('input', { bubbles: true }));
    });
    let sent = page.waitForResponse((r) => r.url().includes('/.Osceq'));
    await page.click('#params input[type=submit]');
    console.log('post ' + (await sent).status());

    // Upload a file through the form.
    const input = await page.$('input[type=file][name="/movie"]');
    await input.uploadFile(upload);
    sent = page.waitForResponse((r) => r.url().includes('/.Osceq'));
    await page.click('#params input[type=submit]');
    console.log('post ' + (await sent).status());
    console.log('done');
  } finally {
    await browser.close();
  }
})().catch((e) => { console.log('error ' + e.message); process.exit(1); });
