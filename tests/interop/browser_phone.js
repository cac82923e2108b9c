#!/usr/bin/env node
// A JsSIP web phone in headless Chromium, driven by the interop test over stdin/stdout: one JSON command a
// line in ({"cmd": "call", "target": "1003", "video": false}...), one JSON event a line out ({"event":
// "confirmed"}...). Logs go to stderr.
//
// Environment: CHROMIUM (browser binary), NODE_MODULES (where package.json's packages are installed),
// WSS_URL, SIP_USER, SIP_PASSWORD, SIP_DOMAIN. The test CA must already be trusted in $HOME/.pki/nssdb.
// The page is served from 127.0.0.1 (a secure context, so getUserMedia works); fake devices stand in for
// the microphone and camera. Only loopback candidates leave the page, so media stays on 127.0.0.1.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const readline = require('readline');

const modules = process.env.NODE_MODULES;
const puppeteer = require(path.join(modules, 'puppeteer-core'));

const log = (...a) => process.stderr.write(`[browser_phone] ${a.join(' ')}\n`);
const emit = (obj) => process.stdout.write(JSON.stringify(obj) + '\n');

// ---- a small CommonJS bundle of JsSIP for the page (the npm package ships no browser build) ----------
function bundle(entryFile) {
  const ids = new Map();
  const defs = [];
  const tryFile = (p) => {
    for (const c of [p, p + '.js', p + '.json', path.join(p, 'index.js')])
      if (fs.existsSync(c) && fs.statSync(c).isFile()) return c;
    return null;
  };
  const packageEntry = (dir, sub) => {
    const pj = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
    const browser = pj.browser;
    let entry = sub ? sub : (typeof browser === 'string' ? browser : (pj.main || 'index.js'));
    let file = tryFile(path.join(dir, entry));
    if (file && browser && typeof browser === 'object') {
      for (const [from, to] of Object.entries(browser))
        if (typeof to === 'string' && tryFile(path.join(dir, from)) === file) file = tryFile(path.join(dir, to));
    }
    return file;
  };
  const resolve = (spec, fromDir) => {
    if (spec.startsWith('.')) return tryFile(path.resolve(fromDir, spec));
    const parts = spec.split('/');
    const name = spec.startsWith('@') ? parts.slice(0, 2).join('/') : parts[0];
    const sub = parts.slice(spec.startsWith('@') ? 2 : 1).join('/');
    for (let d = fromDir; ; d = path.dirname(d)) {
      const candidate = path.join(d, 'node_modules', name);
      if (fs.existsSync(path.join(candidate, 'package.json'))) return packageEntry(candidate, sub);
      if (path.dirname(d) === d) return null;
    }
  };
  const add = (file) => {
    if (ids.has(file)) return ids.get(file);
    const id = ids.size;
    ids.set(file, id);
    const src = fs.readFileSync(file, 'utf8');
    const map = {};
    defs[id] = null;
    if (file.endsWith('.json')) {
      defs[id] = `function(module){module.exports=${src};}`;
      return id;
    }
    const re = /require\(\s*['"]([^'"]+)['"]\s*\)/g;
    let m;
    while ((m = re.exec(src))) {
      const target = resolve(m[1], path.dirname(file));
      if (target) map[m[1]] = add(target);
    }
    defs[id] = `function(module,exports,require){var __map=${JSON.stringify(map)};` +
      `require=(function(r){return function(s){if(!(s in __map))throw new Error('not bundled: '+s);return r(__map[s]);};})(require);\n${src}\n}`;
    return id;
  };
  const entry = add(entryFile);
  return `(function(){var defs=[${defs.join(',\n')}];var cache={};` +
    `function req(i){if(cache[i])return cache[i].exports;var m={exports:{}};cache[i]=m;defs[i](m,m.exports,req);return m.exports;}` +
    `window.process=window.process||{env:{}};window.JsSIP=req(${entry});})();`;
}

// ---- the page's side: one JsSIP UA, its sessions, commands by name --------------------------------
const pageScript = `
window.phone = (function () {
  let ua = null;
  let session = null;
  const loopbackOnly = (sdp) => sdp.split('\\r\\n').filter((l) => !l.startsWith('a=candidate') || / 127\\.0\\.0\\.1 /.test(l)).join('\\r\\n');
  const watch = (s, direction) => {
    session = s;
    s.on('peerconnection', () => {});
    s.on('sdp', (e) => {
      if (e.originator === 'local') e.sdp = loopbackOnly(e.sdp);
      else window.emitEvent({ event: 'remoteSdp', type: e.type, sdp: e.sdp });
    });
    s.on('progress', () => window.emitEvent({ event: 'progress' }));
    s.on('accepted', () => window.emitEvent({ event: 'accepted' }));
    s.on('confirmed', () => window.emitEvent({ event: 'confirmed' }));
    s.on('ended', (e) => window.emitEvent({ event: 'ended', originator: e.originator, cause: e.cause }));
    s.on('failed', (e) => window.emitEvent({ event: 'failed', originator: e.originator, cause: e.cause }));
    s.on('hold', (e) => window.emitEvent({ event: 'hold', originator: e.originator }));
    s.on('unhold', (e) => window.emitEvent({ event: 'unhold', originator: e.originator }));
    s.on('update', (e) => window.emitEvent({ event: 'update', originator: e.originator, expires: e.request ? e.request.getHeader('Session-Expires') : '' }));
    s.on('reinvite', (e) => window.emitEvent({ event: 'reinvite', originator: e.originator }));
    s.on('newDTMF', (e) => window.emitEvent({ event: 'dtmf', originator: e.originator, tone: e.dtmf.tone }));
    window.emitEvent({ event: 'session', direction });
  };
  const retry = async (attempt) => {
    for (let i = 0; i < 100; i++) {
      if (attempt()) return true;
      await new Promise((r) => setTimeout(r, 100));
    }
    window.emitEvent({ event: 'error', what: 'JsSIP refused the hold or resume for 10 s' });
    return false;
  };
  const media = (video) => ({ mediaConstraints: { audio: true, video: !!video }, pcConfig: { iceServers: [] } });
  return {
    start(cfg) {
      if (cfg.debug) JsSIP.debug.enable('JsSIP:*');
      const socket = new JsSIP.WebSocketInterface(cfg.wss);
      ua = new JsSIP.UA({ sockets: [socket], uri: 'sip:' + cfg.user + '@' + cfg.domain, password: cfg.password,
                          register: true, session_timers: true, user_agent: 'JsSIP interop peer' });
      ua.on('registered', () => window.emitEvent({ event: 'registered' }));
      ua.on('registrationFailed', (e) => window.emitEvent({ event: 'registrationFailed', cause: e.cause }));
      ua.on('newRTCSession', (e) => {
        watch(e.session, e.originator === 'remote' ? 'incoming' : 'outgoing');
        if (e.originator === 'remote') window.emitEvent({ event: 'incoming', video: /m=video/.test(e.request.body || '') });
      });
      ua.start();
    },
    call(target, video) { ua.call('sip:' + target + '@' + ua.configuration.uri.host, Object.assign(media(video), { sessionTimersExpires: 90 })); },
    answer(video) { session.answer(media(video)); },
    hangup() { session.terminate(); },
    // JsSIP refuses a new hold or resume (false) until its previous re-INVITE is through: try again a while.
    async hold() { return retry(() => session.hold()); },
    async unhold() { return retry(() => session.unhold()); },
    dtmf(tone) { session.sendDTMF(tone, { transportType: 'RFC2833', duration: 120, interToneGap: 80 }); },
    async stats() {
      const out = { audioIn: null, videoIn: [], videoOut: [], audioOut: [] };
      if (!session || !session.connection) return out;
      const report = await session.connection.getStats();
      report.forEach((r) => {
        if (r.type === 'inbound-rtp' && r.kind === 'audio') out.audioIn = { packetsReceived: r.packetsReceived, packetsLost: r.packetsLost, ssrc: r.ssrc };
        if (r.type === 'inbound-rtp' && r.kind === 'video') out.videoIn.push({ ssrc: r.ssrc, packetsReceived: r.packetsReceived });
        if (r.type === 'outbound-rtp') (r.kind === 'video' ? out.videoOut : out.audioOut).push({ ssrc: r.ssrc, packetsSent: r.packetsSent });
      });
      return out;
    },
  };
})();
`;

async function main() {
  const jssip = bundle(path.join(modules, 'jssip', 'lib', 'JsSIP.js'));
  const server = http.createServer((req, res) => {
    if (req.url === '/jssip.js') {
      res.writeHead(200, { 'Content-Type': 'application/javascript' });
      res.end(jssip);
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>web phone</title><script src="/jssip.js"></script>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const profile = fs.mkdtempSync(path.join(process.env.HOME, 'chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM,
    headless: true,
    userDataDir: profile,
    dumpio: !!process.env.CHROMIUM_LOG,
    args: ['--no-sandbox', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
           '--allow-loopback-in-peer-connection', '--disable-features=WebRtcHideLocalIpsWithMdns',
           '--no-first-run', '--disable-gpu', ...(process.env.CHROMIUM_LOG ? ['--enable-logging=stderr', '--v=0'] : []), '--autoplay-policy=no-user-gesture-required'],
  });
  const page = await browser.newPage();
  page.on('console', (m) => log('console:', m.text()));
  page.on('pageerror', (e) => log('page error:', e.message));
  await page.exposeFunction('emitEvent', (e) => emit(e));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.evaluate(pageScript);
  await page.evaluate((cfg) => window.phone.start(cfg), {
    debug: !!process.env.CHROMIUM_LOG, wss: process.env.WSS_URL, user: process.env.SIP_USER, password: process.env.SIP_PASSWORD, domain: process.env.SIP_DOMAIN,
  });
  emit({ event: 'ready' });

  const quit = async () => {
    try { await browser.close(); } catch (e) { /* already gone */ }
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
    process.exit(0);
  };
  const rl = readline.createInterface({ input: process.stdin });
  rl.on('line', async (line) => {
    let c;
    try { c = JSON.parse(line); } catch (e) { emit({ event: 'error', what: 'bad command: ' + line }); return; }
    try {
      switch (c.cmd) {
        case 'call': await page.evaluate((t, v) => window.phone.call(t, v), c.target, !!c.video); break;
        case 'answer': await page.evaluate((v) => window.phone.answer(v), !!c.video); break;
        case 'hangup': await page.evaluate(() => window.phone.hangup()); break;
        case 'hold': await page.evaluate(() => window.phone.hold()); break;
        case 'unhold': await page.evaluate(() => window.phone.unhold()); break;
        case 'dtmf': await page.evaluate((t) => window.phone.dtmf(t), c.tone); break;
        case 'stats': emit(Object.assign({ event: 'stats' }, await page.evaluate(() => window.phone.stats()))); break;
        case 'quit': await quit(); break;
        default: emit({ event: 'error', what: 'unknown command ' + c.cmd });
      }
    } catch (e) {
      emit({ event: 'error', what: String(e && e.message ? e.message : e) });
    }
  });
  rl.on('close', quit);
}

main().catch((e) => {
  log('fatal:', e && e.stack ? e.stack : e);
  emit({ event: 'fatal', what: String(e && e.message ? e.message : e) });
  process.exit(1);
});
