// Starts the installed Chromium headless for the test scripts ($CHROMIUM, else /usr/bin/chromium):
// no network of its own, no first-run pages, no sandbox as root. webgl: WebGL on SwiftShader instead of
// no GPU at all. viewport: puppeteer's default viewport, when given.
const puppeteer = require('puppeteer-core');

module.exports = function launchChromium({ webgl = false, viewport } = {}) {
  const args = ['--headless=new', '--disable-dev-shm-usage',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--no-default-browser-check', '--disable-extensions'];
  args.push(...(webgl ? ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'] : ['--disable-gpu']));
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const options = { executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args, timeout: 120000 };
  if (viewport) options.defaultViewport = viewport;
  return puppeteer.launch(options);
};
