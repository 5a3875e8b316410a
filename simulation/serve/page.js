// The page of ecosim --serve. The program runs the model and sends the
// census as server-sent events and each state packed (view_state.h); the
// page draws them as the frames do and sends the controls back.
'use strict';

const token = document.querySelector('meta[name="ecosim-token"]').content;
const speciesNames = ['rabbit', 'sheep', 'deer', 'wolf', 'human'];
const speeds = [1, 3, 10, 30, 100, 1000, 0];  // generations a second; 0: as fast as the model goes
const $ = (id) => document.getElementById(id);

const view = {
  looks: null,
  run: {},
  rows: [],           // the census so far: [generation, five head counts, plant mass]
  lastRow: null,      // the last log row, as text fields
  state: null,
  drawn: null,        // the state on the canvas
  dirty: true,
  statesReceived: 0,
  framesDrawn: 0,
  ended: '',
  parameters: [],     // {key, value, input}
};
window.ecosimView = view;

async function get(path, kind) {
  const response = await fetch(path, {cache: 'no-store'});
  if (!response.ok && response.status !== 204) throw new Error(path + ': ' + response.status);
  return response.status === 204 ? null : kind === 'binary' ? response.arrayBuffer() : response.text();
}

async function post(path, body) {
  const response = await fetch(path, {
    method: 'POST', body, headers: {'Content-Type': 'text/plain', 'X-Ecosim-Token': token}});
  return {ok: response.ok, text: await response.text()};
}

function rgb(words) { return 'rgb(' + words.join(',') + ')'; }

function readLooks(text) {
  const looks = {family: [], weather: [], lake: ''};
  for (const line of text.trim().split('\n')) {
    const words = line.split(' ');
    if (words[0] === 'family') looks.family[Number(words[1])] = rgb(words.slice(2, 5));
    if (words[0] === 'weather') looks.weather[Number(words[1])] = {color: rgb(words.slice(2, 5)), name: words[5]};
    if (words[0] === 'lake') looks.lake = rgb(words.slice(1, 4));
  }
  return looks;
}

// The state as view_state.h packs it.
function unpack(buffer) {
  const data = new DataView(buffer);
  const families = data.getUint32(4, true);
  const plants = data.getUint32(8, true);
  const familiesAt = 56 + 12 * plants;
  return {
    weather: data.getUint8(12),
    generation: Number(data.getBigInt64(16, true)),
    width: data.getFloat64(24, true),
    lake: {x: data.getFloat64(32, true), y: data.getFloat64(40, true), radius: data.getFloat64(48, true)},
    plants: new Float32Array(buffer, 56, 3 * plants),
    families: new Float32Array(buffer, familiesAt, 3 * families),
    looks: new Uint8Array(buffer, familiesAt + 12 * families, families),
  };
}

// --- The world, as the frames draw it ----------------------------------

// The glyph shapes of simulation/frames/glyphs.cpp, by look, each a
// subpath of its own.
const disc = (c, x, y, r) => { c.moveTo(x + r, y); c.arc(x, y, r, 0, 2 * Math.PI); };
const trace = [
  disc,                                                                 // rabbit
  (c, x, y, r) => {                                                     // sheep: hexagon
    c.moveTo(x + r, y);
    for (let i = 1; i <= 6; ++i) c.lineTo(x + r * Math.cos(i * Math.PI / 3), y + r * Math.sin(i * Math.PI / 3));
  },
  (c, x, y, r) => {                                                     // deer: diamond
    c.moveTo(x, y - r); c.lineTo(x - 0.7 * r, y); c.lineTo(x, y + r); c.lineTo(x + 0.7 * r, y); c.closePath();
  },
  (c, x, y, r) => {                                                     // wolf: triangle
    c.moveTo(x, y - r); c.lineTo(x - r, y + r); c.lineTo(x + r, y + r); c.closePath();
  },
  (c, x, y, r) => {                                                     // human: star
    const outer = 4.5 * r, inner = 1.8 * r;
    c.moveTo(x, y - outer);
    for (let i = 1; i <= 10; ++i) {
      const radius = i % 2 === 1 ? inner : outer;
      const angle = i * Math.PI / 5 - Math.PI / 2;
      c.lineTo(x + radius * Math.cos(angle), y + radius * Math.sin(angle));
    }
  },
  disc,                                                                 // any other name
];

function drawWorld() {
  const canvas = $('world');
  const state = view.state;
  const side = view.run.canvas > 0 ? Math.min(view.run.canvas, 2048) : 500;
  if (canvas.width !== side) { canvas.width = side; canvas.height = side; }
  if (!state || !view.looks) return;
  const c = canvas.getContext('2d');
  const scale = side / state.width;
  const weather = view.looks.weather[state.weather];
  c.fillStyle = weather.color;
  c.fillRect(0, 0, side, side);
  c.fillStyle = view.looks.lake;
  c.beginPath();
  c.arc(state.lake.x * scale, state.lake.y * scale, Math.max(state.lake.radius * scale, 0), 0, 2 * Math.PI);
  c.fill();
  // The frames leave the plants out; here they are small dark-green dots
  // under the families, each of an area that grows with its mass.
  c.fillStyle = 'rgba(20, 90, 30, 0.8)';
  c.beginPath();
  for (let i = 0; i < state.plants.length; i += 3) {
    const r = Math.min(Math.max(Math.sqrt(state.plants[i + 2]) * 0.25, 1), 4);
    disc(c, state.plants[i] * scale, state.plants[i + 1] * scale, r);
  }
  c.fill();
  // Families in their order, as the frames paint them; a run of families
  // of one look is one path filled once, which paints the same as each
  // filled in turn (one opaque colour) at a fraction of the cost.
  for (let f = 0; f < state.looks.length;) {
    const look = state.looks[f];
    c.fillStyle = view.looks.family[look];
    c.beginPath();
    for (; f < state.looks.length && state.looks[f] === look; ++f) {
      trace[look](c, state.families[3 * f] * scale, state.families[3 * f + 1] * scale,
                  0.8 * Math.sqrt(state.families[3 * f + 2]));
    }
    c.fill();
  }
  $('weather').textContent = weather.name;
  view.drawn = state;
}

// --- The census and its chart --------------------------------------------

function showCensus() {
  const row = view.lastRow;
  if (!row) return;
  $('generation').textContent = row[0];
  speciesNames.forEach((name, i) => { $('census-' + name).textContent = row[i + 1]; });
  $('census-plants').textContent = row[6];
}

function buildCensusTable() {
  const body = document.querySelector('#census tbody');
  body.textContent = '';
  const colors = view.looks ? view.looks.family : [];
  for (const [i, name] of [...speciesNames, 'plants'].entries()) {
    const line = body.insertRow();
    const label = line.insertCell();
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = i < 5 ? colors[i] : 'rgb(20, 90, 30)';
    label.append(swatch, i < 5 ? name : 'plant mass');
    label.style.textAlign = 'left';
    line.insertCell().id = 'census-' + name;
  }
}

// Head counts on a logarithmic axis, one line a species, over the run's
// generations; a species at 0 lies on the axis.
function drawChart() {
  const canvas = $('chart');
  const width = canvas.clientWidth || canvas.width;
  if (canvas.width !== width) canvas.width = width;
  const c = canvas.getContext('2d');
  const left = 48, bottom = canvas.height - 20, top = 10, right = canvas.width - 10;
  c.clearRect(0, 0, canvas.width, canvas.height);
  const rows = view.rows;
  let most = 10;
  for (const row of rows) for (let s = 1; s <= 5; ++s) most = Math.max(most, row[s]);
  const decades = Math.ceil(Math.log10(most + 1));
  const lastGeneration = Math.max(view.run.generations || 1, rows.length ? rows[rows.length - 1][0] : 1, 1);
  const x = (g) => left + (right - left) * g / lastGeneration;
  const y = (heads) => bottom - (bottom - top) * Math.log10(heads + 1) / decades;
  c.strokeStyle = '#556'; c.fillStyle = '#bbc'; c.font = '11px sans-serif'; c.lineWidth = 1;
  for (let d = 0; d <= decades; ++d) {
    const at = bottom - (bottom - top) * d / decades;
    c.beginPath(); c.moveTo(left, at); c.lineTo(right, at); c.stroke();
    c.fillText(d === 0 ? '0' : '1e' + d, 8, at + 4);
  }
  c.fillText('generation ' + lastGeneration, right - 110, canvas.height - 5);
  const stride = Math.max(1, Math.floor(rows.length / (right - left)));
  for (let s = 1; s <= 5; ++s) {
    c.strokeStyle = view.looks ? view.looks.family[s - 1] : '#fff';
    c.lineWidth = 1.5;
    c.beginPath();
    for (let i = 0; i < rows.length; i += stride) {
      const row = rows[Math.min(i, rows.length - 1)];
      if (i === 0) c.moveTo(x(row[0]), y(row[s])); else c.lineTo(x(row[0]), y(row[s]));
    }
    if (rows.length) c.lineTo(x(rows[rows.length - 1][0]), y(rows[rows.length - 1][s]));
    c.stroke();
  }
}

// --- The state, fetched as it comes, one request at a time -------------

let fetching = false, wanted = false;
async function fetchState() {
  if (fetching) { wanted = true; return; }
  fetching = true;
  try {
    do {
      wanted = false;
      const buffer = await get('/state', 'binary');
      if (buffer) {
        view.state = unpack(buffer);
        ++view.statesReceived;
        view.dirty = true;
      }
    } while (wanted);
  } catch (error) {
    $('message').textContent = String(error);
  } finally {
    fetching = false;
  }
}

function frame() {
  if (view.dirty) {
    view.dirty = false;
    drawWorld();
    showCensus();
    drawChart();
    ++view.framesDrawn;
  }
  requestAnimationFrame(frame);
}

// --- The run and its parameters ------------------------------------------

function readFields(text) {
  const fields = {};
  for (const line of text.split('\n')) {
    const tab = line.indexOf('\t');
    if (tab > 0) fields[line.slice(0, tab)] = line.slice(tab + 1);
  }
  return fields;
}

function buildParameters(text) {
  const body = document.querySelector('#parameters tbody');
  body.textContent = '';
  view.parameters = [];
  for (const line of text.trim().split('\n')) {
    const [key, value, accepted, meaning] = line.split('\t');
    const row = body.insertRow();
    row.insertCell().textContent = key;
    const input = document.createElement('input');
    input.value = value;
    input.name = key;
    input.addEventListener('input', () => input.classList.toggle('changed', input.value !== value));
    row.insertCell().append(input);
    const about = row.insertCell();
    about.innerHTML = '<div class="accepted"></div><div class="meaning"></div>';
    about.firstChild.textContent = accepted;
    about.lastChild.textContent = meaning;
    view.parameters.push({key, value, input});
  }
}

async function loadRun() {
  const [runText, table] = await Promise.all([get('/run'), get('/parameters')]);
  const fields = readFields(runText);
  view.run = {number: Number(fields.number), seed: fields.seed, generations: Number(fields.generations),
              canvas: Number(fields.canvas), replay: fields.replay};
  $('run').textContent = fields.number;
  $('seed').textContent = fields.seed;
  $('generations').textContent = fields.generations;
  $('replay').textContent = fields.replay;
  buildParameters(table);
  view.dirty = true;
}

async function restart() {
  const seed = document.querySelector('input[name="seed"]:checked').value;
  const changed = view.parameters.filter((p) => p.input.value !== p.value).map((p) => p.key + '=' + p.input.value);
  const answer = await post('/restart', ['seed ' + seed, ...changed].join('\n'));
  $('message').textContent = answer.ok ? '' : answer.text;
}

async function control(command) {
  const answer = await post('/control', command);
  if (!answer.ok) $('message').textContent = answer.text;
}

function showSpeed() {
  const speed = speeds[Number($('speed').value)];
  $('speed-shown').textContent = speed === 0 ? 'as fast as it goes' : speed + ' generations/s';
  return speed;
}

// --- Events ------------------------------------------------------------

function listen() {
  const events = new EventSource('/events');
  events.addEventListener('run', async () => {
    view.rows = [];
    view.lastRow = null;
    view.state = null;
    view.ended = '';
    await loadRun();
  });
  events.addEventListener('census', (event) => {
    for (const line of event.data.split('\n')) {
      const fields = line.split(',');
      view.rows.push(fields.map(Number));
      view.lastRow = fields;
    }
    view.dirty = true;
    fetchState();
  });
  events.addEventListener('control', (event) => {
    const [mode, speed] = event.data.split(' ');
    if (!view.ended) $('status').textContent = mode;
    const index = speeds.indexOf(Number(speed));
    if (index >= 0) { $('speed').value = index; showSpeed(); }
    fetchState();
  });
  events.addEventListener('end', (event) => {
    view.ended = event.data;
    $('status').textContent = event.data;
    fetchState();
  });
  events.addEventListener('closed', (event) => {
    view.ended = event.data;
    $('status').textContent = event.data;
    events.close();
    for (const button of document.querySelectorAll('button')) button.disabled = true;
  });
}

async function start() {
  view.looks = readLooks(await get('/looks'));
  buildCensusTable();
  $('play').addEventListener('click', () => control('resume'));
  $('pause').addEventListener('click', () => control('pause'));
  $('step').addEventListener('click', () => control('step'));
  $('speed').addEventListener('input', () => control('speed ' + showSpeed()));
  $('restart').addEventListener('click', restart);
  listen();
  requestAnimationFrame(frame);
}

start();
