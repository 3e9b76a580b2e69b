#!/usr/bin/env node
// Opens pages of the documentation site (build/site) in headless Chromium,
// served over HTTP from 127.0.0.1, and checks that each loads without a
// console error, an uncaught exception or a failed request, and that every
// image on it has loaded (naturalWidth > 0), and runs a probe of what the
// page must do (search, formulas, table of contents). Writes screenshots
// of each page into build/site-check/: NAME.png its first screen,
// NAME-full.png the whole page. Drives the system's Chromium over its
// DevTools pipe (--remote-debugging-pipe): no package beyond node's own.
// Ends with "N passed, N failed".
//
// Usage: node tools/check-site.js [site dir] [screenshot dir]
"use strict";
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const { spawn } = require("child_process");

const site = path.resolve(process.argv[2] || "build/site");
const shots = path.resolve(process.argv[3] || "build/site-check");
const browser = process.env.CHROMIUM || "/usr/bin/chromium";
// Each page's probe, run in it once it has loaded: a promise of "" when
// the page works, else what is wrong.
// The search box finds a function, and its first result's page exists.
const SEARCH = `(async () => {
  const box = document.querySelector("#search-input");
  if (!box) return "no search box";
  box.focus();
  box.value = "quantile";
  box.dispatchEvent(new Event("input"));
  for (let i = 0; i < 50; i++) {
    const hits = document.querySelectorAll(".site-search a.dropdown-item");
    if (hits.length) {
      const r = await fetch(hits[0].href);
      return r.ok ? "" : "search result " + hits[0].href + ": HTTP " + r.status;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return "the search for 'quantile' found nothing";
})()`;
// MathJax has typeset the page's formulas.
const MATH = `(async () => {
  if (!window.MathJax || !MathJax.Hub) return "MathJax not loaded";
  await new Promise((r) => MathJax.Hub.Queue(r));
  return document.querySelectorAll(".mjx-chtml").length ? "" : "no formula typeset";
})()`;
// The table of contents is filled in.
const TOC = `Promise.resolve(document.querySelectorAll("#toc a").length ? "" :
  "empty table of contents")`;
// The pages checked: the home page, the reference index, fit_ddm's page
// and one with formulas, both vignettes and the news.
const pages = [
  { name: "home", file: "index.html", probe: SEARCH },
  { name: "reference-index", file: "reference/index.html" },
  { name: "reference-fit_ddm", file: "reference/fit_ddm.html", probe: TOC },
  { name: "reference-rddm", file: "reference/rddm.html", probe: MATH },
  { name: "article-velkor", file: "articles/velkor.html", probe: TOC },
  { name: "article-hierarchical", file: "articles/hierarchical.html", probe: TOC },
  { name: "article-methods", file: "articles/methods.html", probe: TOC },
  { name: "news", file: "news/index.html" },
];
// Seconds a page may take to load and settle before it fails.
const PAGE_LIMIT = 60;

const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript",
  ".css": "text/css", ".png": "image/png", ".svg": "image/svg+xml",
  ".json": "application/json", ".woff": "font/woff", ".woff2": "font/woff2",
  ".xml": "application/xml", ".ico": "image/x-icon" };

// A static server of the site, on a free port of the loopback address.
function serve() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://localhost");
    let file = path.join(site, decodeURIComponent(url.pathname));
    if (!file.startsWith(site)) { res.writeHead(403); res.end(); return; }
    if (fs.existsSync(file) && fs.statSync(file).isDirectory())
      file = path.join(file, "index.html");
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(404); res.end("not found"); return; }
      res.writeHead(200, { "Content-Type":
        types[path.extname(file)] || "application/octet-stream" });
      res.end(data);
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The DevTools protocol over the pipe: messages are JSON, each ended by a
// NUL byte; Chromium reads fd 3 and writes fd 4.
class Devtools {
  constructor(child) {
    this.out = child.stdio[3];
    this.next = 1;
    this.pending = new Map();
    this.listeners = [];
    let buf = Buffer.alloc(0);
    child.stdio[4].on("data", (chunk) => {
      buf = Buffer.concat([buf, chunk]);
      let end;
      while ((end = buf.indexOf(0)) >= 0) {
        const msg = JSON.parse(buf.subarray(0, end).toString("utf8"));
        buf = buf.subarray(end + 1);
        this.dispatch(msg);
      }
    });
  }
  dispatch(msg) {
    if (msg.id && this.pending.has(msg.id)) {
      const { resolve, reject } = this.pending.get(msg.id);
      this.pending.delete(msg.id);
      if (msg.error) reject(new Error(msg.error.message));
      else resolve(msg.result);
    } else if (msg.method) {
      for (const f of this.listeners) f(msg);
    }
  }
  send(method, params = {}, sessionId) {
    const id = this.next++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    this.out.write(JSON.stringify(msg) + "\0");
    return new Promise((resolve, reject) =>
      this.pending.set(id, { resolve, reject }));
  }
  on(f) { this.listeners.push(f); }
}

function withLimit(promise, seconds, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(what + ": no answer in " +
      seconds + " s")), seconds * 1000);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// Loads one page and returns its problems, images and screenshot.
async function visit(dt, base, file, probe) {
  const { targetId } = await dt.send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await dt.send("Target.attachToTarget",
    { targetId, flatten: true });
  const s = (method, params) => dt.send(method, params, sessionId);
  const problems = [];
  let inflight = 0;
  let loaded = false;
  let lastActivity = Date.now();
  dt.on((m) => {
    if (m.sessionId !== sessionId) return;
    const p = m.params;
    switch (m.method) {
      case "Runtime.exceptionThrown":
        problems.push("exception: " + (p.exceptionDetails.exception ?
          p.exceptionDetails.exception.description : p.exceptionDetails.text));
        break;
      case "Runtime.consoleAPICalled":
        if (p.type === "error" || p.type === "assert")
          problems.push("console." + p.type + ": " +
            p.args.map((a) => a.value !== undefined ? a.value : a.description).join(" "));
        break;
      case "Log.entryAdded":
        if (p.entry.level === "error")
          problems.push("console (" + p.entry.source + "): " + p.entry.text +
            (p.entry.url ? " " + p.entry.url : ""));
        break;
      case "Network.requestWillBeSent":
        inflight++; lastActivity = Date.now();
        if (!p.request.url.startsWith(base) && !/^(data|blob|about):/.test(p.request.url))
          problems.push("request outside the site: " + p.request.url);
        break;
      case "Network.loadingFinished":
        inflight--; lastActivity = Date.now();
        break;
      case "Network.loadingFailed":
        inflight--; lastActivity = Date.now();
        problems.push("request failed: " + p.errorText);
        break;
      case "Network.responseReceived":
        if (p.response.status >= 400)
          problems.push("HTTP " + p.response.status + ": " + p.response.url);
        break;
      case "Page.loadEventFired":
        loaded = true; lastActivity = Date.now();
        break;
    }
  });
  await s("Runtime.enable");
  await s("Log.enable");
  await s("Network.enable");
  await s("Page.enable");
  await s("Emulation.setDeviceMetricsOverride",
    { width: 1280, height: 900, deviceScaleFactor: 1, mobile: false });
  const nav = await s("Page.navigate", { url: base + file });
  if (nav.errorText) problems.push("navigation: " + nav.errorText);
  // Loaded, and no request in flight for half a second (MathJax loads
  // its parts after the load event).
  await withLimit(new Promise((resolve) => {
    const tick = setInterval(() => {
      if (loaded && inflight <= 0 && Date.now() - lastActivity > 500) {
        clearInterval(tick);
        resolve();
      }
    }, 100);
  }), PAGE_LIMIT, file);
  const { result } = await s("Runtime.evaluate", { returnByValue: true,
    awaitPromise: true, expression: `(async () => {
      await Promise.all(Array.from(document.images).map((i) => i.decode().catch(() => null)));
      return { title: document.title,
        h1: (document.querySelector("h1") || {}).textContent || "",
        images: Array.from(document.images).map((i) =>
          ({ src: i.getAttribute("src"), complete: i.complete, width: i.naturalWidth })),
        height: Math.ceil(document.documentElement.scrollHeight) };
    })()` });
  const info = result.value;
  if (probe) {
    const r = await s("Runtime.evaluate", { returnByValue: true,
      awaitPromise: true, expression: probe });
    const v = r.exceptionDetails ? "probe threw: " + r.exceptionDetails.text : r.result.value;
    if (v) problems.push(v);
  }
  // The first screen, and the whole page (up to 8000 pixels down).
  const top = await s("Page.captureScreenshot", { format: "png" });
  const whole = await s("Page.captureScreenshot", { format: "png",
    captureBeyondViewport: true,
    clip: { x: 0, y: 0, width: 1280, height: Math.min(info.height, 8000), scale: 1 } });
  await dt.send("Target.closeTarget", { targetId });
  return { problems, info, png: Buffer.from(top.data, "base64"),
           full: Buffer.from(whole.data, "base64") };
}

async function main() {
  if (!fs.existsSync(path.join(site, "index.html"))) {
    console.log("FAIL no site in " + site + " (make site builds it)");
    console.log("0 passed, 1 failed");
    process.exit(1);
  }
  fs.mkdirSync(shots, { recursive: true });
  const server = await serve();
  const base = "http://127.0.0.1:" + server.address().port + "/";
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "velkor-site-check-"));
  const child = spawn(browser, ["--headless=new", "--remote-debugging-pipe",
    "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
    "--disable-extensions", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--hide-scrollbars",
    "--user-data-dir=" + profile, "about:blank"],
    { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr += d; });
  const dt = new Devtools(child);
  let passed = 0, failed = 0;
  try {
    const version = await withLimit(dt.send("Browser.getVersion"), 60, "Chromium");
    console.log("browser: " + version.product);
    for (const { name, file, probe } of pages) {
      let r;
      try {
        r = await visit(dt, base, file, probe);
      } catch (e) {
        console.log("FAIL " + file + ": " + e.message);
        failed++;
        continue;
      }
      const bad = r.info.images.filter((i) => !i.complete || i.width <= 0);
      const out = path.join(shots, name + ".png");
      fs.writeFileSync(out, r.png);
      fs.writeFileSync(path.join(shots, name + "-full.png"), r.full);
      const problems = r.problems.concat(bad.map((i) => "image not loaded: " + i.src));
      if (!r.info.h1.trim()) problems.push("no heading");
      if (problems.length === 0) {
        console.log("ok   " + file + ": \"" + r.info.title + "\", " +
          r.info.images.length + " images loaded; " + path.relative(process.cwd(), out));
        passed++;
      } else {
        console.log("FAIL " + file + ":");
        for (const p of problems) console.log("       " + p);
        failed++;
      }
    }
  } catch (e) {
    console.log("FAIL " + e.message);
    if (stderr) console.log(stderr.slice(-2000));
    failed++;
  } finally {
    const exited = new Promise((resolve) => child.once("exit", resolve));
    try { await withLimit(dt.send("Browser.close"), 10, "close"); } catch (e) { child.kill(); }
    await withLimit(exited, 10, "Chromium's exit").catch(() => child.kill("SIGKILL"));
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(passed + " passed, " + failed + " failed");
  process.exit(failed === 0 ? 0 : 1);
}

main();
