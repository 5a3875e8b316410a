// What the tests and benchmarks of the page of ecosim --serve share:
// programs started and stopped, waiting, and headless Chromium driven
// through its DevTools protocol.
import {spawn} from 'node:child_process';
import path from 'node:path';

export const chromium = '/usr/bin/chromium';
const children = [];

export function check(condition, what) {
  if (condition) return;
  throw new Error('check failed: ' + what);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until `probe` gives a truthy value, and returns it.
// `last` says what was seen instead.
export async function until(probe, what, timeout = 30000, last = () => '') {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what + ' ' + last());
    await sleep(50);
  }
}

export function start(program, args, stdio = ['ignore', 'pipe', 'pipe'], options = {}) {
  const child = spawn(program, args, {stdio, ...options});
  const output = {out: '', err: '', status: null, child};
  child.stdout.on('data', (data) => { output.out += data; });
  child.stderr.on('data', (data) => { output.err += data; });
  child.on('exit', (status, signal) => { output.status = status ?? signal; });
  children.push(child);
  return output;
}

// A client of the DevTools protocol over the pipe Chromium opens for it
// (--remote-debugging-pipe): JSON messages, each ended by a NUL byte, read
// from the browser's descriptor 4 and written to its descriptor 3.
export class DevTools {
  constructor(child) {
    this.child = child;
    this.input = child.stdio[3];
    this.next = 1;
    this.waiting = new Map();
    let pending = '';
    child.stdio[4].on('data', (data) => {
      pending += data.toString('utf8');
      for (let end; (end = pending.indexOf('\0')) >= 0; pending = pending.slice(end + 1)) {
        const message = JSON.parse(pending.slice(0, end));
        const waiter = this.waiting.get(message.id);
        if (!waiter) continue;
        this.waiting.delete(message.id);
        if (message.error) waiter.reject(new Error(JSON.stringify(message.error)));
        else waiter.resolve(message.result);
      }
    });
  }

  // Closes the browser, which then removes what it wrote into its profile.
  async close() {
    const ended = new Promise((resolve) => this.child.on('exit', resolve));
    this.send('Browser.close').catch(() => {});
    await Promise.race([ended, sleep(5000)]);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.next++;
    this.input.write(JSON.stringify({id, method, params, sessionId}) + '\0');
    return new Promise((resolve, reject) => this.waiting.set(id, {resolve, reject}));
  }
}

// A tab of the browser at `url`, whose scripts the test runs.
export async function openTab(devtools, url) {
  const {targetId} = await devtools.send('Target.createTarget', {url});
  const {sessionId} = await devtools.send('Target.attachToTarget', {targetId, flatten: true});
  return {
    targetId,
    evaluate: async (expression) => {
      const {result, exceptionDetails} = await devtools.send(
          'Runtime.evaluate', {expression, awaitPromise: true, returnByValue: true}, sessionId);
      if (exceptionDetails) throw new Error(expression + ': ' + JSON.stringify(exceptionDetails));
      return result.value;
    },
    send: (method, params) => devtools.send(method, params, sessionId),
  };
}

// Headless Chromium with a profile in `folder`, and a client of its
// DevTools protocol.
export function startBrowser(folder) {
  const browser = start(chromium, [
    '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--hide-scrollbars', '--force-device-scale-factor=1',
    '--remote-debugging-pipe', '--user-data-dir=' + path.join(folder, 'profile'), '--window-size=1400,1000',
    'about:blank'], ['ignore', 'pipe', 'pipe', 'pipe', 'pipe']);
  return new DevTools(browser.child);
}

// Ends every program started that is still running.
export async function stopAll() {
  for (const child of children) {
    if (child.exitCode !== null || child.signalCode !== null) continue;
    const ended = new Promise((resolve) => child.on('exit', resolve));
    child.kill('SIGKILL');
    await ended;
  }
}
