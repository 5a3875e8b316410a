// The page of ecosim --serve in a real browser: headless Chromium, driven
// through its DevTools protocol, loads the page, steps, plays and pauses the
// run, changes a parameter and restarts, and what the page shows is checked
// against the census the program printed. A page of another origin is
// refused, the downloaded parameters replay the restarted run, SIGINT ends
// the program with the page told, and a screenshot is kept.
//
// usage: node page_test.mjs ECOSIM ARTEFACT_FOLDER
// Exit status 0 when every check holds, 77 when Chromium is missing.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {check, chromium, openTab, sleep, start, startBrowser, stopAll, until} from './browser.mjs';

const [ecosim, artefacts] = process.argv.slice(2);
if (!fs.existsSync(chromium)) process.exit(77);
fs.mkdirSync(artefacts, {recursive: true});
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ecosim-page-'));

// The census lines of each run on standard output, by generation:
// "t=3, rabbit=57, ..., plants=2120.50" as ['3', '57', ..., '2120.50'].
function censusRuns(out) {
  return out.split('Starting Ecosystem Simulation!\n').slice(1).map((text) => {
    const rows = new Map();
    for (const line of text.split('\n')) {
      const fields = [...line.matchAll(/=(-?[0-9.e+]+)/g)].map((m) => m[1]);
      if (line.startsWith('t=') && fields.length === 7) rows.set(fields[0], fields);
    }
    return rows;
  });
}

// What the page shows: its header and census table, as text ("" for what
// it has not built yet).
const shownExpression = `(() => {
  const text = (id) => document.getElementById(id)?.textContent ?? '';
  return {run: text('run'), seed: text('seed'), generation: text('generation'), status: text('status'),
          weather: text('weather'), replay: text('replay'),
          census: [text('generation'), ...['rabbit', 'sheep', 'deer', 'wolf', 'human', 'plants']
                     .map((name) => text('census-' + name))]};
})()`;

// The head counts of the state on the page's canvas, summed by species,
// beside its generation.
const drawnExpression = `(() => {
  const state = window.ecosimView?.drawn;
  if (!state) return {};
  const heads = [0, 0, 0, 0, 0];
  for (let f = 0; f < state.looks.length; ++f) heads[state.looks[f]] += state.families[3 * f + 2];
  return {generation: String(state.generation), heads: heads.map(String)};
})()`;

// Shares of the world's pixels in the weather's and the lake's colours.
const pixelsExpression = `(() => {
  const canvas = document.getElementById('world');
  const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const lake = [64, 164, 223];
  let lakePixels = 0;
  for (let i = 0; i < pixels.length; i += 4) {
    if (pixels[i] === lake[0] && pixels[i + 1] === lake[1] && pixels[i + 2] === lake[2]) ++lakePixels;
  }
  return {lake: lakePixels / (pixels.length / 4), side: canvas.width};
})()`;

let devtools = null;

async function main() {
  const arguments_ = ['80', '0.5', '300', '10'];
  const program = start(ecosim, ['--seed', '5', '--serve', '0', '--no-progress', '-o', path.join(work, 'run'),
                                 ...arguments_]);
  const url = await until(() => (program.err.match(/http:\/\/127\.0\.0\.1:\d+\//) || [])[0], 'the page address');

  devtools = startBrowser(work);
  const page = await openTab(devtools, url);
  await page.send('Emulation.setDeviceMetricsOverride', {width: 1400, height: 1000, deviceScaleFactor: 1, mobile: false});
  const shown = () => page.evaluate(shownExpression);
  const click = (id) => page.evaluate(`document.getElementById('${id}').click()`);
  const runRows = () => censusRuns(program.out);

  // Shows generation `g` of run `run` as the program printed it, in its
  // census and in the state it drew.
  async function expectShows(run, g) {
    const rows = await until(() => runRows()[run - 1]?.get(g) && runRows()[run - 1], 'generation ' + g + ' printed');
    let now = null;
    const view = await until(async () => {
      now = await shown();
      return now.census[0] === g && now.run === String(run) ? now : null;
    }, 'generation ' + g + ' of run ' + run + ' shown', undefined, () => JSON.stringify(now));
    check(JSON.stringify(view.census) === JSON.stringify(rows.get(g)),
          'the page shows ' + view.census + ' for the census ' + rows.get(g));
    const drawn = await until(async () => {
      const state = await page.evaluate(drawnExpression);
      return state.generation === g ? state : null;
    }, 'generation ' + g + ' drawn');
    check(JSON.stringify(drawn.heads) === JSON.stringify(rows.get(g).slice(1, 6)),
          'the drawn families hold ' + drawn.heads + ' heads for the census ' + rows.get(g));
  }

  // Loaded: paused at the first generation, the world drawn at the run's width.
  await expectShows(1, '0');
  let view = await shown();
  check(view.status === 'paused' && view.seed === '5', 'paused with seed 5, not ' + JSON.stringify(view));
  check(view.replay === 'ecosim --seed 5 ' + arguments_.join(' '), 'the replay command ' + view.replay);
  const pixels = await page.evaluate(pixelsExpression);
  check(pixels.side === 300 && pixels.lake > 0.02, 'the lake drawn on a 300-pixel world: ' + JSON.stringify(pixels));

  // Step, twice.
  await click('step');
  await expectShows(1, '1');
  await click('step');
  await expectShows(1, '2');

  // Play, then pause: the page stays at the generation it stopped at.
  await click('play');
  await until(async () => Number((await shown()).generation) >= 12, 'the run to play on');
  await click('pause');
  await until(async () => (await shown()).status === 'paused', 'the pause');
  await sleep(400);
  const stopped = (await shown()).generation;
  await sleep(600);
  check((await shown()).generation === stopped, 'the run stays paused at ' + stopped);
  await expectShows(1, stopped);

  // A page of another origin cannot play the run.
  const other = await openTab(devtools, 'about:blank');
  await other.evaluate(`fetch('${url}control', {method: 'POST', body: 'resume', mode: 'no-cors'}).catch(() => 0)`);
  await other.evaluate(`fetch('${url}control', {method: 'POST', body: 'resume', headers: {'X-Ecosim-Token': 'x'}})
                          .catch(() => 0)`);
  // A hidden tab draws nothing: the page's tab is brought back to the front.
  await devtools.send('Target.closeTarget', {targetId: other.targetId});
  await devtools.send('Target.activateTarget', {targetId: page.targetId});
  await sleep(600);
  check((await shown()).generation === stopped, 'a page of another origin resumed the run');

  // A refused value is told on the page, and nothing restarts.
  await page.evaluate(`(() => {
    const input = document.querySelector('input[name="species.wolf.ContactGrowthRate"]');
    input.value = '1000';
    input.dispatchEvent(new Event('input'));
  })()`);
  await click('restart');
  const refusal = await until(() => page.evaluate(`document.getElementById('message').textContent`), 'the refusal');
  check(refusal.includes('species.wolf.ContactGrowthRate'), 'the refusal names the parameter: ' + refusal);

  // The wolves' contact rate changed, and the run restarted with the seed kept.
  await page.evaluate(`(() => {
    const input = document.querySelector('input[name="species.wolf.ContactGrowthRate"]');
    input.value = '0.5';
    input.dispatchEvent(new Event('input'));
  })()`);
  await click('restart');
  await until(async () => (await shown()).run === '2', 'the second run');
  view = await shown();
  check(view.replay === 'ecosim --seed 5 --set species.wolf.ContactGrowthRate=0.5 ' + arguments_.join(' '),
        'the second run\'s replay command ' + view.replay);
  check(program.err.includes('run 2, asked for by the page: ' + view.replay), 'the replay printed: ' + program.err);
  await expectShows(2, '0');

  // As fast as it goes, to the end.
  await page.evaluate(`(() => {
    const speed = document.getElementById('speed');
    speed.value = 6;
    speed.dispatchEvent(new Event('input'));
  })()`);
  await click('play');
  await until(async () => (await shown()).status === 'the run completed', 'the second run to complete');
  await expectShows(2, '80');

  const {data} = await page.send('Page.captureScreenshot', {format: 'png'});
  fs.writeFileSync(path.join(artefacts, 'serve_page.png'), Buffer.from(data, 'base64'));

  // The parameters downloaded replay the run on the screen.
  const toml = await page.evaluate(`fetch(document.getElementById('download').href).then((r) => r.text())`);
  const replayFolder = path.join(work, 'replay');
  fs.mkdirSync(replayFolder);
  fs.writeFileSync(path.join(replayFolder, 'parameters.toml'), toml);
  const command = toml.split('\n')[1].replace(/^# ecosim /, '').split(' ');
  const replay = spawnSync(ecosim, command, {cwd: replayFolder, encoding: 'utf8'});
  check(replay.status === 0, 'the replay ran: ' + replay.stderr);
  const printed = program.out.split('Starting Ecosystem Simulation!\n')[2];
  check(replay.stdout === 'Starting Ecosystem Simulation!\n' + printed,
        'the replay prints the census of the run on the screen');

  // SIGINT ends the program, and the page is told.
  program.child.kill('SIGINT');
  await until(async () => (await shown()).status === 'the program was interrupted', 'the page to hear of SIGINT');
  await until(() => program.status !== null, 'the program to end');
  check(program.status === 130, 'exit status 130 on SIGINT, not ' + program.status);
}

let status = 0;
try {
  await main();
  console.log('the page shows the run as printed');
} catch (error) {
  console.error(error.stack || String(error));
  status = 1;
} finally {
  if (devtools) await devtools.close();
  await stopAll();
  fs.rmSync(work, {recursive: true, force: true, maxRetries: 5});
}
process.exit(status);
