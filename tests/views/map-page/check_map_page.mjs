// The program's map page in headless Chromium, fed by the map service over a simulated INS:
// quorsel-devsim streams KR81 over TCP into satmap_page_host (the decoders, the data bus and
// SatmapService as the program wires them), which writes the page and prints its address.
// Tiles come from a stand-in on 127.0.0.1 named in the host's settings; any other address the
// page asks for fails the check, so the map library must come with the page.
// With QUORSEL_SCREENSHOT_DIR set, a picture of the page is kept there.
import puppeteer from "puppeteer-core";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import zlib from "node:zlib";

const bin = process.env.QUORSEL_BIN_DIR;
const chromium = process.env.QUORSEL_CHROMIUM || "/usr/bin/chromium";
const dir = mkdtempSync(path.join(tmpdir(), "quorsel-map-"));
const shots = process.env.QUORSEL_SCREENSHOT_DIR || dir;
// How long one step (the browser's start, a page load, a state the page reaches) may take. The
// whole check takes seconds on an idle machine; two cores shared with other work make the
// browser many times slower, and its own defaults (30 s) are then too short.
const patience = 120000;
let checks = 0;
const check = (cond, what) => {
  assert.ok(cond, what);
  ++checks;
};

// One peer program whose stdout carries JSON events, one per line.
class Peer {
  constructor(file, args, env) {
    this.events = [];
    this.waiters = [];
    this.proc = spawn(file, args, { env: { ...process.env, ...env },
                                    stdio: ["pipe", "pipe", "inherit"] });
    let buffered = "";
    this.proc.stdout.on("data", (chunk) => {
      buffered += chunk;
      let nl;
      while ((nl = buffered.indexOf("\n")) >= 0) {
        const line = buffered.slice(0, nl).trim();
        buffered = buffered.slice(nl + 1);
        if (!line.startsWith("{")) continue;
        this.events.push(JSON.parse(line));
        this.waiters = this.waiters.filter((w) => !w());
      }
    });
  }

  event(name, timeoutMs = patience) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no "${name}" event in ${timeoutMs} ms`)),
                               timeoutMs);
      const look = () => {
        const i = this.events.findIndex((e) => e.event === name);
        if (i < 0) return false;
        clearTimeout(timer);
        resolve(this.events.splice(i, 1)[0]);
        return true;
      };
      if (!look()) this.waiters.push(look);
    });
  }

  send(line) {
    this.proc.stdin.write(line + "\n");
  }

  stop() {
    this.proc.kill("SIGTERM");
  }
}

// A 256 px tile: a land colour with a grid, so the picture reads as a map; with four
// components per colour (RGBA) a label overlay.
function tilePng(fill, line) {
  const size = 256;
  const px = fill.length;
  const row = 1 + size * px;
  const raw = Buffer.alloc(size * row);
  for (let y = 0; y < size; ++y) {
    raw[y * row] = 0;
    for (let x = 0; x < size; ++x)
      raw.set(x % 64 === 0 || y % 64 === 0 ? line : fill, y * row + 1 + x * px);
  }
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, "latin1");
    data.copy(out, 8);
    out.writeUInt32BE(zlib.crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, px === 4 ? 6 : 2, 0, 0, 0], 8);  // 8 bits, RGB or RGBA
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header),
                        chunk("IDAT", zlib.deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}

async function startTileServer() {
  const tiles = { sat: tilePng([74, 92, 70], [86, 104, 80]),
                  street: tilePng([242, 239, 233], [226, 222, 214]),
                  labels: tilePng([0, 0, 0, 0], [255, 255, 255, 90]) };
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const layer = req.url.split("/")[1];
    res.writeHead(200, { "Content-Type": "image/png", "Access-Control-Allow-Origin": "*" });
    res.end(tiles[layer]);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, requests, port: server.address().port };
}

const text = (page, id) => page.$eval(`#${id}`, (e) => e.textContent);
const trackPoints = async (page) => parseInt(await text(page, "v-track"), 10);
const trackAbove = (page, n, timeout) =>
  page.waitForFunction((m) => parseInt(document.getElementById("v-track").textContent, 10) > m,
                       { timeout }, n);
const waitText = (page, id, value, timeout) =>
  page.waitForFunction((i, v) => document.getElementById(i).textContent === v, { timeout }, id,
                       value);

// The browser and its first page. The browser is started in this check's own session, not in
// one of its own as puppeteer's launcher starts it: on a busy machine the scheduler may keep a
// new session waiting seconds for each process it starts (a new session of two short commands
// took up to 54 s beside the test suite on two cores with two busy loops, the same commands in
// this session half a second at most), and the browser starts dozens: its start took minutes.
async function startBrowser() {
  const args = puppeteer.defaultArgs({
    headless: true, userDataDir: mkdtempSync(path.join(dir, "browser-")),
    args: ["--no-sandbox", "--lang=en-US", "--disable-gpu", "--remote-debugging-port=0"] });
  const proc = spawn(chromium, args, { stdio: ["ignore", "ignore", "pipe"] });
  let said = "";
  let endpoint;
  try {
    endpoint = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no address from the browser in ${
        patience} ms:\n${said}`)), patience);
      proc.stderr.on("data", (chunk) => {
        said += chunk;
        const found = /DevTools listening on (ws:\/\/\S+)/.exec(said);
        if (found) { clearTimeout(timer); resolve(found[1]); }
      });
      proc.on("exit", (code, signal) => {
        clearTimeout(timer);
        reject(new Error(`the browser ended (${code ?? signal}):\n${said}`));
      });
    });
    const browser = await puppeteer.connect({ browserWSEndpoint: endpoint,
                                              protocolTimeout: patience });
    return { browser, proc, page: await browser.newPage() };
  } catch (e) {
    proc.kill("SIGKILL");
    throw e;
  }
}

// Closes the browser and waits until its process has ended, which it does once its own
// processes have ended and stopped writing to its profile; one that does not close or end
// within the deadline is ended.
async function closeBrowser(b, proc) {
  const ended = proc.exitCode !== null || proc.signalCode !== null ? Promise.resolve()
    : new Promise((resolve) => proc.once("exit", resolve));
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(resolve, patience); });
  await Promise.race([b.close().catch(() => {}).then(() => ended), late]);
  clearTimeout(timer);
  if (proc.exitCode === null && proc.signalCode === null) {
    proc.kill("SIGKILL");
    await ended;
  }
}

let devsim, host, browser, browserProc, tileServer;
try {
  tileServer = await startTileServer();
  const tileBase = `http://127.0.0.1:${tileServer.port}`;
  const settings = path.join(dir, "settings.ini");
  writeFileSync(settings, [
    "[satmap]",
    `satellite_tiles=${tileBase}/sat/{s}/{z}/{x}/{y}.png`,
    `street_tiles=${tileBase}/street/{s}/{z}/{x}/{y}.png`,
    `label_tiles=${tileBase}/labels/{s}/{z}/{x}/{y}.png`,
    "tile_attribution=Stand-in <b>tiles</b>",
    ""].join("\n"));

  devsim = new Peer(path.join(bin, "quorsel-devsim"),
                    ["--tcp", "127.0.0.1:0", "--stream", "KR81", "--rate", "20"], {});
  const ready = await devsim.event("ready");
  host = new Peer(path.join(bin, "satmap_page_host"), ["127.0.0.1", String(ready.port), settings],
                  { TMPDIR: dir });
  const pageUrl = new URL((await host.event("map")).url);
  const wsPort = Number(pageUrl.searchParams.get("ws_port"));
  const token = pageUrl.searchParams.get("token");
  check(pageUrl.pathname === path.join(dir, "tavrel_satmap.html"), "page written to TMPDIR");
  check(wsPort >= 9090 && wsPort <= 9190 && /^[0-9a-f]{32}$/.test(token), "port and token");

  let page;
  ({ browser, proc: browserProc, page } = await startBrowser());
  page.setDefaultTimeout(patience);
  await page.setViewport({ width: 1280, height: 760 });
  const outside = [];
  const pageErrors = [];
  page.on("pageerror", (e) => pageErrors.push(String(e)));
  await page.setRequestInterception(true);
  page.on("request", (req) => {
    const url = new URL(req.url());
    if (url.protocol === "file:" || url.protocol === "data:" || url.hostname === "127.0.0.1") {
      req.continue();
    } else {
      outside.push(req.url());
      req.abort();
    }
  });
  const cdp = await page.createCDPSession();
  await cdp.send("Network.enable");
  const sockets = [];
  cdp.on("Network.webSocketCreated", (e) => sockets.push(e.url));

  // Connects, shows "Connected" and draws the simulator's INS positions.
  await page.goto(pageUrl.href, { waitUntil: "load" });
  check(await page.title() === "Tavrel GNSS Map", "title");
  await waitText(page, "v-conn-text", "Connected", patience);
  check(sockets[0] === `ws://127.0.0.1:${wsPort}/?token=${token}`, `socket address ${sockets[0]}`);
  await trackAbove(page, 4, patience);
  check(await text(page, "v-ins-status") === "INS+GNSS", "INS status");
  check(/^31\.23\d{6}$/.test(await text(page, "v-lat")), "latitude with eight decimals");
  check(/^\d+\.\d° ?$/.test((await text(page, "v-heading")).trim()), "heading");
  const drawn = await page.$$eval(".leaflet-overlay-pane path", (paths) =>
    paths.map((p) => ({ stroke: p.getAttribute("stroke"), d: p.getAttribute("d") || "" })));
  const ins = drawn.find((p) => p.stroke === "#1890ff");
  // Leaflet merges points closer than a pixel: a slow track is a short path at first.
  check(ins && /^M[\d.-]+ [\d.-]+L/.test(ins.d), `INS track drawn: ${JSON.stringify(drawn)}`);
  const arrow = await page.$eval(".heading-arrow svg", (svg) => svg.style.transform);
  check(/^rotate\([\d.]+deg\)$/.test(arrow), `heading arrow turned: ${arrow}`);
  const attribution = await page.$eval(".leaflet-control-attribution", (e) => e.textContent);
  check(attribution.includes("Stand-in <b>tiles</b>"), "attribution shown as text");
  // The switcher's names, base layers first, then the overlay; the same in every language.
  const layerNames = await page.$$eval(".leaflet-control-layers label span span",
                                       (s) => s.map((e) => e.textContent.trim()));
  check(JSON.stringify(layerNames) === '["卫星地图","普通地图","路网标注"]',
        `layer names: ${layerNames}`);

  // Tiles come from the configured service with subdomains 1 to 4; nothing else from outside.
  await page.waitForFunction(() => document.querySelectorAll("img.leaflet-tile-loaded").length > 4,
                             { timeout: patience });
  const tileRequests = tileServer.requests.filter((r) => /^\/(sat|labels)\/[1-4]\/15\//.test(r));
  check(tileRequests.length >= 4, "satellite and label tiles at zoom 15");
  check(!tileServer.requests.some((r) => r.startsWith("/street/")),
        "street map not shown at first");
  check(outside.length === 0, `nothing fetched from outside: ${outside.join(" ")}`);

  // The published WGS-84 to GCJ-02 offset, and no offset outside China.
  const converted = await page.evaluate(() => [wgs84_to_gcj02(116.404, 39.915),
                                               wgs84_to_gcj02(11.6, 48.1),
                                               wgs84_to_gcj02(72.0, 30.0),
                                               wgs84_to_gcj02(121.4737, 31.2304)]);
  check(Math.abs(converted[0][0] - 116.41024449916938) < 1e-9 &&
        Math.abs(converted[0][1] - 39.91640428150164) < 1e-9, `Beijing: ${converted[0]}`);
  assert.deepEqual(converted[1], [11.6, 48.1]);
  assert.deepEqual(converted[2], [72.0, 30.0]);
  check(Math.abs(converted[3][0] - 121.4737 - 0.0045) < 0.001 &&
        Math.abs(converted[3][1] - 31.2304 + 0.0020) < 0.001, `Shanghai: ${converted[3]}`);

  // Without the token, or with another one, the feed closes the connection at once.
  const refused = await page.evaluate((port, wait) => Promise.all(["", "?token=0000"].map((q) =>
    new Promise((resolve) => {
      const ws = new WebSocket(`ws://127.0.0.1:${port}/${q}`);
      let messages = 0;
      ws.onmessage = () => ++messages;
      ws.onclose = (e) => resolve({ code: e.code, messages });
      setTimeout(() => resolve({ code: -1, messages }), wait);
    }))), wsPort, patience);
  for (const r of refused)
    check(r.code !== -1 && r.messages === 0, `refused: ${JSON.stringify(r)}`);

  // Controls.
  await page.click("#btn-autopan");
  check(await text(page, "btn-autopan") === "Auto-pan: OFF", "auto-pan off");
  check(await page.$eval("#btn-autopan", (b) => getComputedStyle(b).backgroundColor) ===
        "rgb(89, 89, 89)", "grey when off");
  await page.click("#btn-autopan");
  check(await text(page, "btn-autopan") === "Auto-pan: ON", "auto-pan on again");
  await page.screenshot({ path: path.join(shots, "map-page.png") });

  // The service goes away and comes back: the page says so and goes on drawing.
  const feedAddress = `ws://127.0.0.1:${wsPort}/?token=${token}`;
  sockets.length = 0;
  host.send("stop");
  await host.event("stopped");
  await waitText(page, "v-conn-text", "Disconnected", patience);
  const before = await trackPoints(page);
  host.send("start");
  check((await host.event("listening")).port === wsPort, "same port again");
  await waitText(page, "v-conn-text", "Connected", patience);
  await trackAbove(page, before, patience);
  check(sockets.length >= 1 && sockets.every((s) => s === feedAddress),
        `reconnected with the token: ${sockets}`);

  // Click and read in one task of the page: a position arriving between two round trips of a
  // loaded machine would otherwise count as a track that was not cleared. The count the first
  // position after the clear brings is kept by the page itself as it comes: a busy machine may
  // draw more points before another look than there were before the clear.
  const beforeClear = await trackPoints(page);
  const cleared = await page.$eval("#btn-clear", (button) => {
    const track = document.getElementById("v-track");
    window.firstCountAfterClear = 0;
    new MutationObserver((changes, observer) => {
      const count = parseInt(track.textContent, 10);
      if (count <= 0) return;
      window.firstCountAfterClear = count;
      observer.disconnect();
    }).observe(track, { childList: true, characterData: true, subtree: true });
    button.click();
    return { track: track.textContent,
             arrow: document.querySelector(".heading-arrow") !== null };
  });
  check(cleared.track === "0", "cleared");
  check(!cleared.arrow, "heading arrow removed");
  // Drawing starts again from the first point.
  const restarted = await (await page.waitForFunction(() => window.firstCountAfterClear))
    .jsonValue();
  check(restarted < beforeClear, `track after clearing: ${restarted} (before: ${beforeClear})`);

  // Opened as a bare file (as xdg-open does, dropping the query), the page uses the port,
  // token and tiles the program wrote into it.
  sockets.length = 0;
  await page.goto(`file://${pageUrl.pathname}`, { waitUntil: "load" });
  await waitText(page, "v-conn-text", "Connected", patience);
  check(sockets[0] === feedAddress, `bare page: ${sockets[0]}`);
  check(await page.$eval(".leaflet-control-attribution", (e) => e.textContent)
          .then((t) => t.includes("Stand-in <b>tiles</b>")), "bare page: tile settings");

  // The feed's port from the address; 9090 when it is not a port, the written one without it.
  for (const [value, expected] of [[null, wsPort], ["70000", 9090], ["0", 9090], ["abc", 9090],
                                   ["9101", 9101]]) {
    const other = new URL(pageUrl.href);
    if (value === null) other.searchParams.delete("ws_port");
    else other.searchParams.set("ws_port", value);
    sockets.length = 0;
    await page.goto(other.href, { waitUntil: "load" });
    const deadline = Date.now() + patience;
    while (sockets.length === 0 && Date.now() < deadline)
      await new Promise((r) => setTimeout(r, 50));
    check(sockets[0] === `ws://127.0.0.1:${expected}/?token=${token}`,
          `ws_port ${value}: ${sockets[0]}`);
  }
  // Nothing listens on that last port: the panel as it is before the first update.
  await new Promise((r) => setTimeout(r, 300));
  check(await text(page, "v-conn-text") === "Disconnected", "disconnected without a feed");
  check(await text(page, "v-track") === "0 / 0" && await text(page, "v-heading") === "--",
        "empty panel at first");
  check(pageErrors.length === 0, `no script errors: ${pageErrors.join(" ")}`);
  console.log(`map page: ${checks} checks passed`);
} finally {
  if (browser) await closeBrowser(browser, browserProc);
  if (host) host.stop();
  if (devsim) devsim.stop();
  if (tileServer) tileServer.server.close();
  // A browser process that outlived the browser may still be writing its last files there.
  rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}
