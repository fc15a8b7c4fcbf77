// The editor page: the settings live in the controls and in the address's #key=value part (one
// history entry for each settled change), the renderer (requests.js) draws every banner, and what
// the page offers is always marked when it is not the banner of the settings on screen.
import { page, defaultSettings, settingsFromHash, settingsQuery, applyStep, shortcutFor } from './state.js';
import { askBanners, isNewest, listenToAsks, RendererChanged, scaledLink } from './requests.js';
import * as view from './view.js';
import { FontsArrived, ownDownloads, registerWorker, startEngineRenderer } from './engine_renderer.js';
import { serverUnreachable, setUpLinks } from './links.js';

const $ = view.$;
// A change becomes its own history entry once no other follows it for this long.
const SettleMs = 1000;
// An answer slower than this shows the "updating" sign.
const UpdatingAfterMs = 300;
// The preview is the quick PNG; once the settings have stood this long, the smallest PNG (the
// file Download then gives, and whose size the page shows) is asked for beside it.
const SmallestAfterMs = 300;
const smallest = { timer: 0 };

// The banner on screen and the ask it answered; the newest ask's fate: waiting, ready, refused
// (problem) or unreachable (retryIn); the last refusal of a setting and the value refused, until
// a banner is made again (refused).
const shown = { sequence: 0, query: null, banner: null, double: null, text: '' };
const newest = { sequence: 0, query: null, state: 'waiting', problem: null, refused: null, retryIn: 0, settled: [] };
const entry = { open: false, timer: 0 };
// The preview's zoom, 1 to 4, kept for the next visit.
const zoom = { chosen: 2 };
const ZoomKey = 'sigbar-zoom';

// --- The address and history ---------------------------------------------------------------------

function addressOf(settings) {
  const query = settingsQuery(settings);
  return query ? '#' + query : location.pathname + location.search;
}

// The first change after a pause opens an entry; the changes that follow it quickly replace it.
function keepInAddress(settings) {
  const address = addressOf(settings);
  if (address === (location.hash || location.pathname + location.search)) return;
  if (entry.open) history.replaceState(null, '', address);
  else history.pushState(null, '', address);
  entry.open = true;
  document.documentElement.dataset.historyEntry = 'open';
  clearTimeout(entry.timer);
  entry.timer = setTimeout(closeEntry, SettleMs);
}

// (data-history-entry tells a watching tool whether the next change makes an entry of its own.)
function closeEntry() {
  clearTimeout(entry.timer);
  entry.open = false;
  document.documentElement.dataset.historyEntry = 'settled';
  // The sets' pictures follow the text once it settles, not with every key.
  if (page.options) view.showSetPictures(page.settings, setPictureQuery);
}

function settingsChanged() {
  requestBanner();  // first: the address can wait a millisecond, the banner should not
  keepInAddress(page.settings);
}

// Back, Forward or an edited address.
function followAddress() {
  const settings = settingsFromHash(location.hash);
  if (settingsQuery(settings) === settingsQuery(page.settings)) return;
  closeEntry();
  page.settings = settings;
  view.showSettings(page.settings, insertTag);
  requestBanner();
}

// --- Edits ---------------------------------------------------------------------------------------

function readControl(control) {
  const [key, value] = view.readControl(control);
  page.settings[key] = value;
  if (key === 'position') view.showWidth();
  if (key === 'set') {
    view.showTagButtons(insertTag);
    view.showSetPictures(page.settings, setPictureQuery);
    view.offerSetColour(page.settings, changeSettings);
  }
  settingsChanged();
}

// A set's picture: the settings on screen, drawn fast (it is only looked at).
function setPictureQuery(settings) {
  return settingsQuery(settings);
}

// As typed: the field's own undo keeps the insertion, and its input event reads it. Unless room
// for icons is on, the spaces the icon needs at this size follow it (the server says how many).
function insertTag(tag) {
  const field = $('text');
  const spaces = shown.banner && shown.banner.spaces && page.settings['icon-room'] === '0' ? shown.banner.spaces[tag] || 0 : 0;
  const after = field.value.slice(field.selectionEnd);
  const typed = tag + ' '.repeat(Math.max(0, spaces - (after.match(/^ */)[0].length)));
  field.focus();
  if (!document.execCommand('insertText', false, typed)) {
    field.setRangeText(typed, field.selectionStart, field.selectionEnd, 'end');
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
}

function runStep(setting, by) {
  if (!applyStep(page.settings, setting, by)) return;
  view.showSettings(page.settings, insertTag);
  settingsChanged();
}

function startOver() {
  for (const key of ['outline', 'shadow']) $(key).value = $(key).defaultValue;
  closeEntry();
  page.settings = defaultSettings();
  view.showSettings(page.settings, insertTag);
  settingsChanged();
  closeEntry();  // its own entry, so that Back undoes it alone
}

// In a text field the browser's own keys (caret by words, undo) stay the browser's.
function onKeyDown(event) {
  const shortcut = shortcutFor(event);
  if (!shortcut) return;
  if (!shortcut.inFields && event.target.matches && event.target.matches('input[type="text"], textarea')) return;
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

// The 1x banner, and on a dense screen the preview's at its scale beside it.
function requestBanner() {
  clearTimeout(smallest.timer);
  const scale = previewScale();
  const query = settingsQuery(page.settings);
  newest.sequence = askBanners(query, scale > 1 ? [1, scale] : [1]);
  newest.query = query;
  newest.text = page.settings.text;
  newest.state = 'waiting';
  showFreshness();
}

// A refusal is read out once its value has stood for a moment: not once a key while typing.
const announcing = { timer: 0 };
function announceSettled(sequence) {
  clearTimeout(announcing.timer);
  announcing.timer = setTimeout(() => {
    if (!isNewest(sequence) || newest.state !== 'refused') return;
    const problem = newest.problem;
    view.announce((problem.key ? view.settingName(problem.key) + ': ' : '') + problem.message);
  }, SettleMs);
}

function settle() {
  for (const done of newest.settled.splice(0)) done();
}

// The smallest PNG of the banner on screen, when nothing has changed meanwhile.
function askSmallest(query) {
  if (query !== shown.query || query !== settingsQuery(page.settings) || shown.banner.smallest) return;
  askBanners(query, [1], true);
}

// The page's own downloads of the banner on screen made now, when one is reached before the
// settings stood (pressed, focused, clicked): synchronous, so its address is right before it is followed.
function ownDownloadsNow() {
  if (!shown.banner || !shown.banner.downloads || shown.banner.downloads.png) return;
  if (shown.query !== settingsQuery(page.settings)) return;  // not the settings on screen: the click says so
  const files = ownDownloads(shown.query);
  if (!files) return;
  shown.banner = { ...shown.banner, downloads: files };
  view.showTakeaway(shown.banner, shown.double, shown.text);
}

// Its link, BMP and size replace the quick PNG's in what the page offers; the preview stays.
function showSmallest(ask, banner) {
  if (banner.problem || ask.query !== shown.query) return;
  shown.banner = { ...banner, smallest: true };
  if (newest.state === 'unreachable' && ask.query === settingsQuery(page.settings)) {
    newest.state = 'ready';
    view.clearProblems();
    showFreshness();
  }
  shown.double = scaledLink(banner.link, 2);
  view.showTakeaway(shown.banner, shown.double, shown.text);
  view.showSizeNote(banner.bytes, settingsOfQuery(ask.query), changeSettings);
}

listenToAsks({
  sent(ask) {
    if (ask.smallest) return;
    setTimeout(() => {
      if (isNewest(ask.sequence) && newest.state === 'waiting') view.showUpdating(true);
    }, UpdatingAfterMs);
  },
  answered(ask, answers) {
    const [banner, preview] = answers;
    if (ask.smallest) return showSmallest(ask, banner);
    if (banner.problem) {
      if (!isNewest(ask.sequence)) return;  // a refusal already replaced says nothing
      newest.state = 'refused';
      newest.problem = banner.problem;
      const key = banner.problem.key;
      newest.refused = key ? { problem: banner.problem, value: settingsOfQuery(ask.query)[key] } : null;
      view.showProblem(banner.problem.key, banner.problem.message, !!shown.banner);
      announceSettled(ask.sequence);
      showFreshness();
      settle();
      return;
    }
    loadBanner(ask, banner, preview && !preview.problem ? preview : banner);
  },
  failed(ask, error, retryIn) {
    // With the server gone, the page's own engine (kept by the service worker) draws instead.
    startEngineRenderer(page.options);
    serverUnreachable();
    newest.state = 'unreachable';
    newest.retryIn = retryIn;
    view.showProblem(null, 'The server cannot be reached; trying again by itself.', !!shown.banner);
    showFreshness();
    settle();
  },
});

// Drawn off-screen first and swapped in whole, so the preview never flickers or shows a broken
// image; a banner older than the one on screen is dropped.
async function loadBanner(ask, banner, preview) {
  const text = textOfQuery(ask.query);
  const image = await view.decodeBanner(preview, banner);
  if (!image) {
    if (isNewest(ask.sequence)) {
      newest.state = 'refused';
      newest.problem = { message: 'the banner did not load' };
      view.showProblem(null, 'The banner did not load; the preview shows the last one.', !!shown.banner);
      showFreshness();
      settle();
    }
    return;
  }
  if (ask.sequence <= shown.sequence) return;
  Object.assign(shown, { sequence: ask.sequence, query: ask.query, banner, double: scaledLink(banner.link, 2), text });
  view.showPreview(image, banner, text, zoom.chosen);
  // After a banner is painted (the first, or the first the service worker sees): the page's own engine.
  requestAnimationFrame(() => startEngineRenderer(page.options));
  view.showTakeaway(banner, shown.double, text);
  view.showCovered(banner.covered);
  view.showSizeNote(banner.bytes, settingsOfQuery(ask.query), changeSettings);
  if (isNewest(ask.sequence)) {
    newest.state = 'ready';
    newest.refused = null;
    view.clearProblems();
    view.announce('');
    settle();
    clearTimeout(smallest.timer);
    smallest.timer = setTimeout(() => askSmallest(ask.query), SmallestAfterMs);
  }
  showFreshness();
}

function textOfQuery(query) {
  return settingsOfQuery(query).text;
}

function settingsOfQuery(query) {
  return settingsFromHash(query);
}

// A one-click change of several settings (a remedy, a suggested colour).
function changeSettings(changes) {
  Object.assign(page.settings, changes);
  view.showSettings(page.settings, insertTag);
  settingsChanged();
}

// --- Is what the page offers the banner on screen? -----------------------------------------------

// Words saying why the link, snippets and downloads are not the settings on screen's, or '' when
// they are (or will be in a moment: the newest is on its way).
function staleReason() {
  if (!shown.banner) return '';
  if (shown.query === settingsQuery(page.settings)) return '';
  if (newest.state === 'refused') return refusalWords(newest.problem);
  if (newest.state === 'unreachable') return 'the server cannot be reached; the page tries again by itself';
  // On its way: a refused value that still stands keeps its mark (no blink at every key of the text).
  const refused = newest.refused;
  if (refused && page.settings[refused.problem.key] === refused.value) return refusalWords(refused.problem);
  return '';
}

function refusalWords(problem) {
  const name = problem.key ? view.settingName(problem.key) : '';
  return name ? name + ' was refused: ' + problem.message : problem.message;
}

function showFreshness() {
  if (newest.state !== 'waiting') view.showUpdating(false);
  view.showStale(staleReason());
}

// Resolves once the newest ask has an answer (or a failure), or after a few seconds.
function newestSettled() {
  if (newest.state !== 'waiting') return Promise.resolve();
  return new Promise((done) => {
    newest.settled.push(done);
    setTimeout(done, 5000);
  });
}

// Copy and Download give the banner of the settings on screen, or say why they cannot.
async function copyCurrent(id) {
  await newestSettled();
  const reason = staleReason() || (newest.state === 'waiting' ? 'the banner is still being made' : '');
  if (reason) view.sayNotDone('Not copied: ' + reason + '.');
  else view.copySnippet(id);
}

function guardDownload(anchor) {
  for (const reached of ['pointerdown', 'focus']) anchor.addEventListener(reached, ownDownloadsNow);
  anchor.addEventListener('click', async (event) => {
    if (anchor.dataset.checked) {
      delete anchor.dataset.checked;
      return;
    }
    ownDownloadsNow();
    const unmade = () => anchor.dataset.pending !== undefined;
    if (newest.state !== 'waiting' && !staleReason() && !unmade()) return;
    event.preventDefault();
    await newestSettled();
    ownDownloadsNow();
    let reason = staleReason() || (newest.state === 'waiting' ? 'the banner is still being made' : '');
    if (!reason && unmade()) reason = 'the file could not be made';
    if (reason) {
      view.sayNotDone('Not downloaded: ' + reason + '.');
      return;
    }
    anchor.dataset.checked = '1';
    anchor.click();
  });
}

// --- Zoom ----------------------------------------------------------------------------------------

function loadZoom() {
  let kept = null;
  try {
    kept = Number(localStorage.getItem(ZoomKey));
  } catch (error) {
    // Storage refused (a private window's rule): the zoom lasts the visit.
  }
  if (kept >= 1 && kept <= 4 && Number.isInteger(kept)) zoom.chosen = kept;
  view.showZoom(zoom.chosen);
}

function chooseZoom(chosen) {
  zoom.chosen = chosen;
  try {
    localStorage.setItem(ZoomKey, String(chosen));
  } catch (error) {
    // As in loadZoom.
  }
  view.showZoom(chosen);
  view.fitPreview($('preview'), chosen);
}

// --- Start ---------------------------------------------------------------------------------------

function bindControls() {
  for (const control of document.querySelectorAll('.controls input, .controls select'))
    control.addEventListener(control.type === 'checkbox' || control.tagName === 'SELECT' ? 'change' : 'input',
      () => readControl(control));
  for (const button of document.querySelectorAll('[data-action]'))
    button.addEventListener('click', () => runStep(button.dataset.action, Number(button.dataset.by)));
  for (const button of document.querySelectorAll('[data-copy]'))
    button.addEventListener('click', () => copyCurrent(button.dataset.copy));
  for (const anchor of document.querySelectorAll('.downloads a')) guardDownload(anchor);
  $('reset').addEventListener('click', startOver);
  $('make-room').addEventListener('click', () => {
    $('icon-room').checked = true;
    readControl($('icon-room'));
    $('covered').hidden = true;
  });
  for (const button of document.querySelectorAll('[data-zoom]'))
    button.addEventListener('click', () => chooseZoom(Number(button.dataset.zoom)));
  new ResizeObserver(() => view.fitPreview($('preview'), zoom.chosen)).observe($('frame'));
  new ResizeObserver(view.keepClearOfPreview).observe(document.querySelector('.preview'));
  document.addEventListener('keydown', onKeyDown);
  window.addEventListener('hashchange', followAddress);
  document.addEventListener(FontsArrived, requestBanner);
  document.addEventListener(RendererChanged, () => {
    view.showTagButtons(insertTag, true);
    view.showSetPictures(page.settings, setPictureQuery, true);
  });
  window.addEventListener('popstate', followAddress);
}

// The options, asked again by themselves (each time later) until the server answers.
async function loadOptions(wait) {
  try {
    const response = await fetch('/api/options');
    if (!response.ok) throw new Error(String(response.status));
    return await response.json();
  } catch (error) {
    view.showStartProblem();
    await new Promise((done) => setTimeout(done, wait));
    return loadOptions(Math.min(wait * 2, 4000));
  }
}

async function start() {
  registerWorker();
  page.options = await loadOptions(500);
  setUpLinks(page.options, view.showTakeawayAgain);
  view.buildControls(page.options, (set) => {
    $('set').value = set;
    readControl($('set'));
  });
  loadZoom();
  page.settings = settingsFromHash(location.hash);
  view.showSettings(page.settings, insertTag);
  bindControls();
  if (page.options.staticSite) startEngineRenderer(page.options);
  view.clearProblems();
  view.showSetPictures(page.settings, setPictureQuery);
  watchDensity();
  requestBanner();
}

start();
