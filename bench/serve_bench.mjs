// What watching a run with ecosim --serve costs and how fast the page keeps
// up, on a world of 10,000 families (2,000 of each species, their numbers
// held steady so that the world stays that size), side by side in one go:
//   - the run's wall time without --serve, with --serve and no page, and
//     with a page in headless Chromium watching it (targets: nothing, and at
//     most 10% more);
//   - the states the page received and the frames it drew a second while the
//     run went as fast as it goes (targets: at least 30 of each);
//   - the time the page takes to draw one state of that world (target: under
//     33 ms, so at least 30 frames a second).
// Three rounds of the three runs, interleaved so that each kind meets the
// same load on a shared machine; the fastest of each counts. The load
// average is printed beside the times: the targets are for a quiet machine.
//
// usage: node bench/serve_bench.mjs ECOSIM
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {openTab, sleep, start, startBrowser, stopAll, until} from '../tests/serve/browser.mjs';

const ecosim = process.argv[2];
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ecosim-serve-bench-'));
const world = ['--set', 'species.initial_family_number=2000', '--set', 'feeding.food_gain=0',
               '--set', 'feeding.lake_bonus=0'];
for (const species of ['rabbit', 'sheep', 'deer', 'wolf', 'human']) {
  world.push('--set', `species.${species}.initial_population=100000`, '--set', `species.${species}.GrowthRate=0`,
             '--set', `species.${species}.ContactGrowthRate=0`);
}
const run = ['--seed', '1', '--jobs', '1', '--no-progress', ...world, '600', '0.1', '500', '100000'];
const completed = 'Ecosystem simulation completed!';
const seconds = (since) => Number(process.hrtime.bigint() - since) / 1e9;

async function plainRun() {
  const started = process.hrtime.bigint();
  const program = start(ecosim, run, ['ignore', 'pipe', 'pipe'], {cwd: work});
  await until(() => program.status !== null, 'the plain run', 600000);
  return seconds(started);
}

// A served run, started once the page (if any) shows it, timed to its end.
async function servedRun(devtools) {
  const program = start(ecosim, ['--serve', '0', ...run], ['ignore', 'pipe', 'pipe'], {cwd: work});
  const url = await until(() => (program.err.match(/http:\/\/127\.0\.0\.1:\d+\//) || [])[0], 'the address');
  const token = (await (await fetch(url)).text()).match(/content="([0-9a-f]{32})"/)[1];
  let page = null;
  if (devtools) {
    page = await openTab(devtools, url);
    await until(() => page.evaluate('window.ecosimView?.state?.looks.length'), 'the first state drawn', 60000);
  }
  const control = (body) => fetch(url + 'control', {method: 'POST', body, headers: {'X-Ecosim-Token': token}});
  await control('speed 0');
  const before = page ? await page.evaluate('[ecosimView.statesReceived, ecosimView.framesDrawn]') : [0, 0];
  const started = process.hrtime.bigint();
  await control('resume');
  await until(() => program.out.includes(completed), 'the served run', 600000);
  const elapsed = seconds(started);
  const result = {elapsed};
  if (page) {
    const after = await page.evaluate('[ecosimView.statesReceived, ecosimView.framesDrawn]');
    result.statesPerSecond = (after[0] - before[0]) / elapsed;
    result.framesPerSecond = (after[1] - before[1]) / elapsed;
    result.families = await page.evaluate('ecosimView.state.looks.length');
    result.drawMilliseconds = await page.evaluate(`(() => {
      const started = performance.now();
      for (let i = 0; i < 20; ++i) drawWorld();
      return (performance.now() - started) / 20;
    })()`);
    await devtools.send('Target.closeTarget', {targetId: page.targetId});
  }
  program.child.kill('SIGINT');
  await until(() => program.status !== null, 'the served program to end');
  return result;
}

try {
  const devtools = startBrowser(work);
  await sleep(1000);
  let plain = Infinity, unwatched = null, watched = null;
  for (let round = 0; round < 3; ++round) {
    plain = Math.min(plain, await plainRun());
    const alone = await servedRun(null);
    if (!unwatched || alone.elapsed < unwatched.elapsed) unwatched = alone;
    const seen = await servedRun(devtools);
    if (!watched || seen.elapsed < watched.elapsed) watched = seen;
  }
  await devtools.close();
  const ratio = (time) => (time / plain).toFixed(3) + 'x';
  console.log(`serve_bench: 600 generations of ${watched.families} families, --jobs 1, fastest of 3; load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);
  console.log(`  without --serve            ${plain.toFixed(3)} s`);
  console.log(`  --serve, no page           ${unwatched.elapsed.toFixed(3)} s  ${ratio(unwatched.elapsed)} (target 1.0x)`);
  console.log(`  --serve, a page watching   ${watched.elapsed.toFixed(3)} s  ${ratio(watched.elapsed)} (target <= 1.1x)`);
  console.log(`  page: ${watched.statesPerSecond.toFixed(1)} states/s received, ` +
              `${watched.framesPerSecond.toFixed(1)} frames/s drawn (targets >= 30)`);
  console.log(`  page: ${watched.drawMilliseconds.toFixed(2)} ms to draw one state ` +
              `(${(1000 / watched.drawMilliseconds).toFixed(0)} frames/s at most; target >= 30)`);
} finally {
  await stopAll();
  fs.rmSync(work, {recursive: true, force: true, maxRetries: 5});
}
