// The page's elements: the controls shown from the settings and read back into them, the preview,
// the problems beside their controls and what a user takes away.
import { page, ColourKeys, isHex, wholeNumber, bannerWidth } from './state.js';

export const $ = (id) => document.getElementById(id);
const ForumLimits = [10 * 1024, 6 * 1024];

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

// A button for every tag there is: the folder's, and those the chosen set's own icons add.
export function showTagButtons(insertTag) {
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

export function buildControls(options) {
  for (const family of options.fonts) $('font').add(new Option(family, family));
  $('set').add(new Option('Default', ''));
  for (const set of options.sets) $('set').add(new Option(set, set));
  const [lowest, highest] = options.limits.position;
  $('position').min = lowest;
  $('position').max = highest;
  showKeyList(options.keys);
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

// --- The preview ---------------------------------------------------------------------------------

// The image decoded off-screen, so that it is swapped in whole: true once it can be shown.
export async function decodeBanner(shown, banner) {
  const image = new Image(banner.width, banner.height);
  image.src = shown.src;
  try {
    await image.decode();
  } catch (error) {
    return null;
  }
  return image;
}

export function showPreview(image, banner, text, zoom) {
  image.id = 'preview';
  image.alt = altText(text);
  image.dataset.width = banner.width;
  image.dataset.height = banner.height;
  image.setAttribute('elementtiming', 'banner');
  fitPreview(image, zoom);
  $('frame').replaceChildren(image);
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
  if (image.width !== width * zoom) image.width = width * zoom;
  if (image.height !== height * zoom) image.height = height * zoom;
  frame.dataset.zoom = zoom;
  if (width > room) frame.tabIndex = 0;
  else frame.removeAttribute('tabindex');
}

// --- Errors beside their controls ----------------------------------------------------------------

export function clearProblems() {
  // Emptied rather than hidden: a live region must stay in place for its next words to be read out.
  for (const element of document.querySelectorAll('.error')) element.textContent = '';
  for (const element of document.querySelectorAll('[aria-invalid]')) element.removeAttribute('aria-invalid');
  $('status').textContent = '';
  $('status').classList.remove('problem');
}

export function showProblem(key, message, haveBanner) {
  clearProblems();
  const control = Object.hasOwn(page.settings, key) ? $(key) : null;
  const place = control ? $(control.id + '-error') : null;
  if (place) {
    place.textContent = message;
    control.setAttribute('aria-invalid', 'true');
  }
  const shown = haveBanner ? ' The preview shows the last good banner.' : '';
  $('status').textContent = (place ? 'A setting was refused; its reason is beside it.' : message) + shown;
  $('status').classList.add('problem');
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

// A short name for the files from the banner's words: "XP <win> 4.20b2" gives "xp-4-20b2".
export function fileSlug(text) {
  const plain = wordsOf(text).normalize('NFKD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  let slug = plain.replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
  if (slug.length > 32) slug = slug.slice(0, 32).replace(/-[^-]*$/, '') || slug.slice(0, 32);
  return slug || 'banner';
}

export function showTakeaway(banner, double, text) {
  for (const [id, snippet] of Object.entries(snippets(banner, text))) $(id).value = snippet;
  const slug = fileSlug(text);
  $('download-png').href = banner.link;
  $('download-png').download = slug + '.png';
  $('download-bmp').href = banner.bmp;
  $('download-bmp').download = slug + '.bmp';
  $('download-2x').href = double;
  $('download-2x').download = slug + '@2x.png';
  $('bytes').textContent = banner.width + ' × ' + banner.height + ' pixels, ' +
    banner.bytes.toLocaleString('en') + ' bytes as PNG';
  const passed = ForumLimits.find((limit) => banner.bytes > limit);
  $('limit-note').hidden = !passed;
  $('limit-note').textContent = passed ? 'Over ' + passed / 1024 + ' KB (' + passed.toLocaleString('en') +
    ' bytes): ' + (passed > 6 * 1024 ? 'too big for many forums.' : 'some forums refuse signatures this big.') : '';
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
