// Where the page's links point, and whether it offers them. A link is a sigbar server's /b/ path:
// on the server's own page its origin; on a static host (options.staticSite) only the server it is
// told of (options.linkBase, or #server=URL in the address), else downloads alone. With the page
// drawing itself, the server is asked now and then whether it is there; while it is not, the page
// says links need it, and asks again by itself, each time later, until it answers.
import { RetryFirst, RetryLongest } from './requests.js';

// How long a server that answered counts as there before it is asked again.
const TrustedForMs = 5000;
// How long the settings stand still before the server is asked.
const StandingMs = 1000;

const links = {
  base: null,       // the origin links are made on, or null: no links offered
  reachable: true,
  checkedAt: -Infinity,
  retryIn: 0,
  retryTimer: 0,
  standTimer: 0,
  checking: null,
  changed: () => {},
};

// An http or https origin with a path, in plain URL letters, with no trailing slash; else null.
export function plainBase(given) {
  if (typeof given !== 'string' || !/^https?:\/\/[A-Za-z0-9:/._~\[\]-]+$/.test(given)) return null;
  return given.replace(/\/+$/, '');
}

// #server= from the address; kept for the tab's visit (sessionStorage), as the address's # part
// is rewritten from the settings at the first change.
const ToldKey = 'sigbar-server';
function serverInAddress() {
  const given = plainBase(new URLSearchParams(location.hash.replace(/^#/, '')).get('server'));
  try {
    if (given) sessionStorage.setItem(ToldKey, given);
    return given || plainBase(sessionStorage.getItem(ToldKey));
  } catch (error) {
    return given;  // storage refused: for this page only
  }
}

// Called once the options are in; changed() runs when the links offered change.
export function setUpLinks(options, changed) {
  const told = serverInAddress();
  links.changed = changed;
  if (told) links.base = told;
  else if (options.staticSite) links.base = plainBase(options.linkBase);
  else links.base = location.origin;
}

// The full link of a /b/ path, or null where the page offers no links (no base, or the server gone).
export function linkOf(path) {
  return links.base && links.reachable ? links.base + path : null;
}

// Words for where the links would be, or '' when they are offered.
export function noLinkWords() {
  if (!links.base) return 'Links need a sigbar server: this page is served without one, so it offers ' +
    'downloads only (add #server=https://your.server to the address to make links on one).';
  if (!links.reachable) return 'Links need the server, which cannot be reached: downloads work as ' +
    'before, and the links come back by themselves when it answers.';
  return '';
}

function setReachable(reachable) {
  if (links.reachable === reachable) return;
  links.reachable = reachable;
  links.changed();
}

// Asks the server whether it is there (its options, without a body; an opaque answer from another
// origin counts); the service worker does not answer HEAD requests from its cache.
function check() {
  if (links.checking) return links.checking;
  links.checking = fetch(links.base + '/api/options', { method: 'HEAD', cache: 'no-store',
    mode: links.base === location.origin ? 'same-origin' : 'no-cors' })
    .then(() => true, () => false)
    .then((there) => {
      links.checking = null;
      links.checkedAt = performance.now();
      if (there) {
        links.retryIn = 0;
        setReachable(true);
        return;
      }
      setReachable(false);
      links.retryIn = links.retryIn ? Math.min(links.retryIn * 2, RetryLongest) : RetryFirst;
      clearTimeout(links.retryTimer);
      links.retryTimer = setTimeout(() => {
        links.retryTimer = 0;
        check();
      }, links.retryIn);
    });
  return links.checking;
}

// A banner the page drew itself: once the settings stand a moment, is the server its link names
// still there? (Asked at most every few seconds, never while a person types.)
export function checkServerNow() {
  if (!links.base || links.retryTimer) return;
  clearTimeout(links.standTimer);
  links.standTimer = setTimeout(() => {
    if (!links.retryTimer && performance.now() - links.checkedAt >= TrustedForMs) check();
  }, StandingMs);
}

// The page's own server did not answer an ask: its links wait for it from now, not from a check
// once the settings stand.
export function serverUnreachable() {
  if (links.base === location.origin && links.reachable && !links.checking) check();
}
