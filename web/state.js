// The page's settings as values: read from and written to the address's #key=value part, and the
// editing steps the keys and buttons share. No element of the page is touched here.

// key -> value as text, the names of the server's query keys; options is GET /api/options.
export const page = {
  options: null,
  settings: {},
};

export const ColourKeys = ['colour', 'outline', 'shadow'];
export const isHex = (text) => /^[0-9a-fA-F]{6}$/.test(text);

// A whole number written plainly, or null.
export function wholeNumber(text) {
  return /^[+-]?\d{1,10}$/.test(text) ? Number(text) : null;
}

// The page's banner is 1x; scale is asked for beside it (the preview, the @2x download).
export function defaultSettings() {
  const settings = {};
  for (const [key, value] of Object.entries(page.options.defaults)) if (key !== 'scale') settings[key] = String(value);
  return settings;
}

export function settingsFromHash(hash) {
  const settings = defaultSettings();
  const given = new URLSearchParams(hash.replace(/^#/, ''));
  for (const key of Object.keys(settings)) if (given.has(key)) settings[key] = given.get(key);
  return settings;
}

// Only what differs from the defaults: the server takes the rest as they are.
export function settingsQuery(settings) {
  const query = new URLSearchParams();
  const defaults = page.options.defaults;
  for (const [key, value] of Object.entries(settings)) if (value !== String(defaults[key])) query.set(key, value);
  return query.toString();
}

// The server's width for a slider position, or null outside its bounds.
export function bannerWidth(position) {
  const [lowest] = page.options.limits.position;
  const width = page.options.widths[position - lowest];
  return width === undefined ? null : width;
}

// --- Editing steps, shared by the shortcuts and the buttons -------------------------------------

function toggle(settings, key) {
  settings[key] = settings[key] !== '0' ? '0' : '1';
}

// The offsets have no bounds; like the desktop editor they wrap rather than overflow.
function nudge(settings, key, by) {
  const value = wholeNumber(settings[key]);
  if (value !== null) settings[key] = String((value + by) | 0);
}

// Within the server's bounds; a step past either changes nothing.
function resize(settings, by) {
  const size = wholeNumber(settings.size);
  const [smallest, largest] = page.options.limits.size;
  if (size !== null && size + by >= smallest && size + by <= largest) settings.size = String(size + by);
}

// True when the step changed the settings.
export function applyStep(settings, setting, by) {
  const before = settingsQuery(settings);
  if (setting === 'size') resize(settings, by);
  else if (setting === 'offset-x' || setting === 'offset-y') nudge(settings, setting, by);
  else toggle(settings, setting);
  return settingsQuery(settings) !== before;
}

// The server's key for this event (Ctrl with exactly that key, Shift only where the key needs
// it), or null.
export function shortcutFor(event) {
  if (!event.ctrlKey || event.altKey || event.metaKey) return null;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  return page.options.keys.find((each) => each.key === key && each.shift === event.shiftKey) || null;
}
