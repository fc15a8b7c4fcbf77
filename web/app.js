// The editor page: the settings live in the controls and in the address's #key=value part, the
// renderer (requests.js) draws every banner, and only the answer to the newest ask is ever shown.
import { page, defaultSettings, settingsFromHash, settingsQuery, applyStep, shortcutFor } from './state.js';
import { askBanners, isNewest } from './requests.js';
import * as view from './view.js';

const $ = view.$;
const shown = { sequence: 0, banner: null };  // the banner on screen and the ask it answered

function keepInAddress(settings) {
  const query = settingsQuery(settings);
  history.replaceState(null, '', query ? '#' + query : location.pathname + location.search);
}

function settingsChanged() {
  requestBanner();  // first: the address can wait a millisecond, the banner should not
  keepInAddress(page.settings);
}

function readControl(control) {
  const [key, value] = view.readControl(control);
  page.settings[key] = value;
  if (key === 'position') view.showWidth();
  settingsChanged();
}

function insertTag(tag) {
  const field = $('text');
  field.setRangeText(tag, field.selectionStart, field.selectionEnd, 'end');
  field.focus();
  readControl(field);
}

function runStep(setting, by) {
  if (!applyStep(page.settings, setting, by)) return;
  view.showSettings(page.settings, insertTag);
  settingsChanged();
}

function onKeyDown(event) {
  const shortcut = shortcutFor(event);
  if (!shortcut) return;
  event.preventDefault();
  runStep(shortcut.setting, shortcut.by);
}

// --- Asking for banners --------------------------------------------------------------------------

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

// The 1x banner, the @2x one for its download and the preview's, asked for at once.
function requestBanner() {
  const text = page.settings.text;
  const scale = previewScale();
  const scales = scale === 3 ? [1, 2, 3] : [1, 2];
  askBanners(settingsQuery(page.settings), scales, (sequence, answers) => {
    const [banner] = answers;
    const at = (wanted) => answers[scales.indexOf(wanted)].problem ? null : answers[scales.indexOf(wanted)];
    if (banner.problem) view.showProblem(banner.problem.key, banner.problem.message, !!shown.banner);
    else loadBanner(sequence, banner, at(scale) || banner, at(2), text);
  }, (sequence) => view.showProblem(null, 'The server cannot be reached.', !!shown.banner));
}

// Drawn off-screen first and swapped in whole, so the preview never flickers or shows a broken
// image; a banner older than the one on screen is dropped.
async function loadBanner(sequence, banner, preview, double, text) {
  const image = await view.decodeBanner(preview, banner);
  if (!image) {
    if (isNewest(sequence)) view.showProblem(null, 'The banner did not load; the preview shows the last one.', !!shown.banner);
    return;
  }
  if (sequence <= shown.sequence) return;
  shown.sequence = sequence;
  shown.banner = banner;
  view.showPreview(image, text);
  if (isNewest(sequence)) view.clearProblems();
  view.showTakeaway(banner, double, text);
}

// --- Start ---------------------------------------------------------------------------------------

function bindControls() {
  for (const control of document.querySelectorAll('.controls input, .controls select'))
    control.addEventListener(control.type === 'checkbox' || control.tagName === 'SELECT' ? 'change' : 'input',
      () => readControl(control));
  for (const button of document.querySelectorAll('[data-action]'))
    button.addEventListener('click', () => runStep(button.dataset.action, Number(button.dataset.by)));
  for (const button of document.querySelectorAll('[data-copy]'))
    button.addEventListener('click', () => view.copySnippet(button.dataset.copy));
  $('set').addEventListener('change', () => view.showTagButtons(insertTag));
  $('reset').addEventListener('click', () => {
    for (const key of ['outline', 'shadow']) $(key).value = $(key).defaultValue;
    page.settings = defaultSettings();
    view.showSettings(page.settings, insertTag);
    settingsChanged();
  });
  document.addEventListener('keydown', onKeyDown);
  window.addEventListener('hashchange', () => {
    page.settings = settingsFromHash(location.hash);
    view.showSettings(page.settings, insertTag);
    requestBanner();
  });
}

async function start() {
  try {
    const response = await fetch('/api/options');
    if (!response.ok) throw new Error(String(response.status));
    page.options = await response.json();
  } catch (error) {
    view.showStartProblem();
    return;
  }
  view.buildControls(page.options);
  page.settings = settingsFromHash(location.hash);
  view.showSettings(page.settings, insertTag);
  bindControls();
  $('status').textContent = '';
  watchDensity();
  requestBanner();
}

start();
