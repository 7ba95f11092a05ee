// Renders ISF shaders with the format's reference renderer (the interactive-shader-format package) in
// headless Chromium, WebGL on SwiftShader, driven as the package's example application drives it:
// image inputs set before each draw, then draw into a canvas.
// usage: node isf-reference.js MANIFEST.json OUT_FOLDER
// The manifest: {"cases": [{"name", "fragment" (path), "vertex" (path or null), "width", "height",
//   "times": [seconds, one per frame], "values": [{"frame", "name", "value"}] (set before that frame's
//   draw), "images": {"input name": "file.png"}}]}.
// Writes OUT_FOLDER/NAME.rgba (the last frame, RGBA, bottom row first) and prints one line per case,
// "rendered NAME" or "failed NAME: why", after a "note NAME: ..." for each GL error or message the
// renderer gave on the way; then "done".
const fs = require('fs');
const path = require('path');
const launchChromium = require('./headless-chromium');

const packageDir = path.dirname(require.resolve('interactive-shader-format/package.json'));

// The package's CommonJS modules (lib/ and vendor/) under a small require for the page.
function pageBundle() {
  let out = 'window.isfModules = {};\n';
  for (const folder of ['lib', 'vendor']) {
    for (const file of fs.readdirSync(path.join(packageDir, folder))) {
      if (!file.endsWith('.js')) continue;
      const source = fs.readFileSync(path.join(packageDir, folder, file), 'utf8');
      out += `isfModules[${JSON.stringify(folder + '/' + file)}] = function (require, module, exports) {\n${source}\n};\n`;
    }
  }
  out += `
window.isfRequire = (function () {
  const cache = {};
  function load(id) {
    if (cache[id]) return cache[id].exports;
    const module = { exports: {} };
    cache[id] = module;
    const dir = id.substring(0, id.lastIndexOf('/'));
    isfModules[id].call(module.exports, (name) => resolve(dir, name), module, module.exports);
    return module.exports;
  }
  function resolve(dir, name) {
    if (!name.startsWith('.')) return window[name] || {};
    const parts = (dir + '/' + name).split('/');
    const stack = [];
    for (const p of parts) {
      if (p === '..') stack.pop();
      else if (p !== '.' && p !== '') stack.push(p);
    }
    let id = stack.join('/');
    if (!isfModules[id]) id += '.js';
    return load(id);
  }
  return load;
})();
`;
  return out;
}

async function renderCase(page, c) {
  const fragment = fs.readFileSync(c.fragment, 'utf8');
  const vertex = c.vertex ? fs.readFileSync(c.vertex, 'utf8') : undefined;
  const images = {};
  for (const [name, file] of Object.entries(c.images || {}))
    images[name] = 'data:image/png;base64,' + fs.readFileSync(file).toString('base64');
  return page.evaluate(async (c, fragment, vertex, images) => {
    const loaded = {};
    for (const [name, url] of Object.entries(images)) {
      const img = new Image();
      img.src = url;
      await img.decode();
      loaded[name] = img;
    }
    // The renderer reads its clock from Date.now: a fake one gives it the case's times.
    let now = 0;
    Date.now = () => now;
    const canvas = document.createElement('canvas');
    canvas.width = c.width;
    canvas.height = c.height;
    const gl = canvas.getContext('webgl', { preserveDrawingBuffer: true, antialias: false, premultipliedAlpha: false });
    if (!gl) return { error: 'no WebGL context' };
    const Renderer = isfRequire('lib/ISFRenderer.js');
    const renderer = new Renderer(gl);
    renderer.loadSource(fragment, vertex);
    if (!renderer.valid) return { error: String(renderer.error && (renderer.error.message || renderer.error)) };
    const errors = [];
    const consoleError = console.error;
    console.error = (...a) => errors.push(a.join(' '));
    try {
      for (let frame = 0; frame < c.times.length; ++frame) {
        for (const v of c.values || [])
          if (v.frame === frame) renderer.setValue(v.name, v.value);
        for (const [name, img] of Object.entries(loaded)) renderer.setValue(name, img);
        now = Math.round(c.times[frame] * 1000);
        renderer.setValue('TIME', c.times[frame]);
        renderer.draw(canvas);
        const glError = gl.getError();
        if (glError) errors.push(`frame ${frame}: GL error ${glError}`);
      }
    } catch (e) {
      return { error: String(e.message || e) };
    } finally {
      console.error = consoleError;
    }
    const pixels = new Uint8Array(c.width * c.height * 4);
    gl.readPixels(0, 0, c.width, c.height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
    return { pixels: Array.from(pixels), notes: errors };
  }, c, fragment, vertex, images);
}

(async () => {
  const [manifestFile, outDir] = process.argv.slice(2);
  const manifest = JSON.parse(fs.readFileSync(manifestFile, 'utf8'));
  const browser = await launchChromium({ webgl: true });
  try {
    const page = await browser.newPage();
    await page.setContent('<!doctype html><html><body></body></html>');
    await page.addScriptTag({ content: pageBundle() });
    for (const c of manifest.cases) {
      const result = await renderCase(page, c);
      if (result.error) {
        console.log(`failed ${c.name}: ${result.error.replace(/\s+/g, ' ').trim()}`);
        continue;
      }
      fs.writeFileSync(path.join(outDir, c.name + '.rgba'), Buffer.from(result.pixels));
      for (const note of result.notes) console.log(`note ${c.name}: ${note.replace(/\s+/g, ' ').trim()}`);
      console.log(`rendered ${c.name}`);
    }
    console.log('done');
  } finally {
    await browser.close();
  }
})().catch((e) => { console.log('error ' + e.message); process.exit(1); });
