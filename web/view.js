// The page's elements: the controls shown from the settings and read back into them, the preview,
// the problems beside their controls and what a user takes away.
import { page, ColourKeys, isHex, wholeNumber, bannerWidth } from './state.js';
import { linkOf, noLinkWords } from './links.js';
import { smallBanner } from './requests.js';

export const $ = (id) => document.getElementById(id);
const ForumLimits = [10 * 1024, 6 * 1024];
const ClassicSet = 'classic';
// Below this contrast against the bar's middle piece, text is hard to read.
const LeastContrast = 3;

// --- Controls ------------------------------------------------------------------------------------

export function showWidth() {
  const position = wholeNumber(page.settings.position);
  const width = position === null ? null : bannerWidth(position);
  $('width').value = (width === null ? '?' : width) + ' px';
  $('position').setAttribute('aria-valuetext', (width === null ? '?' : width) + ' pixels wide');
}

export function showSettings(settings, insertTag) {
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
  showTagButtons(insertTag);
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

// The setting a control holds, as [key, value]. Outline and shadow: the box, the colour picker and
// the RRGGBB field make one setting; giving a colour turns the effect on.
export function readControl(control) {
  const key = control.id.replace(/-(on|picker)$/, '');
  const field = $(key), on = $(key + '-on');
  if (control.type === 'color') field.value = control.value.slice(1).toUpperCase();
  if (on && control !== on) on.checked = true;
  let value = field.type === 'checkbox' ? (field.checked ? '1' : '0') : field.value;
  if (ColourKeys.includes(key)) {
    value = on && !on.checked ? 'none' : value.replace(/^#/, '');
    showPicker(key);
  }
  return [key, value];
}

// A small banner's element: the page's own pixels in a canvas (the page's policy takes no blob:
// images), else an <img> of the server's; drawn over in place where the element shown is of that
// kind already, so that it never flickers. Decorative: its button says what it is.
function smallBannerElement(query, className, shown = null) {
  const drawn = smallBanner(query);
  const kind = drawn.pixels ? 'CANVAS' : 'IMG';
  const element = shown && shown.tagName === kind ? shown : document.createElement(kind);
  if (drawn.pixels) {
    element.width = drawn.pixels.width;
    element.height = drawn.pixels.height;
    element.getContext('2d').putImageData(drawn.pixels, 0, 0);
    element.setAttribute('aria-hidden', 'true');
  } else {
    element.alt = '';
    if (drawn.address) element.src = drawn.address;
    else element.removeAttribute('src');
  }
  element.className = className;
  element.dataset.query = query;
  return element;
}

// A button for every tag there is: the folder's, and those the chosen set's own icons add; built
// again only when the set changed, or what draws (again: true), not at every shortcut.
const tagButtons = { set: null };
export function showTagButtons(insertTag, again = false) {
  const options = page.options;
  const set = $('set').value;
  if (tagButtons.set === set && !again) return;
  tagButtons.set = set;
  $('tags').replaceChildren();
  for (const tag of options.tags.concat((options.setTags || {})[set] || [])) {
    const button = document.createElement('button');
    button.type = 'button';
    // The icon as the server draws it: the tag alone at the bar's left edge, on the chosen set.
    const query = new URLSearchParams({ text: tag, position: String(options.limits.position[0]), 'offset-x': '-5',
      ...(set ? { set } : {}) }).toString();
    button.append(smallBannerElement(query, 'tag-icon'), tag);
    button.setAttribute('aria-label', 'Insert ' + tag);
    button.addEventListener('click', () => insertTag(tag));
    $('tags').append(button);
  }
}

export function buildControls(options, chooseSet) {
  // Where the server draws a family with another, its list says so ("Verdana — drawn here as ...").
  const labels = new Map((options.fontDetails || []).map((details) => [details.family, details.label]));
  for (const family of options.fonts) $('font').add(new Option(labels.get(family) || family, family));
  // The classic look is the default: one entry, not two names.
  $('set').add(new Option(ClassicSet + ' (the default)', ''));
  for (const set of options.sets) if (set !== ClassicSet) $('set').add(new Option(set, set));
  buildSetPictures(options, chooseSet);
  const [lowest, highest] = options.limits.position;
  $('position').min = lowest;
  $('position').max = highest;
  showKeyList(options.keys);
}

// --- Picture sets ----------------------------------------------------------------------------------

// One picture of each set (the current text on its bar), each a radio button of the set.
function buildSetPictures(options, chooseSet) {
  const group = $('set-pictures');
  group.replaceChildren();
  for (const set of [''].concat(options.sets.filter((name) => name !== ClassicSet))) {
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('role', 'radio');
    button.dataset.set = set;
    const picture = document.createElement('span');  // replaced by the set's picture
    const name = document.createElement('span');
    name.textContent = set || ClassicSet + ' (the default)';
    button.append(picture, name);
    button.addEventListener('click', () => chooseSet(set));
    group.append(button);
  }
}

// The pictures show the settings on screen on each set; the chosen one is marked.
export function showSetPictures(settings, query, again = false) {
  for (const button of document.querySelectorAll('#set-pictures [data-set]')) {
    button.setAttribute('aria-checked', String(button.dataset.set === settings.set));
    const picture = button.firstElementChild;
    const shown = query({ ...settings, set: button.dataset.set });
    if (picture.dataset.query === shown && !again) continue;
    const drawn = smallBannerElement(shown, 'set-picture', picture);
    if (drawn !== picture) picture.replaceWith(drawn);
  }
}

// The middle piece's colour, read from a bar with no text: [r, g, b].
const middleColours = new Map();
function middleColour(set) {
  if (middleColours.has(set)) return middleColours.get(set);
  const drawn = smallBanner(new URLSearchParams({ text: '', position: String(page.options.limits.position[0]),
    ...(set ? { set } : {}) }).toString());
  if (!drawn.pixels && !drawn.address) return Promise.resolve(null);
  const found = (drawn.pixels ? Promise.resolve(drawn.pixels) : imagePixels(drawn.address)).then((pixels) => {
    if (!pixels) {
      middleColours.delete(set);  // asked again next time
      return null;
    }
    // The middle piece: between the caps, 5 pixels each.
    const sum = [0, 0, 0];
    let count = 0;
    for (let y = 0; y < pixels.height; ++y)
      for (let x = 5; x < Math.max(6, pixels.width - 5); ++x, ++count)
        for (let c = 0; c < 3; ++c) sum[c] += pixels.data[(y * pixels.width + x) * 4 + c];
    return sum.map((total) => total / count);
  });
  middleColours.set(set, found);
  return found;
}

// An image's pixels (ImageData), or null when it does not load.
function imagePixels(address) {
  return new Promise((done) => {
    const image = new Image();
    image.onload = () => {
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.drawImage(image, 0, 0);
      done(context.getImageData(0, 0, canvas.width, canvas.height));
    };
    image.onerror = () => done(null);
    image.src = address;
  });
}

function luminance(rgb) {
  const [r, g, b] = rgb.map((value) => {
    const c = value / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrast(a, b) {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

const hexColour = (hex) => [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16));

// After a set is chosen: when the text colour reads badly on its bar and the set names one that
// reads well, that colour is offered in one click, saying why.
export async function offerSetColour(settings, use) {
  const note = $('set-colour');
  const set = settings.set, colour = settings.colour;
  const named = (page.options.setColours || {})[set || ClassicSet];
  note.hidden = true;
  if (!isHex(colour) || !named || named === colour.toUpperCase()) return;
  const middle = await middleColour(set);
  if (!middle || page.settings.set !== set || page.settings.colour !== colour) return;
  const ratio = contrast(hexColour(colour), middle);
  if (ratio >= LeastContrast) return;
  $('set-colour-words').textContent = 'The text colour ' + colour.toUpperCase() + ' has a contrast of ' +
    ratio.toFixed(1) + ':1 with the ' + (set || ClassicSet) + ' bar and is hard to read; ' + named + ' reads well on it.';
  const button = $('use-set-colour');
  button.textContent = 'Use ' + named;
  button.onclick = () => {
    note.hidden = true;
    use({ colour: named });
  };
  note.hidden = false;
}

// The keys the server lists, one row for each thing they do.
function showKeyList(keys) {
  const rows = new Map();
  for (const key of keys) {
    if (!rows.has(key.does)) rows.set(key.does, []);
    rows.get(key.does).push(key.name);
  }
  const table = $('key-list');
  table.replaceChildren();
  for (const [does, names] of rows) {
    const row = table.insertRow();
    const head = document.createElement('th');
    head.scope = 'row';
    names.forEach((name, index) => {
      if (index > 0) head.append(', ');
      const kbd = document.createElement('kbd');
      kbd.textContent = name;
      head.append(kbd);
    });
    row.append(head);
    row.insertCell().textContent = does;
  }
}

// Which tags' icons cover a letter, with the one-click remedy; nothing while room for icons is on.
export function showCovered(covered) {
  const shown = covered.length > 0 && page.settings['icon-room'] === '0';
  $('covered').hidden = !shown;
  const words = !shown ? '' : (covered.length === 1 ? 'The icon of ' + covered[0] + ' covers' :
    'The icons of ' + covered.join(', ') + ' cover') + ' letters after it: add spaces after the tag, or';
  if ($('covered-words').textContent !== words) $('covered-words').textContent = words;
}

// --- The preview ---------------------------------------------------------------------------------

// The banner made ready off-screen, so that it is swapped in whole: null when it cannot be shown.
// One the page drew itself comes with its pixels, put in the page's canvas at once (no request, no
// decode); the canvas keeps its PNG's bytes (pngBytes) and the banner's address (dataset.src) for
// what reads it.
export async function decodeBanner(shown, banner) {
  if (shown.pixels) return shown;
  const image = new Image(banner.width, banner.height);
  image.src = shown.src;
  try {
    await image.decode();
  } catch (error) {
    return null;
  }
  return image;
}

// One canvas for every banner the page drew, painted over in a single task so it never shows half.
const ownCanvas = { element: null };
function paintedCanvas({ pixels, png, src }) {
  if (!ownCanvas.element) {
    ownCanvas.element = document.createElement('canvas');
    ownCanvas.element.setAttribute('role', 'img');
  }
  const canvas = ownCanvas.element;
  if (canvas.width !== pixels.width) canvas.width = pixels.width;
  if (canvas.height !== pixels.height) canvas.height = pixels.height;
  canvas.getContext('2d').putImageData(pixels, 0, 0);
  canvas.pngBytes = png;
  canvas.dataset.src = src;
  return canvas;
}

export function showPreview(shown, banner, text, zoom) {
  const image = shown.pixels ? paintedCanvas(shown) : shown;
  image.id = 'preview';
  if (image instanceof HTMLCanvasElement) image.setAttribute('aria-label', altText(text));
  else image.alt = altText(text);
  image.dataset.width = banner.width;
  image.dataset.height = banner.height;
  image.setAttribute('elementtiming', 'banner');
  fitPreview(image, zoom);
  if ($('frame').firstElementChild !== image) $('frame').replaceChildren(image);
  document.dispatchEvent(new Event(PreviewShown));
}

// Dispatched on the document when a new preview is in the page (painted in the next frame).
export const PreviewShown = 'sigbar-preview-shown';

// The size the preview takes in CSS pixels; a canvas's own width and height are its pixels.
function showAtSize(element, width, height) {
  if (element instanceof HTMLCanvasElement) {
    element.style.width = width + 'px';
    element.style.height = height + 'px';
    return;
  }
  if (element.width !== width) element.width = width;
  if (element.height !== height) element.height = height;
}

// A control scrolled to (by Tab, by a link to it) stops below the sticky preview, not under it.
export function keepClearOfPreview() {
  const preview = document.querySelector('.preview');
  document.documentElement.style.scrollPaddingTop = (preview.offsetHeight + 8) + 'px';
}

// The zoom chosen, shown on its buttons.
export function showZoom(zoom) {
  for (const button of document.querySelectorAll('[data-zoom]'))
    button.setAttribute('aria-pressed', String(Number(button.dataset.zoom) === zoom));
}

// Each banner pixel drawn as zoom x zoom CSS pixels, a whole number so that it stays sharp: the
// zoom chosen, or the largest below it that fits the frame; where even 1x does not fit, the frame
// scrolls and takes the focus so that keys can scroll it.
export function fitPreview(image, chosen) {
  if (!image) return;
  const frame = $('frame');
  const style = getComputedStyle(frame);
  const room = frame.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const width = Number(image.dataset.width), height = Number(image.dataset.height);
  const zoom = Math.max(1, Math.min(chosen, Math.floor(room / width)));
  showAtSize(image, width * zoom, height * zoom);
  frame.dataset.zoom = zoom;
  // A zoom too wide for the window is marked on its button; the largest that fits is used.
  const fits = Math.max(1, Math.floor(room / width));
  for (const button of document.querySelectorAll('[data-zoom]')) {
    const unfit = Number(button.dataset.zoom) > fits;
    button.classList.toggle('unfit', unfit);
    button.title = unfit ? 'Too wide for this window: shown at ' + zoom + '×' : '';
  }
  if (width > room) frame.tabIndex = 0;
  else frame.removeAttribute('tabindex');
}

// --- Errors beside their controls ----------------------------------------------------------------

// Words are written only when they change, so that a live region says them once.
function say(element, words) {
  if (element.textContent !== words) element.textContent = words;
}

export function clearProblems() {
  for (const element of document.querySelectorAll('.error')) say(element, '');
  for (const element of document.querySelectorAll('[aria-invalid]')) element.removeAttribute('aria-invalid');
  say($('status'), '');
  $('status').classList.remove('problem');
}

// Shown at once beside the control; read out only once the value has settled (announce).
export function showProblem(key, message, haveBanner) {
  const control = Object.hasOwn(page.settings, key) ? $(key) : null;
  const place = control ? $(control.id + '-error') : null;
  for (const element of document.querySelectorAll('.error')) if (element !== place) say(element, '');
  for (const element of document.querySelectorAll('[aria-invalid]')) if (element !== control) element.removeAttribute('aria-invalid');
  if (place) {
    say(place, message);
    control.setAttribute('aria-invalid', 'true');
  }
  const shown = haveBanner ? ' The preview shows the last good banner.' : '';
  say($('status'), place ? '' : message + shown);
  $('status').classList.toggle('problem', !place);
}

// For screen readers: a settled refusal, once.
export function announce(words) {
  say($('announce'), words);
}

export function showStartProblem() {
  $('status').textContent = 'The server cannot be reached; the page tries again by itself.';
  $('status').classList.add('problem');
}

// The setting's name as its control is labelled, for words about it away from the control.
export function settingName(key) {
  const control = $(key);
  if (!control) return key;
  const label = control.labels && control.labels[0] ? control.labels[0].textContent : control.getAttribute('aria-label');
  return (label || key).trim();
}

// A quiet sign while an answer is slow.
export function showUpdating(on) {
  $('updating').hidden = !on;
}

// Beside the link, snippets and downloads: why they are not the settings on screen's banner.
export function showStale(reason) {
  const note = $('stale');
  const words = reason ? 'For the last banner that could be made: ' + reason + '.' : '';
  if (note.textContent !== words) note.textContent = words;
  document.querySelector('.takeaway').classList.toggle('stale', !!reason);
}

// Copy or Download could not give the current banner: said where the copy would have been.
export function sayNotDone(words) {
  $('copied').textContent = words;
}

// --- What a user takes away ----------------------------------------------------------------------

// The banner's words without its icon tags.
function wordsOf(text) {
  let words = text;
  for (const tag of page.options.tags) words = words.split(tag).join(' ');
  return words.replace(/\s+/g, ' ').trim();
}

function altText(text) {
  return wordsOf(text) || 'Signature banner';
}

function escapeHtml(text) {
  return text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

function snippets(banner, text) {
  const link = linkOf(banner.link);
  if (!link) return { link: '', bbcode: '', html: '', markdown: '' };
  const alt = altText(text);
  return {
    link,
    bbcode: '[img]' + link + '[/img]',
    html: '<img src="' + escapeHtml(link) + '" width="' + banner.width + '" height="' + banner.height +
      '" alt="' + escapeHtml(alt) + '">',
    markdown: '![' + alt.replace(/[\\[\]]/g, '\\$&') + '](' + link + ')',
  };
}

// A short name for the files from the banner's words: "XP <win> 4.20b2" gives "xp-4-20b2".
export function fileSlug(text) {
  const plain = wordsOf(text).normalize('NFKD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  let slug = plain.replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
  if (slug.length > 32) slug = slug.slice(0, 32).replace(/-[^-]*$/, '') || slug.slice(0, 32);
  return slug || 'banner';
}

// Where links are not offered, a line says why in their place, and their copy buttons rest.
function showLinkNote() {
  const words = noLinkWords();
  let note = $('link-note');
  if (!note && words) {
    note = document.createElement('p');
    note.id = 'link-note';
    note.className = 'note';
    document.querySelector('.takeaway .snippet').before(note);
  }
  if (note && note.textContent !== words) note.textContent = words;
  if (note) note.hidden = !words;
  for (const button of document.querySelectorAll('[data-copy]')) button.disabled = !!words;
}

// The last banner offered, shown again when the links offered change.
const takeaway = { banner: null, double: null, text: '' };
export function showTakeawayAgain() {
  if (takeaway.banner) showTakeaway(takeaway.banner, takeaway.double, takeaway.text);
}

// banner.downloads, where the page drew the banner itself: its own files (png, bmp, 2x).
export function showTakeaway(banner, double, text) {
  Object.assign(takeaway, { banner, double, text });
  for (const [id, snippet] of Object.entries(snippets(banner, text))) $(id).value = snippet;
  showLinkNote();
  const slug = fileSlug(text);
  // The page's own files are made once the settings stand, or when a download is reached before
  // (data-pending: its address is replaced then, before it is followed).
  const own = banner.downloads;
  for (const [kind, address, name] of [['png', banner.link, slug + '.png'], ['bmp', banner.bmp, slug + '.bmp'],
    ['2x', double, slug + '@2x.png']]) {
    const anchor = $('download-' + kind);
    const file = own ? own[kind] : address;
    if (file) {
      anchor.href = file;
      delete anchor.dataset.pending;
    } else {
      anchor.dataset.pending = '';
      if (!anchor.hasAttribute('href')) anchor.href = address;
    }
    anchor.download = name;
  }
  $('bytes').textContent = banner.width + ' × ' + banner.height + ' pixels, ' +
    banner.bytes.toLocaleString('en') + ' bytes as PNG';  // the Download's file: the smallest PNG
}

// What would make this banner smaller, each as [words, the settings' change]: only those that are
// settings and would change something.
function remedies(settings) {
  const found = [];
  if (settings.smooth !== '0') found.push(['Crisp text', { smooth: '0' }]);
  if (settings.shadow !== 'none') found.push(['No shadow', { shadow: 'none' }]);
  if (settings.outline !== 'none') found.push(['No outline', { outline: 'none' }]);
  if (settings.set !== '' && settings.set !== 'classic') found.push(['The classic bar', { set: '' }]);
  const position = wholeNumber(settings.position);
  const [lowest] = page.options.limits.position;
  if (position !== null && position > lowest) {
    const narrower = Math.max(lowest, Math.round(position * 0.75));
    found.push(['A narrower bar (' + bannerWidth(narrower) + ' px)', { position: String(narrower) }]);
  }
  return found;
}

// Past a forum's limit: which, and what would help, each a button where it is a setting.
// Made again only when it says something else: the quick banner's note and the smallest PNG's are
// often the same, and a button made again would take the focus from whoever is on it.
export function showSizeNote(bytes, settings, change) {
  const note = $('limit-note');
  const passed = ForumLimits.find((limit) => bytes > limit);
  const offered = passed ? remedies(settings) : [];
  const says = JSON.stringify([passed, offered]);
  note.hidden = !passed;
  if (note.dataset.says === says) return;
  note.dataset.says = says;
  note.replaceChildren();
  if (!passed) return;
  note.append('Over ' + passed / 1024 + ' KB (' + passed.toLocaleString('en') + ' bytes): ' +
    (passed > 6 * 1024 ? 'too big for many forums.' : 'some forums refuse signatures this big.') +
    ' Crisp text, fewer colours or a narrower bar make it smaller.');
  if (!offered.length) return;
  const row = document.createElement('span');
  row.className = 'remedies';
  for (const [words, changes] of offered) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = words;
    button.addEventListener('click', () => change(changes));
    row.append(button);
  }
  note.append(' ', row);
}

export async function copySnippet(id) {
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
