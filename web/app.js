// The editor page: the settings live in the controls and in the address's #key=value part, the
// server draws every banner, and only the answer to the newest request is ever shown.
'use strict';

const page = {
  options: null,    // GET /api/options
  settings: {},     // key -> value as text, the names of the server's query keys
  requested: 0,     // sequence number of the newest request
  shown: 0,         // sequence number of the banner on screen
  controller: null, // aborts the request in flight when a newer one starts
  banner: null,     // the answer on screen: link, bmp, width, height, bytes
};

const $ = (id) => document.getElementById(id);
const ForumLimits = [10 * 1024, 6 * 1024];
// Typed as RRGGBB or picked; outline and shadow can also be off, as 'none'.
const ColourKeys = ['colour', 'outline', 'shadow'];
const isHex = (text) => /^[0-9a-fA-F]{6}$/.test(text);

// --- Settings and the address ------------------------------------------------------------------

// The page's banner is 1x; scale is asked for beside it (the preview, the @2x download).
function defaultSettings() {
  const settings = {};
  for (const [key, value] of Object.entries(page.options.defaults)) if (key !== 'scale') settings[key] = String(value);
  return settings;
}

function settingsFromHash(hash) {
  const settings = defaultSettings();
  const given = new URLSearchParams(hash.replace(/^#/, ''));
  for (const key of Object.keys(settings)) if (given.has(key)) settings[key] = given.get(key);
  return settings;
}

// Only what differs from the defaults: the server takes the rest as they are.
function settingsQuery(settings) {
  const query = new URLSearchParams();
  const defaults = page.options.defaults;
  for (const [key, value] of Object.entries(settings)) if (value !== String(defaults[key])) query.set(key, value);
  return query.toString();
}

function keepInAddress(settings) {
  const query = settingsQuery(settings);
  history.replaceState(null, '', query ? '#' + query : location.pathname + location.search);
}

// --- Controls ------------------------------------------------------------------------------------

// Position p gives p x 2.5 pixels, a tie going to the even neighbour, as the desktop slider does.
function bannerWidth(position) {
  const halves = position * 5;
  let lower = Math.floor(halves / 2);
  if (halves % 2 !== 0 && lower % 2 !== 0) lower += 1;
  return lower;
}

// A whole number written plainly, or null.
function wholeNumber(text) {
  return /^[+-]?\d{1,10}$/.test(text) ? Number(text) : null;
}

function showWidth() {
  const position = wholeNumber(page.settings.position);
  const width = position === null ? '?' : bannerWidth(position);
  $('width').value = width + ' px';
  $('position').setAttribute('aria-valuetext', width + ' pixels wide');
}

function showSettings(settings) {
  for (const [key, value] of Object.entries(settings)) {
    const control = $(key);  // each control's id is its setting's key
    const on = $(key + '-on');
    if (on) on.checked = value !== 'none' && value !== '';
    if (!control || (on && !on.checked)) continue;  // an effect turned off keeps its colour for next time
    if (control.type === 'checkbox') control.checked = value !== '0';
    else if (control.tagName === 'SELECT') showChoice(control, value);
    else if (control.value !== value) control.value = value;
  }
  for (const key of ColourKeys) showPicker(key);
  showWidth();
  showTagButtons();
}

// A family or set the list lacks (from a shared link) is still shown, and the server says what is wrong.
function showChoice(select, value) {
  if (![...select.options].some((option) => option.value === value)) select.add(new Option(value, value));
  select.value = value;
}

function showPicker(key) {
  const hex = $(key).value.replace(/^#/, '');
  if (isHex(hex)) $(key + '-picker').value = '#' + hex.toLowerCase();
}

// Outline and shadow: the box, the colour picker and the RRGGBB field make one setting; giving a
// colour turns the effect on.
function readControl(control) {
  const key = control.id.replace(/-(on|picker)$/, '');
  const field = $(key), on = $(key + '-on');
  if (control.type === 'color') field.value = control.value.slice(1).toUpperCase();
  if (on && control !== on) on.checked = true;
  let value = field.type === 'checkbox' ? (field.checked ? '1' : '0') : field.value;
  if (ColourKeys.includes(key)) {
    value = on && !on.checked ? 'none' : value.replace(/^#/, '');
    showPicker(key);
  }
  page.settings[key] = value;
  if (key === 'position') showWidth();
  settingsChanged();
}

function insertTag(tag) {
  const field = $('text');
  field.setRangeText(tag, field.selectionStart, field.selectionEnd, 'end');
  field.focus();
  readControl(field);
}

function settingsChanged() {
  requestBanner();  // first: the address can wait a millisecond, the banner should not
  keepInAddress(page.settings);
}

// --- Editing steps, shared by the shortcuts and the buttons -------------------------------------

function toggle(key) {
  page.settings[key] = page.settings[key] !== '0' ? '0' : '1';
}

// The offsets have no bounds; like the desktop editor they wrap rather than overflow.
function nudge(key, by) {
  const value = wholeNumber(page.settings[key]);
  if (value !== null) page.settings[key] = String((value + by) | 0);
}

// Within the server's bounds; a step past either changes nothing.
function resize(by) {
  const size = wholeNumber(page.settings.size);
  const [smallest, largest] = page.options.limits.size;
  if (size !== null && size + by >= smallest && size + by <= largest) page.settings.size = String(size + by);
}

function runAction(action, by) {
  const before = settingsQuery(page.settings);
  if (action === 'size') resize(by);
  else if (action === 'offset-x' || action === 'offset-y') nudge(action, by);
  else toggle(action);
  if (settingsQuery(page.settings) === before) return;
  showSettings(page.settings);
  settingsChanged();
}

// Ctrl with exactly these keys; Shift only where the key needs it (Ctrl++).
const shortcuts = {
  b: ['bold', 0], i: ['italic', 0], h: ['smooth', 0],
  ArrowLeft: ['offset-x', -1], ArrowRight: ['offset-x', 1], ArrowUp: ['offset-y', -1], ArrowDown: ['offset-y', 1],
  '=': ['size', 1], '+': ['size', 1], '-': ['size', -1],
};

function onKeyDown(event) {
  if (!event.ctrlKey || event.altKey || event.metaKey) return;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const shortcut = Object.hasOwn(shortcuts, key) ? shortcuts[key] : null;
  if (!shortcut || (event.shiftKey && key !== '+')) return;
  event.preventDefault();
  runAction(shortcut[0], shortcut[1]);
}

// --- Requests: the newest wins -------------------------------------------------------------------

// On a screen of 2 or 3 device pixels to the CSS pixel the preview is the banner at that scale,
// shown at the 1x banner's size: one banner pixel to one screen pixel, so it is sharp there.
function previewScale() {
  return devicePixelRatio === 2 || devicePixelRatio === 3 ? devicePixelRatio : 1;
}

// A zoom or a move to another screen changes the device pixels; the preview follows.
function watchDensity() {
  matchMedia('(resolution: ' + devicePixelRatio + 'dppx)').addEventListener('change', () => {
    watchDensity();
    requestBanner();
  }, { once: true });
}

async function askBanner(query, scale, signal) {
  if (scale > 1) query += (query ? '&' : '') + 'scale=' + scale;
  const response = await fetch('/api/banner?' + query, { signal });
  const answer = await response.json().catch(() => null);
  return { response, answer, usable: response.ok && !!answer && typeof answer.link === 'string' };
}

// The 1x banner, the @2x one for its download and the preview's, asked for at once.
async function requestBanner() {
  const sequence = ++page.requested;
  if (page.controller) page.controller.abort();
  const controller = new AbortController();
  page.controller = controller;
  const text = page.settings.text;
  const query = settingsQuery(page.settings);
  const scale = previewScale();
  const scales = scale === 3 ? [1, 2, 3] : [1, 2];
  let answers;
  try {
    answers = await Promise.all(scales.map((each) => askBanner(query, each, controller.signal)));
  } catch (error) {
    if (sequence === page.requested && error.name !== 'AbortError') showProblem(null, 'The server cannot be reached.');
    return;
  }
  if (sequence !== page.requested) return;
  const { response, answer, usable } = answers[0];
  const at = (wanted) => answers[scales.indexOf(wanted)].usable ? answers[scales.indexOf(wanted)].answer : null;
  if (response.status === 414) showProblem('text', 'The text is too long for the page to send (8 KiB, about 900 ' +
    'characters outside ASCII); a /b/ link, as sigbar-render --url makes, holds 2 000: make it shorter here.');
  else if (!response.ok) showProblem(answer && answer.key, answerMessage(response, answer));
  else if (!usable) showProblem(null, 'The server gave no banner.');
  else loadBanner(sequence, answer, at(scale) || answer, at(2), text);
}

function answerMessage(response, answer) {
  if (answer && answer.message) return answer.message;
  return 'The server answered ' + response.status + (response.statusText ? ' ' + response.statusText : '') + '.';
}

// Drawn off-screen first and swapped in whole, so the preview never flickers or shows a broken
// image; a banner older than the one on screen is dropped.
async function loadBanner(sequence, banner, shown, double, text) {
  const image = new Image(banner.width, banner.height);
  image.src = shown.link;
  try {
    await image.decode();
  } catch (error) {
    if (sequence === page.requested) showProblem(null, 'The banner did not load; the preview shows the last one.');
    return;
  }
  if (sequence <= page.shown) return;
  page.shown = sequence;
  page.banner = banner;
  image.id = 'preview';
  image.alt = altText(text);
  image.setAttribute('elementtiming', 'banner');
  $('frame').replaceChildren(image);
  if (sequence === page.requested) clearProblems();
  showTakeaway(banner, double, text);
}

// --- Errors beside their controls ----------------------------------------------------------------

function clearProblems() {
  // Emptied rather than hidden: a live region must stay in place for its next words to be read out.
  for (const element of document.querySelectorAll('.error')) element.textContent = '';
  for (const element of document.querySelectorAll('[aria-invalid]')) element.removeAttribute('aria-invalid');
  $('status').textContent = '';
  $('status').classList.remove('problem');
}

function showProblem(key, message) {
  clearProblems();
  const control = Object.hasOwn(page.settings, key) ? $(key) : null;
  const place = control ? $(control.id + '-error') : null;
  if (place) {
    place.textContent = message;
    control.setAttribute('aria-invalid', 'true');
  }
  const shown = page.banner ? ' The preview shows the last good banner.' : '';
  $('status').textContent = (place ? 'A setting was refused; its reason is beside it.' : message) + shown;
  $('status').classList.add('problem');
}

// --- What a user takes away ----------------------------------------------------------------------

// The banner's words without its icon tags, for the alt text.
function altText(text) {
  let words = text;
  for (const tag of page.options.tags) words = words.split(tag).join(' ');
  words = words.replace(/\s+/g, ' ').trim();
  return words || 'Signature banner';
}

function escapeHtml(text) {
  return text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

function snippets(banner, text) {
  const link = location.origin + banner.link;
  const alt = altText(text);
  return {
    link,
    bbcode: '[img]' + link + '[/img]',
    html: '<img src="' + escapeHtml(link) + '" width="' + banner.width + '" height="' + banner.height +
      '" alt="' + escapeHtml(alt) + '">',
    markdown: '![' + alt.replace(/[\\[\]]/g, '\\$&') + '](' + link + ')',
  };
}

function showTakeaway(banner, double, text) {
  for (const [id, snippet] of Object.entries(snippets(banner, text))) $(id).value = snippet;
  $('download-png').href = banner.link;
  $('download-bmp').href = banner.bmp;
  if (double) $('download-2x').href = double.link;
  else $('download-2x').removeAttribute('href');
  $('bytes').textContent = banner.width + ' × ' + banner.height + ' pixels, ' +
    banner.bytes.toLocaleString('en') + ' bytes as PNG';
  const passed = ForumLimits.find((limit) => banner.bytes > limit);
  $('limit-note').hidden = !passed;
  $('limit-note').textContent = passed ? 'Over ' + passed / 1024 + ' KB (' + passed.toLocaleString('en') +
    ' bytes): ' + (passed > 6 * 1024 ? 'too big for many forums.' : 'some forums refuse signatures this big.') : '';
}

async function copySnippet(id) {
  const field = $(id);
  try {
    await navigator.clipboard.writeText(field.value);
  } catch (error) {
    // Pages not served over HTTPS (or loopback) have no clipboard API.
    field.select();
    if (!document.execCommand('copy')) {
      $('copied').textContent = 'Select the text and copy it with Ctrl+C.';
      return;
    }
  }
  $('copied').textContent = 'Copied the ' + field.labels[0].textContent + '.';
}

// --- Start ---------------------------------------------------------------------------------------

// A button for every tag there is: the folder's, and those the chosen set's own icons add.
function showTagButtons() {
  const options = page.options;
  $('tags').replaceChildren();
  for (const tag of options.tags.concat((options.setTags || {})[$('set').value] || [])) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = tag;
    button.setAttribute('aria-label', 'Insert ' + tag);
    button.addEventListener('click', () => insertTag(tag));
    $('tags').append(button);
  }
}

function buildControls(options) {
  for (const family of options.fonts) $('font').add(new Option(family, family));
  $('set').add(new Option('Default', ''));
  for (const set of options.sets) $('set').add(new Option(set, set));
  const [lowest, highest] = options.limits.position;
  $('position').min = lowest;
  $('position').max = highest;
}

function bindControls() {
  for (const control of document.querySelectorAll('.controls input, .controls select'))
    control.addEventListener(control.type === 'checkbox' || control.tagName === 'SELECT' ? 'change' : 'input',
      () => readControl(control));
  for (const button of document.querySelectorAll('[data-action]'))
    button.addEventListener('click', () => runAction(button.dataset.action, Number(button.dataset.by)));
  for (const button of document.querySelectorAll('[data-copy]'))
    button.addEventListener('click', () => copySnippet(button.dataset.copy));
  $('set').addEventListener('change', showTagButtons);
  $('reset').addEventListener('click', () => {
    for (const key of ['outline', 'shadow']) $(key).value = $(key).defaultValue;
    page.settings = defaultSettings();
    showSettings(page.settings);
    settingsChanged();
  });
  document.addEventListener('keydown', onKeyDown);
  window.addEventListener('hashchange', () => {
    page.settings = settingsFromHash(location.hash);
    showSettings(page.settings);
    requestBanner();
  });
}

async function start() {
  try {
    const response = await fetch('/api/options');
    if (!response.ok) throw new Error(String(response.status));
    page.options = await response.json();
  } catch (error) {
    $('status').textContent = 'The server cannot be reached; reload the page to try again.';
    $('status').classList.add('problem');
    return;
  }
  buildControls(page.options);
  page.settings = settingsFromHash(location.hash);
  showSettings(page.settings);
  bindControls();
  $('status').textContent = '';
  watchDensity();
  requestBanner();
}

start();
